/*
 * Runs the tool as a child process and reports how it ended and what it wrote. Outside Windows,
 * run_tool prepares arguments, environment and the user lookup before the fork; the child
 * redirects its streams to files, applies the requested faults and execs, while the parent waits,
 * kills on request or gives up at a deadline. The files are read and the summary lines split off
 * once the child has been reaped. The remaining functions handle temporary folders, whole files
 * and the corpus folder.
 */
#include "support/run_tool.hpp"

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bft {

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
    // A file that cannot be opened reads as an empty string; binary mode keeps line ends as they
    // were written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();  // in one block: an iterator walk takes seconds on large models in a debug build
    return std::move(bytes).str();
}

}  // namespace

#if !defined(_WIN32)  // the Windows run_tool is in run_tool_windows.cpp

namespace {

// In the child, before exec: the file-size limit and what a write past it does. No core file is dumped.
void apply_faults(const ToolFaults& faults) {
    // A limit of 0 means none, and the core limit and signal handling then stay as inherited.
    if (faults.file_size_limit == 0) return;
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // With the signal ignored, a write past the limit fails with an error the tool can handle
    // instead of ending it.
    if (!faults.killed_at_limit) std::signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across exec
    rlimit size{faults.file_size_limit, faults.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(127);
}

// The user nobody, looked up before the fork: the child of a threaded process may only make plain system calls.
const passwd* nobody() {
    // Looked up once and kept: the entry lies in the C library's own storage, which a later lookup
    // may overwrite.
    static const passwd* user = getpwnam("nobody");
    return user;
}

// In the child: gives up root for the user nobody, with no supplementary groups.
void drop_root(const ToolFaults& faults, const passwd* user) {
    if (!faults.unprivileged || geteuid() != 0) return;
    // The user goes last, because after setuid the child no longer has the right to change its
    // groups.
    if (!user || setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0) _exit(127);
}

// The test's environment without SOURCE_DATE_EPOCH and the names `faults` sets, then those it sets.
std::vector<std::string> tool_environment(const ToolFaults& faults) {
    auto name_of = [](std::string_view variable) { return variable.substr(0, variable.find('=')); };
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        std::string_view name = name_of(*v);
        // SOURCE_DATE_EPOCH is dropped from the inherited variables in any case, so the tool sees
        // it only when `faults` sets it.
        bool replaced = name == "SOURCE_DATE_EPOCH";
        for (const std::string& set : faults.environment) replaced = replaced || name_of(set) == name;
        if (!replaced) variables.emplace_back(*v);
    }
    variables.insert(variables.end(), faults.environment.begin(), faults.environment.end());
    return variables;
}

}  // namespace

// True when the tool can run without root: the tests already do, or there is a user to drop to.
bool runs_unprivileged() { return geteuid() != 0 || nobody() != nullptr; }

ToolRun run_tool(const std::vector<std::string>& args, const std::string& input, const fs::path& cwd,
                 const ToolFaults& faults) {
    TempDir io;
    fs::path in_path = io / "stdin", out_path = io / "stdout", err_path = io / "stderr";
    write_file(in_path, to_bytes(input));
    std::vector<char*> argv;
    std::string exe = BRICKFITTER_EXE;
    argv.push_back(exe.data());
    // argv takes writable pointers, so the arguments are copied; `copies` must not change size
    // after this, or the pointers would dangle.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = tool_environment(faults);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    const passwd* user = faults.unprivileged ? nobody() : nullptr;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // The files are opened before the change of folder and user, so a relative stdout_file is
        // taken from the test's own folder and the lesser user needs no access to the temporary
        // one.
        int in_fd = open(in_path.c_str(), O_RDONLY);
        const fs::path& out_file = faults.stdout_file.empty() ? out_path : faults.stdout_file;
        int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        apply_faults(faults);
        drop_root(faults, user);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when exec fails; _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    if (faults.kill_after_us >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(faults.kill_after_us));
        kill(pid, faults.kill_signal);  // harmless when the tool has already ended: it is not reaped before waitpid
    }
    int wstatus = 0;
    bool reaped = false;
    // Polls until the tool ends by itself or the condition holds. After a kill `reaped` is still
    // false, so the waits below collect the status.
    while (faults.kill_when && !reaped) {
        reaped = waitpid(pid, &wstatus, WNOHANG) == pid;
        if (!reaped && faults.kill_when()) {
            kill(pid, faults.kill_signal);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    bool hung = false;
    if (!reaped && faults.give_up_after_ms > 0) {
        const auto deadline = started + std::chrono::milliseconds(faults.give_up_after_ms);
        // The tool is polled before the clock is read, so one that has already ended is reaped
        // even when the deadline has passed.
        while (!(reaped = waitpid(pid, &wstatus, WNOHANG) == pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!reaped) {
            hung = true;
            kill(pid, SIGKILL);
        }
    }
    // Skipped once the child is reaped, since a process can be waited for only once.
    if (!reaped) waitpid(pid, &wstatus, 0);
    ToolRun run;
    run.hung = hung;
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    // Exactly one of the two tells the ending: exit code 2 gives status 2 and signal 0, a SIGKILL
    // gives status -1 and signal 9.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    split_summary(run);
    return run;
}

#endif

void split_summary(ToolRun& run) {
    static const std::regex summary_line(
        R"(\d+ models( in \d+ files and \d+ archives)?: .*\(\d+\.\d\d s\)|\d+ entr(y holds|ies hold) ".pof" in another .*)");
    std::string rest;
    for (std::size_t at = 0; at < run.err.size();) {
        std::size_t end = run.err.find('\n', at);
        // Each line keeps its line end, and a last line without one runs to the end: "a\nb" is
        // taken as "a\n" and then "b".
        end = end == std::string::npos ? run.err.size() : end + 1;
        std::string line = run.err.substr(at, end - at);
        // The pattern has to match the whole line, so the line end is cut off for the comparison
        // only.
        std::string bare = line.substr(0, line.find('\n'));
        (std::regex_match(bare, summary_line) ? run.summary : rest) += line;
        at = end;
    }
    run.err = std::move(rest);
}

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("bft-" + std::to_string(rd()) + std::to_string(getpid()));
        // False means that the name is taken, and another is tried: an existing folder is never
        // adopted, because the destructor deletes everything in it.
        if (fs::create_directory(candidate)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Gives the owner full rights back in case a test took them from the folder, as removing its
    // entries needs them. Errors go to `ec`, so the destructor does not throw on them.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const fs::path& path) {
    std::string s = slurp(path);
    return Bytes(s.begin(), s.end());
}

fs::path corpus_dir() {
    const char* env = std::getenv("BRICKFITTER_CORPUS");
    // A non-empty variable wins over the built-in path, even when it names no folder; there is no
    // second try.
    fs::path dir = env && *env ? fs::path(env) : fs::path(BRICKFITTER_CORPUS);
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
    // CI sets this when the corpus is there: a test that cannot find it then fails instead of skipping.
    const char* required = std::getenv("BRICKFITTER_REQUIRE_CORPUS");
    if (required && *required) {
        std::fprintf(stderr, "the corpus is required but %s is no folder\n", dir.string().c_str());
        // Ends the whole test process, not just the test that asked.
        std::abort();
    }
    return fs::path();
}

}  // namespace bft
