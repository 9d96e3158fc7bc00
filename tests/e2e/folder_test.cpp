// Runs the built executable on temporary folders: folder alignment and folder scan, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "alignment/basic.hpp"
#include "platform/folders.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"
#if !defined(_WIN32)
#include "support/terminal_session.hpp"
#endif

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::run_tool;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// No newline is expected behind the prompt: with piped input the next model's first line follows
// it on the same line, so the expected strings append it bare.
constexpr std::string_view prompt = "Press any key to view next file...";
const std::string sep(1, bf::path_separator);  // between the folder name and the entry's name

// A small model told apart by its PINF text; its 5-byte HDR2 leaves it unaligned.
Bytes model(std::string_view text) {
    // Different texts give different bytes, so an output written under the wrong model's name
    // fails the byte comparisons.
    return Model(2117).chunk("HDR2", Payload().zeros(5)).chunk("PINF", Payload().text(text)).image();
}

// TXTR is the first chunk, at offset 8, and declares 99 bytes while carrying 4. Both numbers
// reappear in the message that DamagedModelAmongGoodOnes expects, so change them together.
Bytes damaged_model() { return Model(2118).chunk_declared("TXTR", 99, Payload().zeros(4)).image(); }

// What a test puts in a folder and what a scan should say of it. The verdict is read by scan_lines
// alone, so it may stay empty where no scan output is compared.
struct Entry {
    Bytes bytes;
    std::string verdict;  // "ALIGNED" or "UNALIGNED"
};
using Folder = std::map<std::string, Entry>;

// Missing parent folders are created too. The returned copy keeps the bytes as they were before
// the tool ran, which in-place runs need for their expectations. Callers look names up with
// operator[], so a misspelt name yields an empty Entry, not an error.
Folder write_folder(const fs::path& dir, const Folder& entries) {
    fs::create_directories(dir);
    for (const auto& [name, entry] : entries) bft::write_file(dir / name, entry.bytes);
    return entries;
}

// The models as the tool must take them: the names holding ".pof", in the order the folder lists them.
std::vector<std::string> listed_models(const fs::path& dir) {
    std::vector<std::string> names;
    // The C++ standard leaves the order of directory_iterator unspecified, so expected output
    // follows a listing of the same folder and not the sorted names.
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        // The match is case-sensitive and may lie anywhere in the name: "c.pof.bak" qualifies at
        // index 1, "A.POF" does not. The entry's type is not looked at, so a subfolder named
        // "sub.pof" is listed as well.
        if (name.find(".pof") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Takes the vector by value, so the caller's copy keeps its listing order for building the
// expected output.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Lists files and folders of whatever name, sorted, so a comparison with a fixed list also catches
// a file that should not be there.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return sorted(names);
}

// The folder strings must be those given on the command line, since the tool echoes them
// unchanged. With "in", "out" and "a.pof" on POSIX the result starts "IN: in/a.pof", then "OUT:
// out/a.pof", followed by the text bft::align gives for the same bytes.
std::string align_lines(const std::string& in, const std::string& out, const std::string& name, const Bytes& image) {
    return "IN: " + in + sep + name + "\nOUT: " + out + sep + name + "\n" + bft::align(image).text;
}

// The first line carries the folder, while the view text and the FILE line use the name alone.
// Under -recurse that name is the path below the folder, such as "c/d.pof".
std::string scan_lines(const std::string& folder, const std::string& name, const Entry& entry) {
    return folder + sep + name + "\n" + bft::view(entry.bytes, name).text + "FILE " + name + " is " + entry.verdict +
           "\n";
}

#if defined(_WIN32)
constexpr const char* upper_case_model = "D.POF";  // A.POF would be a.pof itself on this file system
#else
constexpr const char* upper_case_model = "A.POF";
#endif

// a.pof and c.pof.bak are models; b.txt and A.POF hold models too but their names do not qualify.
Folder mixed_folder() {
    // One qualifying model is unaligned and the other already aligned, so a single scan has to
    // produce both verdicts. The verdicts of the other two are not read, because listed_models
    // leaves those names out.
    return {{"a.pof", {model("first"), "UNALIGNED"}},
            {"b.txt", {model("second"), "UNALIGNED"}},
            {"c.pof.bak", {bft::align(model("third")).bytes, "ALIGNED"}},
            {upper_case_model, {model("fourth"), "UNALIGNED"}}};
}

}  // namespace

TEST(FolderAlign, AlignsTheModelsAmongTheEntriesInListingOrder) {
    bft::TempDir dir;
    Folder in = write_folder(dir / "in", mixed_folder());
    fs::create_directory(dir / "out");
    auto order = listed_models(dir / "in");
    // Checks the helper against fixed names first; otherwise a wrong selection in listed_models
    // could agree with the same mistake in the tool.
    ASSERT_EQ(sorted(order), (std::vector<std::string>{"a.pof", "c.pof.bak"}));

    // The tool runs with the temporary folder as its working directory, so the relative names
    // resolve there and the output holds "in" and "out" instead of a path that changes with every
    // run.
    auto run = run_tool({"-align", "-fol_in", "in", "-fol_out", "out"}, "", dir.path);
    std::string expected;
    for (const auto& name : order) expected += align_lines("in", "out", name, in[name].bytes);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(names_in(dir / "out"), sorted(order));
    for (const auto& name : order) EXPECT_EQ(bft::read_file(dir / "out" / name), bft::align(in[name].bytes).bytes);
    // Goes over all four entries, not just the models: aligning into another folder must leave the
    // whole input folder as it was.
    for (const auto& [name, entry] : in) EXPECT_EQ(bft::read_file(dir / "in" / name), entry.bytes) << name;
}

TEST(FolderScan, ScansTheModelsAmongTheEntriesInListingOrder) {
    bft::TempDir dir;
    Folder in = write_folder(dir / "in", mixed_folder());
    auto run = run_tool({"-view", "-fol_in", "in"}, "", dir.path);
    std::string expected;
    for (const auto& name : listed_models(dir / "in")) expected += scan_lines("in", name, in[name]);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected);
    // Spelled out by hand because the expected text above comes from helpers; these two lines pin
    // the verdicts and the bare name independently of them.
    EXPECT_NE(run.out.find("FILE c.pof.bak is ALIGNED\n"), std::string::npos);
    EXPECT_NE(run.out.find("FILE a.pof is UNALIGNED\n"), std::string::npos);
}

TEST(Folder, NoQualifyingEntryPrintsNothing) {
    bft::TempDir dir;
    // Both files hold well-formed models, so nothing but their names can keep them out. Finding
    // nothing to do counts as success, with status 0.
    write_folder(dir / "in", {{"b.txt", {model("x"), ""}}, {"SHIP.POF", {model("y"), ""}}});
    fs::create_directory(dir / "out");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-align", "-fol_in", "in", "-fol_out", "out"}, {"-view", "-fol_in", "in"}}) {
        auto run = run_tool(args, "", dir.path);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// Without -recurse the subfolder is treated as a model file that cannot be opened, at its place in
// the listing. The name inner.pof must appear in neither output.
TEST(Folder, SubfolderNamedLikeAModelIsNotEntered) {
    bft::TempDir dir;
    Folder in = write_folder(dir / "in", {{"a.pof", {model("first"), "UNALIGNED"}}});
    write_folder(dir / "in" / "sub.pof", {{"inner.pof", {model("inner"), "UNALIGNED"}}});
    fs::create_directory(dir / "out");
    auto order = listed_models(dir / "in");

    auto align = run_tool({"-align", "-fol_in", "in", "-fol_out", "out"}, "", dir.path);
    std::string expected;
    // The IN and OUT lines come before the failure, so the align run prints both even for an entry
    // it cannot open.
    for (const auto& name : order)
        expected += name == "sub.pof"
                        ? "IN: in" + sep + "sub.pof\nOUT: out" + sep + "sub.pof\nCANT OPEN FILE: sub.pof\n"
                        : align_lines("in", "out", name, in[name].bytes);
    EXPECT_EQ(align.status, 1);
    EXPECT_EQ(align.out, expected);
    // The failed entry must not leave an empty file or folder of its name in OUT.
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"a.pof"});

    auto scan = run_tool({"-view", "-fol_in", "in"}, "", dir.path);
    expected.clear();
    for (const auto& name : order)
        expected +=
            name == "sub.pof" ? "in" + sep + "sub.pof\nCANT OPEN FILE: sub.pof\n" : scan_lines("in", name, in[name]);
    EXPECT_EQ(scan.status, 1);
    EXPECT_EQ(scan.out, expected);
}

TEST(Folder, TrailingSeparatorGetsASecondOne) {
    bft::TempDir dir;
    Folder in = write_folder(dir / "in", {{"a.pof", {model("first"), "UNALIGNED"}}});
    fs::create_directory(dir / "out");
    auto align = run_tool({"-align", "-fol_in", "in/", "-fol_out", "out/"}, "", dir.path);
    EXPECT_EQ(align.status, 0);
    // The folder is joined as typed, with a separator added whether or not it already ends in one:
    // "in/" and "a.pof" give "in//a.pof" on POSIX.
    EXPECT_EQ(align.out, align_lines("in/", "out/", "a.pof", in["a.pof"].bytes));
    EXPECT_TRUE(align.out.starts_with("IN: in/" + sep + "a.pof\nOUT: out/" + sep + "a.pof\n")) << align.out;
    EXPECT_EQ(bft::read_file(dir / "out" / "a.pof"), bft::align(in["a.pof"].bytes).bytes);

    auto scan = run_tool({"-view", "-fol_in", "in/"}, "", dir.path);
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.out, scan_lines("in/", "a.pof", in["a.pof"]));
    EXPECT_TRUE(scan.out.starts_with("in/" + sep + "a.pof\n")) << scan.out;
}

TEST(Folder, LongPathsAreUsedWhole) {
    bft::TempDir dir;
    // Five parts of 120 characters and four slashes make 604. Each part stays below the usual
    // 255-byte limit for a single name, so it is the length of the whole path that is put to the
    // test.
    std::string folder = std::string(120, 'f');
    for (int depth = 0; depth < 4; ++depth) folder += "/" + std::string(120, 'f');  // over 500 characters
    Folder in = write_folder(dir / folder, {{"a.pof", {model("first"), "UNALIGNED"}}});
    auto align = run_tool({"-align", "-fol_in", folder, "-fol_out", folder}, "", dir.path);
    EXPECT_EQ(align.status, 0);
    EXPECT_EQ(align.out, align_lines(folder, folder, "a.pof", in["a.pof"].bytes));
    EXPECT_EQ(bft::read_file(dir / folder / "a.pof"), bft::align(in["a.pof"].bytes).bytes);
}

TEST(Folder, FolderThatCannotBeListed) {
    bft::TempDir dir;
    // This file holds a good model under a qualifying name, so a tool that took the -fol_in
    // argument for a single model would give itself away.
    bft::write_file(dir / "plain.pof", model("first"));
    fs::create_directory(dir / "out");
    for (const std::string folder : {"missing", "plain.pof"}) {
        SCOPED_TRACE(folder);
        auto scan = run_tool({"-view", "-fol_in", folder}, "", dir.path);
        EXPECT_EQ(scan.status, 1);
        EXPECT_EQ(scan.out, "CANT OPEN DIRECTORY: " + folder + "\n");
        auto align = run_tool({"-align", "-fol_in", folder, "-fol_out", "out"}, "", dir.path);
        EXPECT_EQ(align.status, 1);
        // Unlike the scan, the align form prints nothing on standard output here; the exit status
        // alone reports the failure in this test.
        EXPECT_EQ(align.out, "");
    }
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(FolderScan, PausesAfterEveryModelThatWasRead) {
    bft::TempDir dir;
    Folder in = write_folder(dir / "in", {{"a.pof", {model("first"), "UNALIGNED"}},
                                          {"b.pof", {bft::align(model("second")).bytes, "ALIGNED"}},
                                          {"c.pof", {model("third"), "UNALIGNED"}}});
    // A folder under a model's name cannot be read as a model, so its error line is followed by no
    // prompt and uses up no key.
    fs::create_directory(dir / "in" / "d.pof");
    std::string expected;
    for (const auto& name : listed_models(dir / "in"))
        expected += name == "d.pof" ? "in" + sep + "d.pof\nCANT OPEN FILE: d.pof\n"
                                    : scan_lines("in", name, in[name]) + std::string(prompt);
    // One key per model; input that ends early does not hold the scan up.
    for (const std::string keys : {"xyz", "x", ""}) {
        SCOPED_TRACE(keys);
        auto run = run_tool({"-view", "-fol_in", "in", "-pause"}, keys, dir.path);
        EXPECT_EQ(run.status, 1);  // d.pof could not be read
        EXPECT_EQ(run.out, expected);
    }
    // With the word "more" behind it, -pause shows no prompt. The terminal tests below put -q
    // there instead and still get their prompts.
    auto without_pause = run_tool({"-view", "-fol_in", "in", "-pause", "more"}, "", dir.path);
    EXPECT_EQ(without_pause.out.find(prompt), std::string::npos);
}

TEST(FolderAlign, FolderIntoItselfRewritesEachModelInPlace) {
    bft::TempDir dir;
    Folder in = write_folder(dir / "d", {{"a.pof", {model("first"), ""}}, {"b.pof", {model("second"), ""}}});
    auto first = run_tool({"-align", "-fol_in", "d", "-fol_out", "d"}, "", dir.path);
    EXPECT_EQ(first.status, 0);
    std::string expected;
    // The files on disk are already rewritten by now, so the expected text comes from the bytes
    // saved in the map; only the names and their order are read from the folder.
    for (const auto& name : listed_models(dir / "d")) expected += align_lines("d", "d", name, in[name].bytes);
    EXPECT_EQ(first.out, expected);

    auto second = run_tool({"-align", "-fol_in", "d", "-fol_out", "d"}, "", dir.path);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(names_in(dir / "d"), (std::vector<std::string>{"a.pof", "b.pof"}));  // no temporary left behind
    std::string note(bf::pinf_note, bf::pinf_note_size);
    for (const auto& [name, entry] : in) {
        Bytes now = bft::read_file(dir / "d" / name);
        // A second run is not a no-op: it adds another note to a model that is already aligned, so
        // the expected bytes are those of two passes, one applied to the result of the other.
        EXPECT_EQ(now, bft::align(bft::align(entry.bytes).bytes).bytes) << name;
        std::string text = bft::to_string(now);
        EXPECT_EQ(text.find(note + note), text.find(note)) << name;  // two notes, one behind the other
        // The search resumes behind the pair. With the first note at 40 and a note of 30 bytes it
        // would start at 100, and finding another there would mean a third note.
        EXPECT_EQ(text.find(note, text.find(note) + 2 * note.size()), std::string::npos) << name;
    }
}

TEST(FolderAlign, UnwritableOutputIsNamedAndTheWalkGoesOn) {
    bft::TempDir dir;
    Folder in = write_folder(dir / "in", {{"a.pof", {model("first"), ""}}, {"b.pof", {model("second"), ""}}});
    bft::write_file(dir / "plain", model("not a folder"));
    // One OUT does not exist and the other is an ordinary file. The tool must neither create the
    // first nor replace the second, which the checks after the loop confirm.
    for (const std::string out : {"missing", "plain"}) {
        SCOPED_TRACE(out);
        auto run = run_tool({"-align", "-fol_in", "in", "-fol_out", out}, "", dir.path);
        std::string expected;
        // The full pass text precedes the error line, as the model is aligned before the write is
        // tried, and the next model still gets its turn.
        for (const auto& name : listed_models(dir / "in"))
            expected += align_lines("in", out, name, in[name].bytes) + "CANT WRITE FILE: " + out + sep + name + "\n";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, expected);
    }
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"in", "plain"}));
    EXPECT_EQ(names_in(dir / "in"), (std::vector<std::string>{"a.pof", "b.pof"}));
    EXPECT_EQ(bft::read_file(dir / "plain"), model("not a folder"));
}

TEST(Folder, DamagedModelAmongGoodOnes) {
    bft::TempDir dir;
    Folder in = write_folder(dir / "in", {{"a.pof", {model("first"), "UNALIGNED"}},
                                          {"bad.pof", {damaged_model(), "UNALIGNED"}},
                                          {"c.pof", {model("third"), "UNALIGNED"}}});
    fs::create_directory(dir / "out");
    auto order = listed_models(dir / "in");
    // Offset 8 and 99 bytes come from damaged_model: its first chunk declares 99 bytes and has 4.
    const std::string damage =
        "DAMAGED FILE bad.pof: TXTR chunk at offset 8: its payload of 99 bytes runs past the end of the file\n";

    auto align = run_tool({"-align", "-fol_in", "in", "-fol_out", "out"}, "", dir.path);
    std::string expected;
    for (const auto& name : order)
        expected += align_lines("in", "out", name, in[name].bytes) + (name == "bad.pof" ? damage : "");
    EXPECT_EQ(align.status, 1);
    EXPECT_EQ(align.out, expected);
    // A damaged model gets no output file, while the good ones on either side of it are still
    // written.
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"a.pof", "c.pof"}));

    auto scan = run_tool({"-view", "-fol_in", "in"}, "", dir.path);
    expected.clear();
    for (const auto& name : order) expected += scan_lines("in", name, in[name]);
    EXPECT_EQ(scan.status, 1);
    EXPECT_EQ(scan.out, expected);
    EXPECT_NE(scan.out.find(damage + "FILE bad.pof is UNALIGNED\n"), std::string::npos) << scan.out;
}

#if !defined(_WIN32)
namespace {

// What a terminal shows: every newline as "\r\n".
std::string on_terminal(const std::string& text) {
    std::string shown;
    // A terminal's output processing makes this change to newlines. The prompt and the clearing
    // sequence contain none, so the terminal test appends them as they are.
    for (char c : text) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return shown;
}

// Erases the screen and moves the cursor to the top left. It is expected after a key on a
// terminal, but not in the piped runs of PausesAfterEveryModelThatWasRead.
constexpr std::string_view clear_screen = "\x1b[2J\x1b[H";

// The normal state of a terminal: typed characters are echoed, and input is handed over a line at
// a time. Waiting for single keys needs both flags off.
bool cooked(const termios& t) { return (t.c_lflag & ECHO) && (t.c_lflag & ICANON); }

}  // namespace
#endif

TEST(FolderScanTerminal, WaitsForEachKeyWithoutEchoAndRestoresTheTerminal) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#else
    bft::TempDir dir;
    Folder in = write_folder(dir / "in", {{"a.pof", {model("first"), "UNALIGNED"}},
                                          {"b.pof", {model("second"), "UNALIGNED"}},
                                          {"c.pof", {model("third"), "UNALIGNED"}}});
    // The terminal session is given no working directory, so the folder is passed as a full path,
    // which the tool then repeats in its output.
    std::string folder = (dir / "in").string();
    std::string expected;
    for (const auto& name : listed_models(dir / "in"))
        expected += on_terminal(scan_lines(folder, name, in[name])) + std::string(prompt) + std::string(clear_screen);

    bft::TerminalSession tty({"-view", "-fol_in", folder, "-pause", "-q"});
    // Establishes the starting state, without which the same check at the end would not show that
    // anything was restored.
    ASSERT_TRUE(cooked(tty.settings()));
    // An arrow key sends three bytes and a plain key one; each press lets exactly one model through.
    const std::string keys[] = {"\x1b[A", "k", "q"};
    for (std::size_t shown = 1; shown <= 3; ++shown) {
        SCOPED_TRACE(shown);
        ASSERT_TRUE(tty.read_until(prompt, shown, 20s)) << tty.output;
        // The prompt can appear before the terminal has changed mode. A key typed in between would
        // be echoed and held back until Enter, so the test waits for the mode as well.
        ASSERT_TRUE(tty.wait_for_key_mode(5s));
        // Gives the tool time to run on if it does not really wait; any further output would then
        // move the prompt away from the end.
        tty.read_for(300ms);
        EXPECT_TRUE(tty.output.ends_with(prompt)) << tty.output;  // it waits at the prompt
        tty.type(keys[shown - 1]);
    }
    EXPECT_EQ(tty.finish(20s), 0);
    EXPECT_EQ(tty.output, expected);  // no key is echoed
    EXPECT_TRUE(cooked(tty.settings()));
#endif
}

TEST(FolderScanTerminal, CtrlCDuringTheWaitRestoresTheTerminal) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX pseudo-terminal and SIGINT";
#else
    bft::TempDir dir;
    write_folder(dir / "in", {{"a.pof", {model("first"), ""}}, {"b.pof", {model("second"), ""}}});
    bft::TerminalSession tty({"-view", "-fol_in", (dir / "in").string(), "-pause", "-q"});
    ASSERT_TRUE(tty.read_until(prompt, 1, 20s)) << tty.output;
    ASSERT_TRUE(tty.wait_for_key_mode(5s));
    tty.type("\x03");
    // 128 plus the signal number is the shell's convention for a program ended by a signal: 130
    // for SIGINT.
    EXPECT_EQ(tty.finish(20s), 128 + SIGINT);
    // Nothing may follow the prompt: no echoed ^C, no clearing sequence and no second model.
    EXPECT_TRUE(tty.output.ends_with(prompt)) << tty.output;
    EXPECT_TRUE(cooked(tty.settings()));
#endif
}

// With -recurse the walk goes into subfolders (their models after the folder's own, subfolders by name), makes
// them under OUT, and never walks OUT when it lies inside IN.
TEST(FolderAlign, RecurseMakesTheSubfoldersUnderOutAndSkipsOutInsideIn) {
    bft::TempDir dir;
    fs::create_directories(dir / "in/b/deep");
    fs::create_directories(dir / "in/a");
    fs::create_directories(dir / "in/out");
    bft::write_file(dir / "in/top.pof", model("top"));
    bft::write_file(dir / "in/a/one.pof", model("one"));
    bft::write_file(dir / "in/b/deep/two.pof", model("two"));
    bft::write_file(dir / "in/out/old.pof", model("old"));  // OUT's own content is never taken for input
    // OUT lies inside IN, so a walk that did not leave it out would pick up old.pof and the files
    // just written.
    auto run = run_tool({"-align", "-fol_in", "in", "-fol_out", "in" + sep + "out", "-recurse", "-q"}, "", dir.path);
    EXPECT_EQ(run.status, 0) << run.out;
    std::string lines;
    for (const std::string& place :
         {std::string("top.pof"), "a" + sep + "one.pof", "b" + sep + "deep" + sep + "two.pof"})
        lines += "IN: in" + sep + place + "\nOUT: in" + sep + "out" + sep + place + "\n";
    std::string in_out;
    // Cuts each IN line and the OUT line behind it from the output, leaving the pass text out. The
    // inner find ends the IN line, the outer one the OUT line. For top.pof on POSIX, counting from
    // "IN: ", the newlines stand at 14 and 34, so 35 characters are taken. Stepping at by one
    // keeps the search from finding the same spot again.
    for (std::size_t at = 0; (at = run.out.find("IN: ", at)) != std::string::npos; ++at)
        in_out += run.out.substr(at, run.out.find('\n', run.out.find('\n', at) + 1) + 1 - at);
    EXPECT_EQ(in_out, lines);
    EXPECT_EQ(bft::read_file(dir / "in/out/b/deep/two.pof"), bft::align(model("two")).bytes);
    EXPECT_EQ(bft::read_file(dir / "in/out/old.pof"), model("old"));
    // Making this folder would mean that the walk had mirrored OUT into itself.
    EXPECT_FALSE(fs::exists(dir / "in/out/out"));

    auto view = run_tool({"-view", "-fol_in", "in", "-recurse", "-q"}, "", dir.path);
    EXPECT_NE(view.out.find("FILE b" + sep + "deep" + sep + "two.pof is UNALIGNED"), std::string::npos) << view.out;
}

#if !defined(_WIN32)
// A subfolder the user may not list is named where its models would have come, in every folder form, with its
// reason on standard error; it counts as unreadable, so the run fails (a check with status 3).
TEST(FolderRecurse, SubfolderThatCannotBeListedIsNamedAtItsPlace) {
    // Permission bits do not stop root, so the tool has to run as another user for the folder to
    // be closed to it.
    if (!bft::runs_unprivileged()) GTEST_SKIP() << "run as root, with no user nobody to run the tool as";
    bft::TempDir dir;
    fs::permissions(dir.path, fs::perms::all);  // the tool's user reaches the tree and writes OUT
    Folder top = write_folder(dir / "in", {{"a.pof", {model("first"), "UNALIGNED"}}});
    write_folder(dir / "in/b", {{"hidden.pof", {model("hidden"), "UNALIGNED"}}});
    Folder after = write_folder(dir / "in/c", {{"d.pof", {model("second"), "UNALIGNED"}}});
    fs::create_directory(dir / "out");
    fs::permissions(dir / "out", fs::perms::all);
    // Comes last of the preparations, since hidden.pof has to be written while the folder is still
    // open.
    fs::permissions(dir / "in/b", fs::perms::none);
    const std::string locked = "CANT OPEN DIRECTORY: in" + sep + "b\n";
    // The output names the model by its path below "in", while the map from write_folder is keyed
    // by the bare "d.pof".
    const std::string d = "c" + sep + "d.pof";
    struct Form {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // Two of the forms use four threads, yet their lines must come in walk order: a.pof, the
    // locked folder b, then c.
    const Form forms[] = {
        {{"-view", "-fol_in", "in", "-recurse", "-threads", "4"},
         scan_lines("in", "a.pof", top["a.pof"]) + locked + scan_lines("in", d, after["d.pof"]),
         1},
        {{"-check", "-fol_in", "in", "-recurse"},
         "would align in" + sep + "a.pof\n" + locked + "would align in" + sep + d + "\n",
         3},
        {{"-align", "-fol_in", "in", "-fol_out", "out", "-recurse", "-threads", "4"},
         align_lines("in", "out", "a.pof", top["a.pof"].bytes) + locked +
             align_lines("in", "out", d, after["d.pof"].bytes),
         1},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.args[0]);
        auto run = run_tool(form.args, "", dir.path, {.unprivileged = true});
        EXPECT_EQ(run.out, form.out);
        EXPECT_EQ(run.err, "brickfitter: in" + sep + "b: Permission denied\n");
        EXPECT_EQ(run.status, form.status);
        // The locked folder counts as one unreadable model beside a.pof and d.pof, which makes
        // three. What it holds stays unknown, so hidden.pof adds nothing.
        EXPECT_TRUE(run.summary.starts_with("3 models: ")) << run.summary;
        EXPECT_NE(run.summary.find(" 1 unreadable"), std::string::npos) << run.summary;
    }
    EXPECT_EQ(bft::read_file(dir / "out" / d), bft::align(after["d.pof"].bytes).bytes);
    // Removing the temporary tree requires listing in/b, because hidden.pof lies inside it.
    fs::permissions(dir / "in/b", fs::perms::owner_all);
}
#endif
