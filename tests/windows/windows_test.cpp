// The Windows behaviour of the executable, under Wine: names outside ASCII, Windows spellings of folders, the
// read-only attribute, Ctrl-Break during a write, sizes past 2 GiB, a folder that ignores letter case.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>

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

// Wine's own name of a Windows path on its Unix side; none on Windows itself.
std::optional<std::string> unix_path(const fs::path& path) {
    using Convert = char*(CDECL*)(const wchar_t*);
    FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name");
    if (!found) return std::nullopt;
    char* name = reinterpret_cast<Convert>(reinterpret_cast<void*>(found))(path.c_str());
    if (!name) return std::nullopt;
    std::string unix_name(name);
    HeapFree(GetProcessHeap(), 0, name);
    return unix_name;
}

// Runs a shell command on Wine's Unix side, where a folder keeps names that differ only in letter case, in the Unix
// folder `at`. Wine starts a Unix program given by its path as it starts any other, but its handle says nothing of
// its end: the command leaves a mark behind in `at` when it succeeds, which is waited for (up to ten seconds).
bool run_on_unix_side(const fs::path& at, const std::string& unix_at, const std::string& command) {
    std::string script = "cd '" + unix_at + "' && " + command + " && touch .done";
    std::wstring line(static_cast<std::size_t>(
                          MultiByteToWideChar(CP_UTF8, 0, script.data(), static_cast<int>(script.size()), nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, script.data(), static_cast<int>(script.size()), line.data(),
                        static_cast<int>(line.size()));
    line = L"/bin/sh -c \"" + line + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; waited < 1000 && !fs::exists(at / ".done"); ++waited) Sleep(10);
    return fs::remove(at / ".done");
}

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

// A model aligned in place keeps the attributes it had (hidden, here).
TEST(Windows, ModelAlignedInPlaceKeepsItsAttributes) {
    bft::TempDir dir;
    fs::create_directory(dir / "mod");
    const fs::path ship = dir / "mod" / "a.pof";
    bft::write_file(ship, model(10));
    ASSERT_TRUE(SetFileAttributesW(ship.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    auto run = run_tool({"-align", "-mod", "mod"}, "", dir.path);
    EXPECT_EQ(run.out, "aligned mod\\a.pof\n");
    EXPECT_EQ(bft::read_file(ship), bft::align(model(10)).bytes);
    EXPECT_NE(GetFileAttributesW(ship.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_FALSE(holds_temporary(dir / "mod"));
}

// A model with a second name is left as it is: replacing it would split the two.
TEST(Windows, ModelWithTwoNamesIsNamedAndKept) {
    bft::TempDir dir;
    fs::create_directory(dir / "mod");
    bft::write_file(dir / "mod" / "a.pof", model(11));
    fs::create_hard_link(dir / "mod" / "a.pof", dir / "b.pof");
    auto run = run_tool({"-align", "-mod", "mod"}, "", dir.path);
    EXPECT_EQ(run.out, "cannot align mod\\a.pof: has 2 links\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(bft::read_file(dir / "b.pof"), model(11));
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

// A folder made on the Unix side holds names that differ only in letter case, each opened by its own; in a folder
// of Wine's they name one output, as on Windows. The entry first in the walk writes it; the later one is refused
// before it writes anything, for any number of workers: the same with two subfolders and -recurse.
TEST(Windows, TwoInputsNeverShareAnOutputThatIgnoresCase) {
    struct Layout {
        const char* name;
        std::string upper, lower;  // the two places under IN
        bool recurse;
    };
    const Layout layouts[] = {{"models", "A.pof", "a.pof", false}, {"subfolders", "Sub\\m.pof", "sub\\m.pof", true}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        bft::TempDir dir;
        fs::create_directory(dir / "in");
        bft::write_file(dir / "in" / "upper", model(10));
        bft::write_file(dir / "in" / "lower", model(11));
        auto in = unix_path(dir / "in");
        if (!in) GTEST_SKIP() << "needs Wine, whose Unix side keeps names that differ only in letter case";
        std::string upper = layout.upper, lower = layout.lower;
        std::replace(upper.begin(), upper.end(), '\\', '/');
        std::replace(lower.begin(), lower.end(), '\\', '/');
        std::string folders = layout.recurse ? "mkdir Sub sub && " : "";
        ASSERT_TRUE(run_on_unix_side(dir / "in", *in, folders + "mv upper " + upper + " && mv lower " + lower));
        ASSERT_TRUE(fs::exists(dir / "in" / layout.lower)) << "the Unix side did not make the names";
        // Listed in the folder's order without -recurse; subfolders by name, upper case first.
        std::vector<std::string> walk = {layout.upper, layout.lower};
        if (!layout.recurse && fs::directory_iterator(dir / "in")->path().filename() == layout.lower)
            std::swap(walk[0], walk[1]);
        const Bytes first = walk[0] == layout.upper ? model(10) : model(11);
        const Bytes second = walk[0] == layout.upper ? model(11) : model(10);
        for (const char* threads : {"1", "2", "8"}) {
            SCOPED_TRACE(threads);
            fs::remove_all(dir / "out");
            fs::create_directory(dir / "out");
            std::vector<std::string> args = {"-align", "-fol_in", "in", "-fol_out", "out", "-threads", threads};
            if (layout.recurse) args.push_back("-recurse");
            auto run = run_tool(args, "", dir.path);
            EXPECT_EQ(run.out, "IN: in\\" + walk[0] + "\nOUT: out\\" + walk[0] + "\n" + bft::align(first).text +
                                   "IN: in\\" + walk[1] + "\nOUT: out\\" + walk[1] + "\n" + bft::align(second).text +
                                   "CANT WRITE FILE: out\\" + walk[1] + "\n");
            EXPECT_EQ(run.err, "brickfitter: out\\" + walk[1] + ": already written from in\\" + walk[0] + "\n");
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.summary.find(" 1 written, "), std::string::npos) << run.summary;
            EXPECT_NE(run.summary.find(" 1 unwritable;"), std::string::npos) << run.summary;
            EXPECT_EQ(bft::read_file(dir / "out" / walk[1]), bft::align(first).bytes);
            EXPECT_FALSE(holds_temporary(dir / "out"));
        }
    }
}
