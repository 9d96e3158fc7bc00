// The command grammar: which operation a command line asks for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bf {

enum class Operation {
    none,          // the words match no form
    help,          // -help, --help
    version,       // -version, --version
    view_file,     // -view -pof FILE
    view_folder,   // -view -fol_in FOLDER [-pause]
    view_vp,       // -view -vp_in ARCHIVE [-pause]
    align_folder,  // -align -fol_in FOLDER -fol_out FOLDER2
    align_file,    // -align -fil_in FILE -fil_out FILE2
    align_vp,      // -align -vp_in ARCHIVE -vp_out ARCHIVE2
    list_vp,       // -list -vp ARCHIVE
    probe_vp,      // an incomplete VP form: the archive is still opened and a failure to open it reported
    check_files,   // -check -pof FILE [FILE ...]
    check_folder,  // -check -fol_in FOLDER
    check_vp,      // -check -vp_in ARCHIVE
    check_mod,     // -check -mod FOLDER
    align_mod,     // -align -mod FOLDER
    bare,          // PATH [PATH ...]: a first word that does not begin with "-"; a mod's folders, models and archives
};

// The option words that may follow a form's words, in any order. They are never words of a form, so they do not
// change which form the other words make.
struct Options {
    bool recurse = false;  // -recurse: walk subfolders
    bool quiet = false;    // -q: no summary
    unsigned threads = 0;  // -threads N; 0: one worker per processor the process may use
    bool json = false;     // -json: standard output is one JSON object per model and a summary, nothing else
    // Not a word: the time stamped on the archive members the run aligns, taken once before anything is read by
    // the forms that stamp them (member_stamp.hpp).
    std::uint32_t member_stamp = 0;
};

struct Command {
    Operation operation = Operation::none;
    std::string_view input;
    std::string_view output;
    bool pause = false;
    std::vector<std::string_view>
        inputs;  // the check, mod and bare forms: every file, folder or archive named, in order
    Options options;
    std::string problem;  // none, probe_vp: what is wrong with the line, in a few words
};

// `words` are the command words after the program name. Option words are compared exactly. A form's own words
// are taken by their places, whatever they hold; after them come option words, in any order, and words that do
// not begin with "-": further inputs of a check form, the fifth word that turns a pausing form's pause off, or
// words that change nothing. A line whose first word does not begin with "-" is the bare form: every word is a
// path, and a later word that begins with "-" is a problem. A line that matches no form, or a form with a word it
// cannot take, is Operation::none (probe_vp for an archive form whose archive is named) with the problem said.
Command parse_command_line(std::span<const std::string_view> words);

// The short usage text: every command form with its meaning.
extern const char usage_text[];

}  // namespace bf
