// The Windows behaviour of the executable, under Wine: names outside ASCII, Windows spellings of folders, the
// read-only attribute, Ctrl-Break during a write, sizes past 2 GiB.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "builders/vp_builder.hpp"
#include "platform/paths.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"
#include "support/run_tool_windows.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::run_tool;
namespace fs = std::filesystem;

namespace {

Bytes model(std::size_t payload) {
    return Model(2117).chunk("HDR2", Payload().fill(payload, 0x5A)).chunk("PINF", Payload().text("ship")).image();
}

bool holds_temporary(const fs::path& dir) {
    return std::any_of(fs::directory_iterator(dir), fs::directory_iterator(), [](const fs::directory_entry& e) {
        return e.path().filename().wstring().starts_with(L".bf-tmp-");
    });
}

struct ReadOnly {
    explicit ReadOnly(fs::path p) : path(std::move(p)) { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY); }
    ~ReadOnly() { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); }  // so that the folder can go
    fs::path path;
};

}  // namespace

TEST(Windows, NamesOutsideAsciiInEveryForm) {
    bft::TempDir dir;
    const std::string folder = "Modèles", file = "Modèles\\navette.pof", copy = "Modèles\\navette-été.pof";
    fs::create_directory(dir.path / bf::path_from_utf8(folder));
    const Bytes ship = model(5);
    bft::write_file(dir.path / bf::path_from_utf8(file), ship);
    const bft::Aligned aligned = bft::align(ship);

    auto one = run_tool({"-align", "-fil_in", file, "-fil_out", copy}, "", dir.path);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, aligned.text);
    EXPECT_EQ(bft::read_file(dir.path / bf::path_from_utf8(copy)), aligned.bytes);

    auto view = run_tool({"-view", "-pof", file}, "", dir.path);
    EXPECT_EQ(view.out, bft::view(ship, file).text + "FILE is UNALIGNED\n");

    fs::remove(dir.path / bf::path_from_utf8(copy));
    auto in_place = run_tool({"-align", "-fol_in", folder, "-fol_out", folder}, "", dir.path);
    EXPECT_EQ(in_place.status, 0);
    EXPECT_EQ(in_place.out, "IN: " + file + "\nOUT: " + file + "\n" + aligned.text);
    EXPECT_EQ(bft::read_file(dir.path / bf::path_from_utf8(file)), aligned.bytes);
}

TEST(Windows, FoldersByFullPathWithEitherSeparator) {
    bft::TempDir dir;
    fs::create_directory(dir / "in");
    const Bytes ship = model(6);
    bft::write_file(dir / "in" / "a.pof", ship);
    std::string backslashed = (dir / "in").string(), slashed = backslashed;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    ASSERT_TRUE(backslashed.size() > 3 && backslashed[1] == ':') << backslashed;  // C:\...
    for (const std::string& folder : {backslashed, slashed}) {
        SCOPED_TRACE(folder);
        auto run = run_tool({"-view", "-fol_in", folder});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, folder + "\\a.pof\n" + bft::view(ship, "a.pof").text + "FILE a.pof is UNALIGNED\n");
    }
}

// Windows refuses to replace a read-only file for every user; Wine lets root through, so the tool checks.
TEST(Windows, ReadOnlyTargetIsRefusedAndKept) {
    bft::TempDir dir;
    const Bytes ship = model(7), kept = model(8);
    bft::write_file(dir / "in.pof", ship);
    bft::write_file(dir / "out.pof", kept);
    bft::write_file(dir / "a.vp", bft::Vp().member("a.pof", ship, 1).image());
    bft::write_file(dir / "out.vp", kept);
    ReadOnly model_target(dir / "out.pof"), archive_target(dir / "out.vp");

    auto run = run_tool({"-align", "-fil_in", "in.pof", "-fil_out", "out.pof"}, "", dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, bft::align(ship).text + "CANT WRITE FILE: out.pof\n");
    EXPECT_EQ(run.err, "brickfitter: out.pof: Permission denied\n");
    auto vp = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "out.vp"}, "", dir.path);
    EXPECT_EQ(vp.status, 1);
    EXPECT_EQ(vp.out, "Unable to write VP file to that location.");
    EXPECT_EQ(vp.err, "brickfitter: out.vp: Permission denied\n");
    EXPECT_EQ(bft::read_file(dir / "out.pof"), kept);
    EXPECT_EQ(bft::read_file(dir / "out.vp"), kept);
    EXPECT_FALSE(holds_temporary(dir.path));
}

// A device is no model to read, but may take one, as on other systems /dev/null does; a folder is neither.
TEST(Windows, DevicesAndFoldersAsModels) {
    bft::TempDir dir;
    const Bytes ship = model(9);
    bft::write_file(dir / "in.pof", ship);
    fs::create_directory(dir / "sub.pof");
    auto into_nul = run_tool({"-align", "-fil_in", "in.pof", "-fil_out", "NUL"}, "", dir.path);
    EXPECT_EQ(into_nul.status, 0);
    EXPECT_EQ(into_nul.out, bft::align(ship).text);
    EXPECT_EQ(into_nul.err, "");
    for (const std::string name : {"NUL", "sub.pof"}) {
        SCOPED_TRACE(name);
        auto view = run_tool({"-view", "-pof", name}, "", dir.path);
        EXPECT_EQ(view.status, 1);
        EXPECT_EQ(view.out, "CANT OPEN FILE.");
        EXPECT_EQ(view.err, "brickfitter: " + name + (name == "NUL" ? ": Not a regular file\n" : ": Is a directory\n"));
    }
    auto into_folder = run_tool({"-align", "-fil_in", "in.pof", "-fil_out", "sub.pof"}, "", dir.path);
    EXPECT_EQ(into_folder.status, 1);
    EXPECT_EQ(into_folder.err, "brickfitter: sub.pof: Is a directory\n");
    EXPECT_FALSE(holds_temporary(dir.path));
}

// Ctrl-Break, which a console sends as it sends Ctrl-C, lands while the model is being written.
TEST(Windows, CtrlBreakWhileWritingRemovesTheTemporaryFile) {
    bft::TempDir dir;
    bft::write_file(dir / "in.pof", model(std::size_t{256} << 20));
    auto run = bft::run_tool_interrupted({"-align", "-fil_in", "in.pof", "-fil_out", "out.pof"}, dir.path,
                                         [&] { return holds_temporary(dir.path); });
    if (!run) GTEST_SKIP() << "this system sends no console control events here (Wine without a console)";
    EXPECT_NE(run->status, 0) << "the run ended before the interrupt";
    EXPECT_FALSE(fs::exists(dir / "out.pof"));
    EXPECT_FALSE(holds_temporary(dir.path));
}

// A model whose first chunk claims more than 2 GiB, in a sparse file as long: the file is sized with 64-bit
// calls (a 32-bit size would fail to open it), and the chunk is found to run past its end.
TEST(Windows, FilesPastTwoGibAreSizedWhole) {
    bft::TempDir dir;
    const std::uint32_t claimed = (std::uint32_t{1} << 31) + 200;
    Bytes head = Model(2117).chunk_declared("HDR2", claimed, Payload().zeros(4)).image();
    bft::write_file(dir / "big.pof", head);
    fs::resize_file(dir / "big.pof", (std::uintmax_t{1} << 31) + 100);
    auto run = run_tool({"-align", "-fil_in", "big.pof", "-fil_out", "out.pof"}, "", dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("DAMAGED FILE big.pof: HDR2 chunk at offset 8: its payload of " + std::to_string(claimed) +
                           " bytes runs past the end of the file"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(dir / "out.pof"));
}
