// One verdict for a model in every form: what -check says of it, how -view and -align count it, and what -check
// then says of what -align wrote, so that `-check || -align` settles.
#include <gtest/gtest.h>

#include <filesystem>

#include "builders/bsp_builder.hpp"
#include "builders/vp_builder.hpp"
#include "support/run_tool.hpp"

using bft::Bsp;
using bft::Bytes;
using bft::Defpoints;
using bft::Model;
using bft::Payload;
using bft::run_tool;
using bft::Sortnorm;
using bft::Submodel;
namespace fs = std::filesystem;

namespace {

// A model of one OBJ2 chunk holding `bsp`; its BSP data starts at image offset 108.
Bytes submodel_model(const Bsp& bsp) {
    return Model(2200).chunk("OBJ2", Submodel().name("hull").properties("$a=1").with_bsp(bsp).payload()).image();
}

// A DEFPOINTS block of 31 bytes with its vertex data at 23: padded, it is aligned whole.
Defpoints growing() { return Defpoints().before_vertices(Payload().fill(3, 1)).vertices(Payload().fill(8, 2)); }

// The summary line up to its time.
std::string counts(const std::string& summary) { return summary.substr(0, summary.find(" (")); }

std::string s(const fs::path& p) { return p.string(); }

struct Case {
    const char* name;
    Bytes model;
    std::string check;    // what -check prints after the name
    int check_status;     // ...and its status
    bool written;         // -align writes an output
    std::string checked;  // what -check prints of that output, after its name
};

}  // namespace

TEST(Verdict, CheckAlignAndCheckAgainAgree) {
    const std::string cut =
        "DAMAGED FILE m.pof: TXTR chunk at offset 20: its payload of 4 bytes runs past the end of the file\n";
    const Case cases[] = {
        {"aligned", Model(2200).chunk("HDR2", Payload().zeros(8)).image(), "", 0, true, ""},
        {"would align", submodel_model(Bsp().defpoints(growing()).end()), "would align m.pof\n", 1, true, ""},
        {"a block of type 9 that cannot be padded",
         submodel_model(Bsp().defpoints(growing()).block(9, Payload().fill(5, 9)).end()),
         "cannot align m.pof: OBJ2 BSP DATA AT OFFSET 139 STAYS UNALIGNED: BLOCK TYPE 9 OF SIZE 13\n", 3, true,
         "cannot align out.pof: OBJ2 BSP DATA AT OFFSET 140 STAYS UNALIGNED: BLOCK TYPE 9 OF SIZE 13\n"},
        {"an aligned DEFPOINTS block whose vertex data starts at 21",
         submodel_model(
             Bsp().defpoints(Defpoints().before_vertices(Payload().fill(1, 1)).vertices(Payload().fill(7, 2))).end()),
         "cannot align m.pof: OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: DEFPOINTS VERTEX OFFSET 21\n", 3, true,
         "cannot align out.pof: OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: DEFPOINTS VERTEX OFFSET 21\n"},
        {"two lists sharing a block",
         submodel_model(Bsp()
                            .defpoints(growing())
                            .sortnorm(Sortnorm().front(64).back(64))
                            .end()
                            .block(7, Payload().fill(8, 7))
                            .end()),
         "would align m.pof\n", 1, true, ""},
        {"a list leading back to its block",
         submodel_model(
             Bsp().defpoints(growing()).sortnorm(Sortnorm().back(64)).end().sortnorm(Sortnorm().front(-64)).end()),
         "DAMAGED FILE m.pof: OBJ2 chunk at offset 139: a SORTNORM child list leads back into a block it lies under\n",
         3, true,
         "DAMAGED FILE out.pof: OBJ2 chunk at offset 139: a SORTNORM child list leads back into a block it lies "
         "under\n"},
        // Only the alignment reads the SLDC tree, to convert it: its damage is damage for the check too.
        {"a 2117 shield tree larger than its chunk", Model(2117).chunk("SLDC", Payload().u32(999).zeros(8)).image(),
         "DAMAGED FILE m.pof: SLDC chunk at offset 16: tree size 999 runs past the payload of 12 bytes\n", 3, false,
         ""},
        {"a DDS picture", Bytes{'D', 'D', 'S', ' ', 124, 0, 0, 0, 7, 16, 0, 0},
         "DAMAGED FILE m.pof: not a POF model: it does not begin with PSPO\n", 3, false, ""},
        {"4096 zero bytes", Bytes(4096, 0), "DAMAGED FILE m.pof: not a POF model: it does not begin with PSPO\n", 3,
         false, ""},
        {"cut 8 bytes after a chunk header",
         Model(2200).chunk("HDR2", Payload().zeros(4)).raw(Payload().text("TXTR").u32(4)).image(), cut, 3, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bft::TempDir dir;
        bft::write_file(dir / "m.pof", c.model);
        auto checked = run_tool({"-check", "-pof", "m.pof"}, "", dir.path);
        EXPECT_EQ(checked.out, c.check);
        EXPECT_EQ(checked.status, c.check_status);

        // The report holds the damage line the check prints, and its verdict is UNALIGNED.
        auto viewed = run_tool({"-view", "-pof", "m.pof"}, "", dir.path);
        if (c.check.rfind("DAMAGED FILE ", 0) == 0) {
            EXPECT_NE(viewed.out.find(c.check), std::string::npos) << viewed.out;
            EXPECT_TRUE(viewed.out.ends_with("FILE is UNALIGNED\n")) << viewed.out;
        }

        auto aligned = run_tool({"-align", "-fil_in", "m.pof", "-fil_out", "out.pof"}, "", dir.path);
        EXPECT_EQ(fs::exists(dir / "out.pof"), c.written);
        EXPECT_EQ(aligned.status, c.check_status == 3 || !c.written ? 1 : 0);
        if (!c.written) continue;
        auto again = run_tool({"-check", "-pof", "out.pof"}, "", dir.path);
        EXPECT_EQ(again.out, c.checked);
        EXPECT_EQ(again.status, c.checked.empty() ? 0 : 3);
    }
}

// The summaries count a model the alignment would leave unaligned as damaged when inspecting or checking, and
// apart when aligning; their counts add up to the models, and their bytes are those of the models written.
TEST(Verdict, SummariesCountEveryModelOnce) {
    bft::TempDir dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    const Bytes fine = Model(2200).chunk("HDR2", Payload().zeros(8)).image();
    const Bytes grows = submodel_model(Bsp().defpoints(growing()).end());
    const Bytes stays = submodel_model(Bsp().block(9, Payload().fill(5, 9)).end());
    const Bytes wreck = Bytes(13, 'x');
    bft::write_file(dir / "in/a.pof", fine);
    bft::write_file(dir / "in/b.pof", grows);
    bft::write_file(dir / "in/c.pof", stays);
    bft::write_file(dir / "in/d.pof", wreck);
    const std::string in = s(dir / "in");

    auto viewed = run_tool({"-view", "-fol_in", in});
    EXPECT_EQ(counts(viewed.summary), "4 models: 1 aligned, 1 unaligned, 2 damaged, 0 unreadable");
    EXPECT_NE(
        viewed.out.find("DAMAGED FILE d.pof: not a POF model: it does not begin with PSPO\nFILE d.pof is UNALIGNED\n"),
        std::string::npos)
        << viewed.out;
    auto checked = run_tool({"-check", "-fol_in", in});
    EXPECT_EQ(counts(checked.summary), "4 models: 1 aligned, 1 unaligned, 2 damaged, 0 unreadable");
    EXPECT_EQ(checked.status, 3);

    auto aligned = run_tool({"-align", "-fol_in", in, "-fol_out", s(dir / "out")});
    std::uint64_t in_bytes = fine.size() + grows.size() + stays.size();
    std::uint64_t out_bytes =
        fs::file_size(dir / "out/a.pof") + fs::file_size(dir / "out/b.pof") + fs::file_size(dir / "out/c.pof");
    EXPECT_EQ(counts(aligned.summary),
              "4 models: 2 written, 1 left unaligned, 1 damaged, 0 unreadable, 0 unwritable; " +
                  std::to_string(in_bytes) + " -> " + std::to_string(out_bytes) + " bytes");
    EXPECT_EQ(aligned.status, 1);
    EXPECT_FALSE(fs::exists(dir / "out/d.pof"));

    bft::Vp vp;
    vp.member("a.pof", fine, 5).member("c.pof", stays, 5).member("d.pof", wreck, 5);
    bft::write_file(dir / "a.vp", vp.image());
    auto repacked = run_tool({"-align", "-vp_in", s(dir / "a.vp"), "-vp_out", s(dir / "b.vp")});
    EXPECT_EQ(repacked.status, 1);
    EXPECT_EQ(counts(repacked.summary).substr(0, counts(repacked.summary).find(';')),
              "3 models: 1 written, 1 left unaligned, 1 damaged, 0 unreadable, 0 unwritable");
    auto member_check = run_tool({"-check", "-vp_in", s(dir / "b.vp")});
    EXPECT_EQ(member_check.out,
              "cannot align c.pof: OBJ2 BSP DATA AT OFFSET 108 STAYS UNALIGNED: BLOCK TYPE 9 OF SIZE 13\n"
              "DAMAGED FILE d.pof: not a POF model: it does not begin with PSPO\n");
}
