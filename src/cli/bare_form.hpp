// The bare form, `brickfitter PATH [PATH ...]`: the paths checked as a mod, the question, the alignment on a
// yes, and the end of a run started by a drop on the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/command_line.hpp"
#include "cli/drivers.hpp"

namespace bf {

struct TextSink;

using Roots = std::span<const std::string_view>;

// The two runs over the roots, as the -mod forms make them.
struct ModSteps {
    // Checks as -check -mod: prints its lines and its summary, fills the plan, returns the check's status.
    std::function<int(Roots, const Options&, TextSink&, ModPlan&)> check;
    // Aligns as -align -mod: prints its lines and its summary, returns its status.
    std::function<int(Roots, const Options&, TextSink&)> align;
};

// The console the run talks to the user through.
struct BareConsole {
    bool asks = false;                                   // standard input is a terminal or a console
    std::function<std::optional<std::string>()> answer;  // one line of it, none at its end
    bool waits = false;                                  // the run ends with a key press
    std::function<void()> wait_for_key;
};

// This process's console: the platform's answers to each of the above.
BareConsole process_console();

// Checks the paths; when something would change and the user can be asked, asks "Align <n> models in <f> files
// and <a> archives? [y/N] " and aligns only on a line that is "y" or "Y" (blanks around it aside). Else the run
// ends as the check ended. "Nothing to align." when nothing would change, without a question.
int run_bare(Roots paths, const Options& options, TextSink& sink, const ModSteps& steps,
             const BareConsole& console = process_console());

}  // namespace bf
