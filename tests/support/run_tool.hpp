// Runs the built executable and captures what it prints; temporary folders for end-to-end tests.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "builders/pof_builder.hpp"

namespace bft {

struct ToolRun {
    std::string out;      // standard output, byte for byte
    std::string err;      // standard error, but for the summary lines of a batch
    std::string summary;  // the summary lines of a batch ("<n> models: ...", and the letter-case hint)
    int status = -1;      // exit status, or -1 when the process did not exit normally
    int signal = 0;       // the signal that ended the process, or 0
    bool hung = false;    // it outlived ToolFaults::give_up_after_ms and was killed
};

// Faults forced on the tool's process.
struct ToolFaults {
    // A limit on the size of every file the tool writes (standard output included), 0 for none. A write past
    // it fails with EFBIG, as on a full disk...
    std::uint64_t file_size_limit = 0;
    // ...or, when set, kills the process with SIGXFSZ in the middle of that write.
    bool killed_at_limit = false;
    // Kill the process with `kill_signal` this many microseconds after it started; negative for never.
    long kill_after_us = -1;
    // When set, polled about every 100 microseconds while the process runs: kill it with `kill_signal` as soon as
    // this returns true.
    std::function<bool()> kill_when = nullptr;
#if defined(_WIN32)
    int kill_signal = 0;  // no signals to send there: these faults are forced on POSIX systems only
#else
    int kill_signal = SIGKILL;
#endif
    // When positive, a process still running this many milliseconds after it started is killed with SIGKILL and
    // the run marked `hung`, so that a test names the run that hung rather than the whole suite timing out.
    long give_up_after_ms = 0;
    // Standard output goes to this file instead of being captured (/dev/full, say), when not empty.
    std::filesystem::path stdout_file = {};
    // When the tests run as root, the tool runs as the user nobody, for whom permission bits hold.
    bool unprivileged = false;
    // Variables of the tool's environment, "NAME=value", over the test's own. The test's SOURCE_DATE_EPOCH is
    // never passed on: a test sets the stamp it means.
    std::vector<std::string> environment = {};
};

// Whether a tool run with `unprivileged` is held to permission bits: the tests do not run as root, or the user
// nobody exists to run it as.
bool runs_unprivileged();

// Moves the summary lines of a batch out of `run.err` into `run.summary`.
void split_summary(ToolRun& run);

// Runs the tool with `args`, feeding `input` on standard input, in the working folder `cwd` (when not empty).
ToolRun run_tool(const std::vector<std::string>& args, const std::string& input = "",
                 const std::filesystem::path& cwd = {}, const ToolFaults& faults = {});

// A fresh folder under the system's temporary folder, removed with everything in it at the end of its scope.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(std::string_view name) const { return path / name; }

    std::filesystem::path path;
};

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Bytes read_file(const std::filesystem::path& path);

// The shared corpus of real models and archives, or an empty path when it is absent.
std::filesystem::path corpus_dir();

}  // namespace bft
