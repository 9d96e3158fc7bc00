// Windows only: the tool run as run_tool runs it, but stopped with Ctrl-Break, as a console's Ctrl-C stops it.
#pragma once

#include <functional>
#include <optional>

#include "support/run_tool.hpp"

namespace bft {

// Polls `when` about every millisecond while the tool runs, and sends the tool's process group Ctrl-Break as
// soon as it returns true. The status is what the tool's console handlers leave. Nothing when the event could
// not be sent (Wine with no console on a terminal sends none).
std::optional<ToolRun> run_tool_interrupted(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                            const std::function<bool()>& when);

}  // namespace bft
