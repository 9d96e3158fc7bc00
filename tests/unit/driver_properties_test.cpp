// The property checks of the archive and command-line fuzzers: they hold for the seeds and the shared corpus,
// and they catch the faults they are there to catch.
#include <gtest/gtest.h>

#include <filesystem>

#include "builders/vp_builder.hpp"
#include "support/cli_properties.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"
#include "support/seed_models.hpp"
#include "support/vp_properties.hpp"
#include "unit/expect_fault.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::Vp;
using bft::VpRun;

namespace fs = std::filesystem;

namespace {

Bytes filled(std::size_t n, std::uint8_t value) { return Payload().fill(n, value).bytes; }

// HDR2 holds 5 bytes and PINF 3, so the alignment pass has something to change. Nothing is padded
// here: the image takes 8 bytes of header, 8 + 5 for HDR2 and 8 + 3 for PINF, 32 in all.
const Bytes model = Model(2117).chunk("HDR2", Payload().zeros(5)).chunk("PINF", Payload().text("abc")).image();
// TXTR declares 99 bytes but holds 4, so the chunk runs past the end of the image. The alignment
// pass refuses such a model, and the repack has to carry it over byte for byte.
const Bytes refused = Model(2118).chunk_declared("TXTR", 99, Payload().zeros(4)).image();

// Every kind of entry, and a member past the end of the file, which the repack leaves out.
Vp input_archive() {
    Vp in;
    in.directory("data", 16).member("a.tbl", filled(6, 1), 100).member("m.pof", model, 200);
    // data_end() is read after the members above were added, so the empty entry points just behind
    // m.pof. lost.tbl claims 5000 bytes from offset 4, far more than the file holds.
    in.entry(in.data_end(), 0, "empty.tbl", 300).entry(4, 5000, "lost.tbl", 400).member("r.pof", refused, 500);
    return in;
}

constexpr std::uint32_t run_time = 1700000000;

// The new archive the repack must write for input_archive(), with its models stamped `model_time`.
Vp new_archive(std::uint32_t model_time = run_time) {
    Vp out;
    // Only the model that was aligned gets a new time; a.tbl keeps its 100 along with its bytes.
    out.directory("data").member("a.tbl", filled(6, 1), 100).member("m.pof", bft::align(model).bytes, model_time);
    // r.pof keeps both its bytes and its time 500, because a refused model is copied and not
    // rewritten. With lost.tbl gone, the six entries of the input become five.
    out.entry(out.data_end(), 0, "empty.tbl", 300).member("r.pof", refused, 500);
    return out;
}

// The numbering runs over the .pof members alone: the .tbl entries get no FILE line and do not
// raise the total of 2.
const std::string file_lines = "\nFILE 1/2 | NAME: m.pof\n...\nFILE 2/2 | NAME: r.pof\n";

// Status 1 is the default because the input loses a member. The last two fields bound the time of
// the run, so a model stamped run_time passes, while one stamped run_time + 5 falls outside.
VpRun repacked(Bytes out, int status = 1, std::string text = file_lines) {
    return {status, std::move(text), std::move(out), true, run_time, run_time + 1};
}

// A run that left no new archive.
VpRun unwritten(std::string text) { return {1, std::move(text), {}, false, run_time, run_time + 1}; }

}  // namespace

TEST(VpProperties, HoldForEverySeedArchive) {
    for (const auto& seed : bft::seed_archives()) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(bft::check_vp_archive(seed.image), "");
    }
    // The tests below pair this input with results made by hand; here it has to hold up in the
    // full check as well.
    EXPECT_EQ(bft::check_vp_archive(input_archive().image()), "");
}

TEST(VpProperties, HoldForTheSharedCorpus) {
    fs::path corpus = bft::corpus_dir();
    // The empty path is tested first: joined to "vp" it would name a folder of that name in the
    // working directory.
    if (corpus.empty() || !fs::is_directory(corpus / "vp")) GTEST_SKIP() << "the shared corpus holds no archives";
    for (const auto& file : fs::directory_iterator(corpus / "vp")) {
        SCOPED_TRACE(file.path().string());
        EXPECT_EQ(bft::check_vp_archive(bft::read_file(file.path())), "");
    }
}

TEST(VpProperties, RepackChecksCatchBrokenArchives) {
    const Bytes in = input_archive().image();
    const Bytes sound = new_archive().image();
    // Overwrites one byte in a copy of the sound archive. Offset 8 is the low byte of the index
    // offset in the header, and offset 16 is the first byte of a.tbl, behind the 16-byte header.
    auto changed = [&](std::size_t at, std::uint8_t value) {
        Bytes out = sound;
        out[at] = value;
        return out;
    };
    // The two gap bytes push a.tbl from offset 16 to 18. Everything else matches new_archive(), so
    // the gap is the one thing to find.
    Vp with_gap = Vp().directory("data").gap(filled(2, 0)).member("a.tbl", filled(6, 1), 100);
    // data_end() already counts m.pof although it stands in the same chain, since C++17 evaluates
    // the object of a call before its arguments.
    with_gap.member("m.pof", bft::align(model).bytes, run_time).entry(with_gap.data_end(), 0, "empty.tbl", 300);
    with_gap.member("r.pof", refused, 500);
    Bytes trailing = sound;
    trailing.push_back(0);
    Vp directory_at_16 = new_archive();
    // Entry 0 is the directory "data"; new_archive() leaves its offset at the default, and the
    // repack check accepts no other.
    directory_at_16.entries[0].offset = 16;
    Vp left_out = new_archive();
    // Drops r.pof, the last entry, and so leaves four of the five.
    left_out.entries.pop_back();
    struct Case {
        const char* name;
        Bytes input;
        VpRun run;
        std::string fault;  // a part of the fault expected; empty when the run is sound
    };
    // Each broken case departs from a sound run in one respect, and the text expected names that
    // respect. The index must reach exactly to the end of the file, so a byte added behind it and
    // a changed index offset give the same fault. An input whose single entry lies past the end
    // must still produce an archive, an empty one, with status 1. A damaged index or a file that
    // is no archive must produce none, and the text has to say why.
    const Case cases[] = {
        {"sound repack", in, repacked(sound), ""},
        {"a gap in front of a member", in, repacked(with_gap.image()), "lies at 18, not 16"},
        {"bytes behind the index", in, repacked(trailing), "does not end the file"},
        {"index offset into the data", in, repacked(changed(8, 20)), "does not end the file"},
        {"a copied member changed", in, repacked(changed(16, 9)), "(a.tbl) of the new archive: its bytes differ"},
        {"a model time outside the run", in, repacked(new_archive(run_time + 5).image()), "lies outside the run"},
        {"a directory entry with an offset", in, repacked(directory_at_16.image()), "(data) of the new archive"},
        {"an entry lost", in, repacked(left_out.image()), "has 4 entries, not 5"},
        {"success despite a member left out", in, repacked(sound, 0), "status 0, not 1"},
        {"a FILE line missing", in, repacked(sound, 1, "\nFILE 1/2 | NAME: m.pof\n"), "no line \"FILE 2/2\""},
        {"nothing left: an empty archive", Vp().entry(4, 5000, "lost.tbl", 4).image(), repacked(Vp().image(), 1, ""),
         ""},
        {"entries though nothing was left", Vp().entry(4, 5000, "lost.tbl", 4).image(), repacked(sound),
         "has 5 entries, not 0"},
        {"no file though nothing was left", Vp().entry(4, 5000, "lost.tbl", 4).image(), unwritten(""),
         "no new archive was written"},
        {"a damaged index refused", Vp().declare_index(99, 1).image(), unwritten("DAMAGED VP in.vp: x\n"), ""},
        {"a damaged index repacked", Vp().declare_index(99, 1).image(), repacked(sound, 1, "DAMAGED VP in.vp: x\n"),
         "a refused archive still wrote"},
        {"no archive without its line", Bytes{1, 2, 3}, unwritten(""), "Not a VP file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No tool runs here: the check judges the input against the run made by hand.
        std::string fault = bft::repack_fault(c.input, c.run);
        expect_fault(fault, c.fault);
    }
}

TEST(VpProperties, ListingAndScanChecksCatchWrongLines) {
    const Bytes in = Vp().member("m.pof", model, 7).entry(4, 5000, "lost.pof", 8).image();
    // The index follows the single stored member: 16 bytes of header and 32 of model put it at 48.
    // lost.pof is still listed and counted, and its damage line comes after all the File lines.
    const std::string listing = "VPVP|v:2|index:" + std::to_string(16 + model.size()) +
                                "|files:2\n"
                                "File: 1/2 | Offset: 16 | Size: " +
                                std::to_string(model.size()) +
                                " | Name: m.pof | Time: 7\n"
                                "File: 2/2 | Offset: 4 | Size: 5000 | Name: lost.pof | Time: 8\n"
                                "DAMAGED VP in.vp: member lost.pof of 5000 bytes at offset 4 runs past the end of the "
                                "file (" +
                                std::to_string(in.size()) + " bytes)\n";
    // The scan ends with the same damage line as the listing, so it is cut from there.
    const std::string past_end = listing.substr(listing.find("DAMAGED"));
    bft::Viewed viewed = bft::view(model, "m.pof");
    // A member that can be read gets its FILE line, the full view of the model and a verdict line.
    // lost.pof gets its FILE line and then the damage line in place of a view.
    const std::string scan = "\nFILE 1/2 | NAME: m.pof\n" + viewed.text + "FILE m.pof is UNALIGNED\n" +
                             "\nFILE 2/2 | NAME: lost.pof\n" + past_end;
    EXPECT_EQ(bft::listing_fault(in, {1, listing, {}}), "");
    EXPECT_NE(bft::listing_fault(in, {0, listing, {}}), "");
    EXPECT_NE(bft::listing_fault(in, {1, listing.substr(0, listing.find("DAMAGED")), {}}), "");
    EXPECT_NE(bft::listing_fault(in, {1, listing + "File: 3/2\n", {}}), "");
    EXPECT_EQ(bft::scan_fault(in, {1, scan, {}}), "");
    EXPECT_NE(bft::scan_fault(in, {0, scan, {}}), "");
    // Cuts the text in front of the verdict line. The search cannot stop at the header line, which
    // reads "FILE 1/2".
    EXPECT_NE(bft::scan_fault(in, {1, scan.substr(0, scan.find("FILE m.pof")), {}}), "");
}

TEST(CliProperties, InputsSplitIntoAModeAndUpToThreeFiles) {
    const std::string sep(bft::command_input_separator);
    struct Case {
        std::string input;
        std::uint8_t mode;
        std::vector<std::string> files;
    };
    // The first byte is the mode and the rest is split at the first two separators, so "c", a
    // separator and "d" stay together as the third file. Two separators in a row give an empty
    // file between them. The literals are broken after the mode byte because a hex escape would
    // otherwise take in the letters that follow, as in "\x01abc".
    const Case cases[] = {
        {"", 0, {""}},
        {"\x05", 5, {""}},
        {"\x01"
         "abc",
         1,
         {"abc"}},
        {"\x02"
         "a" +
             sep + sep + "c",
         2,
         {"a", "", "c"}},
        {"\x03"
         "a" +
             sep + "b" + sep + "c" + sep + "d",
         3,
         {"a", "b", "c" + sep + "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        bft::CommandInput command = bft::decode_command_input(bft::to_bytes(c.input));
        EXPECT_EQ(command.mode, c.mode);
        std::vector<std::string> files;
        for (const auto& f : command.files) files.emplace_back(f.begin(), f.end());
        EXPECT_EQ(files, c.files);
        // The empty input decodes to mode 0 and one empty file, just as a single zero byte would,
        // so encoding cannot give both back. Inputs that fill all three files are not encoded back
        // either.
        if (!c.input.empty() && c.files.size() < 3) {
            EXPECT_EQ(bft::encode_command_input(command), bft::to_bytes(c.input));
        }
    }
}

TEST(CliProperties, HoldForEverySeedInput) {
    // One folder serves all the seeds, so a file left behind by one check would be there for the
    // next.
    bft::TempDir folder;
    for (const auto& seed : bft::seed_command_inputs()) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(bft::check_command_line(seed.image, folder.path), "");
    }
}

// A sound model, one the alignment pass refuses and one that is too short for a header, in every mode.
TEST(CliProperties, HoldInEveryMode) {
    bft::TempDir folder;
    // Covers the mode values 0 to 63, that is, every setting of the low six bits.
    for (int mode = 0; mode < 64; ++mode) {
        SCOPED_TRACE(mode);
        bft::CommandInput command{static_cast<std::uint8_t>(mode), {model, refused, Bytes{1, 2}}};
        EXPECT_EQ(bft::check_command_line(bft::encode_command_input(command), folder.path), "");
        // The check has to remove what it wrote, or the next mode would start with files of this
        // one.
        EXPECT_TRUE(fs::is_empty(folder.path));
    }
}
