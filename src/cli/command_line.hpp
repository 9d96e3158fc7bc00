// The command grammar: which operation a command line asks for.
#pragma once

#include <span>
#include <string_view>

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
};

struct Command {
    Operation operation = Operation::none;
    std::string_view input;
    std::string_view output;
    bool pause = false;
};

// `words` are the command words after the program name. Option words are compared exactly.
Command parse_command_line(std::span<const std::string_view> words);

// The short usage text: every command form with its meaning.
extern const char usage_text[];

}  // namespace bf
