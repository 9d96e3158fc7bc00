/*
 * Feeds parse_command_line lines of words, the program's own name left out, and checks the Command
 * it returns: operation, inputs, output, options and problem text. A first word without a leading
 * "-" makes a line of paths. Any other line is matched to a form by the position of its words, and
 * the option words behind the form are taken out before the rest is judged. The tables pair a line
 * with its expected result, and each line is parsed afresh, so no state passes from one case to
 * the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cli/command_line.hpp"

using namespace bf;

namespace {

// The vector is gone once this returns, while the literals its views point at live on. A Command
// may therefore keep the views themselves, but nothing in it may point into the list of words.
Command parse(std::vector<std::string_view> words) { return parse_command_line(words); }

}  // namespace

TEST(CommandLine, EveryFormAndItsIncompleteOrWrongVariants) {
    struct Case {
        std::vector<std::string_view> words;
        Operation operation;
        std::string_view input, output;
        bool pause;
    };
    // On a view line -pause counts only as the fourth and last word. "-view -fol_in d x" has four
    // words and is refused, but with a fifth word the line is a plain view again and whatever
    // follows the folder is ignored, even -pause. Archives differ once one is named: a fourth word
    // other than -pause, or an -align without its complete -vp_out pair, gives probe_vp where the
    // folder and file forms give none.
    const Case cases[] = {
        {{}, Operation::none, "", "", false},
        {{"-view"}, Operation::none, "", "", false},
        {{"-align"}, Operation::none, "", "", false},
        {{"-VIEW", "-pof", "a"}, Operation::none, "", "", false},
        {{"-view", "-pof"}, Operation::none, "", "", false},
        {{"-view", "-pof", "a.pof", "x", "y"}, Operation::view_file, "a.pof", "", false},
        {{"-view", "-fol_in", "d"}, Operation::view_folder, "d", "", false},
        {{"-view", "-fol_in", "d", "-pause"}, Operation::view_folder, "d", "", true},
        {{"-view", "-fol_in", "d", "-pause", "x"}, Operation::view_folder, "d", "", false},
        {{"-view", "-fol_in", "d", "-Pause"}, Operation::none, "", "", false},
        {{"-view", "-fol_in", "d", "x"}, Operation::none, "", "", false},
        {{"-view", "-fol_in", "d", "x", "y"}, Operation::view_folder, "d", "", false},
        {{"-view", "-fol_in", "d", "x", "-pause"}, Operation::view_folder, "d", "", false},
        {{"-view", "-vp_in", "a.vp"}, Operation::view_vp, "a.vp", "", false},
        {{"-view", "-vp_in", "a.vp", "-pause"}, Operation::view_vp, "a.vp", "", true},
        {{"-view", "-vp_in", "a.vp", "-pause", "x"}, Operation::view_vp, "a.vp", "", false},
        {{"-view", "-vp_in", "a.vp", "x"}, Operation::probe_vp, "a.vp", "", false},
        {{"-view", "-vp_in"}, Operation::none, "", "", false},
        {{"-align", "-fol_in", "a", "-fol_out", "b"}, Operation::align_folder, "a", "b", false},
        {{"-align", "-fol_in", "a", "-fol_out"}, Operation::none, "", "", false},
        {{"-align", "-fol_in", "a", "-fil_out", "b"}, Operation::none, "", "", false},
        {{"-align", "-fil_in", "a", "-fil_out", "b", "extra"}, Operation::align_file, "a", "b", false},
        {{"-align", "-fil_in", "a", "-fol_out", "b"}, Operation::none, "", "", false},
        {{"-align", "-vp_in", "a", "-vp_out", "b"}, Operation::align_vp, "a", "b", false},
        {{"-align", "-vp_in", "a"}, Operation::probe_vp, "a", "", false},
        {{"-align", "-vp_in", "a", "-vp_out"}, Operation::probe_vp, "a", "", false},
        {{"-align", "-vp_in", "a", "-fil_out", "b"}, Operation::probe_vp, "a", "", false},
        {{"-list", "-vp", "a"}, Operation::list_vp, "a", "", false},
        {{"-list", "-vp"}, Operation::none, "", "", false},
        {{"-list", "-pof", "a"}, Operation::none, "", "", false},
        {{"-help"}, Operation::help, "", "", false},
        {{"--version"}, Operation::version, "", "", false},
    };
    for (const auto& c : cases) {
        // Many cases begin with the same words, so a failure prints the whole line, each word
        // followed by a space, to tell which case it was.
        std::string line;
        for (auto w : c.words) (line += w) += ' ';
        Command got = parse(c.words);
        EXPECT_EQ(got.operation, c.operation) << line;
        EXPECT_EQ(got.input, c.input) << line;
        EXPECT_EQ(got.output, c.output) << line;
        EXPECT_EQ(got.pause, c.pause) << line;
    }
}

// Every check form, and each mod form, takes further inputs as -check -pof takes further files.
TEST(CommandLine, CheckFormsTakeEveryInputNamed) {
    // A check form needs at least one input, and its second word must match in full: -fol is not
    // accepted for -fol_in.
    EXPECT_EQ(parse({"-check", "-pof"}).operation, Operation::none);
    EXPECT_EQ(parse({"-check", "-fol"}).operation, Operation::none);
    // Options may stand between the inputs here: -q is taken out, and the three files around it
    // keep their order. In the archive line below, the 2 behind -threads is likewise used up as
    // its count and does not become an input.
    Command files = parse({"-check", "-pof", "a.pof", "b.pof", "-q", "c.pof"});
    EXPECT_EQ(files.operation, Operation::check_files);
    EXPECT_EQ(files.inputs, (std::vector<std::string_view>{"a.pof", "b.pof", "c.pof"}));
    EXPECT_TRUE(files.options.quiet);
    Command folders = parse({"-check", "-fol_in", "d", "-recurse", "e"});
    EXPECT_EQ(folders.operation, Operation::check_folder);
    EXPECT_EQ(folders.inputs, (std::vector<std::string_view>{"d", "e"}));
    EXPECT_TRUE(folders.options.recurse);
    Command archives = parse({"-check", "-vp_in", "a.vp", "b.vp", "-threads", "2", "c.vp"});
    EXPECT_EQ(archives.operation, Operation::check_vp);
    EXPECT_EQ(archives.inputs, (std::vector<std::string_view>{"a.vp", "b.vp", "c.vp"}));
    EXPECT_EQ(archives.options.threads, 2u);
    // Both mod forms must read the same words alike and differ only in the operation. The folder m
    // and the further path x.pof land in one list, in the order given, so the folder is the first
    // input.
    for (auto [second, operation] : {std::pair{"-check", Operation::check_mod}, {"-align", Operation::align_mod}}) {
        Command mod = parse({second, "-mod", "m", "-q", "x.pof", "-threads", "3"});
        EXPECT_EQ(mod.operation, operation);
        EXPECT_EQ(mod.inputs, (std::vector<std::string_view>{"m", "x.pof"}));
        EXPECT_TRUE(mod.options.quiet);
        EXPECT_EQ(mod.options.threads, 3u);
    }
}

// What is wrong with a line that matches no form, or a form with a word it cannot take.
TEST(CommandLine, ProblemsAreSaid) {
    // Case matters, and a hint comes only for a near miss: -Pause is one letter off -pause and
    // gets one, -VIEW is four off -view and gets none. Options cannot split a form: "-align
    // -fil_in x.pof -threads 4 -fil_out y.pof" fails because its fourth word is not -fil_out. A
    // count of 00004 is refused although its value is 4. The texts are compared whole, so new
    // wording in the parser means new wording here.
    const std::pair<std::vector<std::string_view>, std::string_view> rows[] = {
        {{}, "no command"},
        {{"-veiw", "-pof", "a"}, "unknown command -veiw (did you mean -view?)"},
        {{"ship.pof", "-q"}, "-q cannot follow a path: a line of paths takes no options"},
        {{"mod", "ships.vp", "-threads", "4"}, "-threads cannot follow a path: a line of paths takes no options"},
        {{"mod", "-"}, "- cannot follow a path: a line of paths takes no options"},
        {{"-VIEW", "-pof", "a"}, "unknown command -VIEW"},
        {{"-view"}, "-view needs -pof, -fol_in or -vp_in"},
        {{"-align", "-fil"}, "-align takes -fil_in, -fol_in, -vp_in or -mod, not -fil"},
        {{"-check", "-mod"}, "-check -mod needs <folder>"},
        {{"-align", "-mod", "m", "-recurse"}, "-recurse applies only to the folder forms (-fol_in)"},
        {{"-check", "-mod", "m", "-pause"}, "-pause applies only to -view -fol_in and -view -vp_in"},
        {{"-list", "-pof", "a"}, "-list takes -vp, not -pof"},
        {{"-view", "-pof"}, "-view -pof needs <file>"},
        {{"-align", "-fol_in"}, "-align -fol_in needs <folder> -fol_out <folder>"},
        {{"-align", "-fil_in", "x.pof"}, "-align -fil_in needs -fil_out <file>"},
        {{"-align", "-fil_in", "x.pof", "-fil_out"}, "-align -fil_in needs -fil_out <file>"},
        {{"-align", "-fil_in", "x.pof", "-threads", "4", "-fil_out", "y.pof"}, "-align -fil_in needs -fil_out <file>"},
        {{"-align", "-vp_in", "a.vp", "-vp_ot", "b.vp"}, "-align -vp_in needs -vp_out <archive>"},
        {{"-view", "-pof", "a", "-threads", "0"}, "-threads takes 1 to 4096, not 0"},
        {{"-view", "-pof", "a", "-threads", "abc"}, "-threads takes 1 to 4096, not abc"},
        {{"-view", "-pof", "a", "-threads", "4097"}, "-threads takes 1 to 4096, not 4097"},
        {{"-view", "-pof", "a", "-threads", "-1"}, "-threads takes 1 to 4096, not -1"},
        {{"-view", "-pof", "a", "-threads", "00004"}, "-threads takes 1 to 4096, not 00004"},
        {{"-view", "-pof", "a", "-threads"}, "-threads needs a count from 1 to 4096"},
        {{"-check", "-fol_in", "models", "-recruse"}, "unknown option -recruse (did you mean -recurse?)"},
        {{"-view", "-pof", "a", "-treads", "4"}, "unknown option -treads (did you mean -threads?)"},
        {{"-view", "-fol_in", "d", "-Pause"}, "unknown option -Pause (did you mean -pause?)"},
        {{"-view", "-pof", "a", "-verbose"}, "unknown option -verbose"},
        {{"-view", "-pof", "a", "-"}, "unknown option - (did you mean -q?)"},
        {{"-view", "-pof", "a", "-recurse"}, "-recurse applies only to the folder forms (-fol_in)"},
        {{"-align", "-vp_in", "a", "-vp_out", "b", "-recurse"}, "-recurse applies only to the folder forms (-fol_in)"},
        {{"-align", "-fol_in", "a", "-fol_out", "b", "-pause"},
         "-pause applies only to -view -fol_in and -view -vp_in"},
        {{"-check", "-vp_in", "a.vp", "-pause"}, "-pause applies only to -view -fol_in and -view -vp_in"},
        {{"-view", "-pof", "a", "-fol_in", "d"}, "-fol_in cannot follow -view -pof <file>"},
        {{"-help", "-view"}, "-view cannot follow -help"},
        {{"-view", "-fol_in", "d", "x"}, "-view -fol_in <folder> takes -pause, not x"},
        {{"-view", "-vp_in", "a.vp", "x", "-q"}, "-view -vp_in <archive> takes -pause, not x"},
    };
    for (const auto& [words, problem] : rows) {
        std::string line;
        for (auto w : words) (line += w) += ' ';
        Command got = parse(words);
        EXPECT_EQ(got.problem, problem) << line;
        // A problem does not imply that there is no operation. "-align -vp_in a.vp -vp_ot b.vp"
        // names an archive without a proper -vp_out, the shape that gives probe_vp in the first
        // table, and it still carries a problem text.
        EXPECT_TRUE(got.operation == Operation::none || got.operation == Operation::probe_vp) << line;
    }
    // Lines that must raise no problem; their operation is not checked here. -help puts up with
    // options and with the stray x, whereas "-help -view" above is a problem, its extra word
    // beginning with "-". The first element spells out its type because the loop cannot deduce one
    // from nested braces alone.
    for (std::vector<std::string_view> fine : {std::vector<std::string_view>{"-help", "-q", "-threads", "8", "x"},
                                               {"-list", "-vp", "a", "-q"},
                                               {"-view", "-fol_in", "d", "-recurse"}})
        EXPECT_EQ(parse(fine).problem, "") << fine[0];
}

// A first word that does not begin with "-" makes the bare form, every word of it a path, whatever it looks like.
TEST(CommandLine, PathsAloneMakeTheBareForm) {
    // Words such as view, threads and 4 are paths here because they lack the "-", and so 4 is not
    // read as a count. Backslashes, spaces and capitals must come through unchanged, and the
    // inputs must equal the words in number and order. A later word that does begin with "-" makes
    // the line a problem, as the table above shows.
    const std::vector<std::vector<std::string_view>> lines = {
        {"ship.pof"},
        {"mod", "ships.vp", "data/fighter.POF"},
        {"C:\\mods\\my mod"},
        {"view", "pof", "q"},
        {"mod", "threads", "4"},
        {""},
    };
    for (const auto& words : lines) {
        Command got = parse(words);
        EXPECT_EQ(got.operation, Operation::bare) << words[0];
        EXPECT_EQ(got.inputs, words) << words[0];
        EXPECT_EQ(got.problem, "") << words[0];
    }
}

// Option words may follow a form's words in any order; they never make a form of their own, and the words a form
// uses are never taken for options.
TEST(CommandLine, OptionWordsAfterTheForm) {
    struct Case {
        std::vector<std::string_view> words;
        Operation operation;
        bool pause;
        // In the order recurse, quiet, threads. A count of 0 means that no -threads was given; it
        // cannot be mistaken for a request, since "-threads 0" is refused.
        Options options;
    };
    // "-view -fol_in d -q -pause -recurse" loses its two options and leaves four words with -pause
    // last, so it pauses; "-view -fol_in d -pause x -q" leaves five, so it does not. In "-align
    // -fol_in -q -fol_out -recurse" position decides: -q and -recurse stand where the folders
    // belong, and the options keep their defaults. A count that is out of range or no number
    // refuses even a form that is otherwise complete.
    const Case cases[] = {
        {{"-view", "-fol_in", "d", "-pause", "-threads", "3"}, Operation::view_folder, true, {false, false, 3}},
        {{"-view", "-fol_in", "d", "-q", "-pause", "-recurse"}, Operation::view_folder, true, {true, true, 0}},
        {{"-view", "-fol_in", "d", "-threads", "2"}, Operation::view_folder, false, {false, false, 2}},
        {{"-view", "-fol_in", "d", "-pause", "x", "-q"}, Operation::view_folder, false, {false, true, 0}},
        {{"-view", "-fol_in", "d", "x", "-q"}, Operation::none, false, {false, true, 0}},
        {{"-view", "-vp_in", "a.vp", "-q"}, Operation::view_vp, false, {false, true, 0}},
        {{"-align", "-fol_in", "a", "-fol_out", "b", "-recurse", "-threads", "16"},
         Operation::align_folder,
         false,
         {true, false, 16}},
        {{"-align", "-fol_in", "-q", "-fol_out", "-recurse"}, Operation::align_folder, false, {}},
        {{"-view", "-pof", "-q"}, Operation::view_file, false, {}},
        {{"-align", "-vp_in", "a", "-threads"}, Operation::probe_vp, false, {}},  // inside the form's five words
        {{"-align", "-vp_in", "a", "-vp_out", "b", "-threads", "0"}, Operation::none, false, {}},
        {{"-align", "-vp_in", "a", "-vp_out", "b", "-threads", "x"}, Operation::none, false, {}},
        {{"-align", "-vp_in", "a", "-vp_out", "b", "-threads", "4097"}, Operation::none, false, {}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (auto w : c.words) (line += w) += ' ';
        Command got = parse(c.words);
        EXPECT_EQ(got.operation, c.operation) << line;
        // For a refused line only the operation is compared. The pause and options written in such
        // a row are not checked, so they say nothing about what the parser leaves there.
        if (got.operation == Operation::none) continue;
        EXPECT_EQ(got.pause, c.pause) << line;
        EXPECT_EQ(got.options.recurse, c.options.recurse) << line;
        EXPECT_EQ(got.options.quiet, c.options.quiet) << line;
        EXPECT_EQ(got.options.threads, c.options.threads) << line;
    }
}
