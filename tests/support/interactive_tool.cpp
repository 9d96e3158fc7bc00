/*
 * Runs the tool as a child process behind two pipes and plays the part of its user. start_tool
 * fills a ToolSession that the other calls share: read_some appends whatever arrives to `out`,
 * read_until waits on the tail of that text, and stays_quiet polls without reading. finish comes
 * last, since it closes both pipe ends and collects the child.
 */
#include "support/interactive_tool.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace bft {

namespace {

// Reads what is available within `ms`; false at the end of the output or when nothing came.
bool read_some(ToolSession& s, int ms) {
    pollfd p{s.stdout_fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(s.stdout_fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    s.out.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

ToolSession start_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    int to_child[2], from_child[2];
    ToolSession s;
    if (pipe(to_child) != 0) return s;
    if (pipe(from_child) != 0) return s;
    std::vector<std::string> copies(args);
    std::string exe = BRICKFITTER_EXE;
    std::vector<char*> argv{exe.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        // If the child kept this write end, its standard input would not reach an end when finish
        // closes the parent's.
        close(to_child[1]);
        close(from_child[0]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(to_child[0]);
    // A write end left open in the parent would keep reads from seeing the end of the child's
    // output.
    close(from_child[1]);
    s.pid = pid;
    s.stdin_fd = to_child[1];
    s.stdout_fd = from_child[0];
    return s;
}

bool read_until(ToolSession& s, std::string_view text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Only the tail counts: a prompt that arrives with more text behind it does not match.
    while (!s.out.ends_with(text)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_some(s, static_cast<int>(left.count()))) return false;
    }
    return true;
}

bool stays_quiet(ToolSession& s, int ms) {
    pollfd p{s.stdout_fd, POLLIN, 0};
    return poll(&p, 1, ms) == 0;  // output or its end would wake the poll
}

void send_keys(ToolSession& s, std::string_view keys) {
    if (!keys.empty()) (void)!write(s.stdin_fd, keys.data(), keys.size());
}

int finish(ToolSession& s) {
    // The order matters: the end of input lets a waiting tool leave, and draining its output keeps
    // it from blocking on a full pipe before waitpid.
    close(s.stdin_fd);
    while (read_some(s, 10000)) {
    }
    close(s.stdout_fd);
    int wstatus = 0;
    waitpid(s.pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace bft
