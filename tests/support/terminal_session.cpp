/*
 * Starts the tool in a child process on a pseudo-terminal and drives it from the master end.
 * Whatever the tool prints is collected in `output`, but only while read_until, read_for or finish
 * runs, so a test has to call one of them before looking there. finish reaps the child and clears
 * `pid`, which tells the destructor that nothing is left to kill.
 */
#include "support/terminal_session.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace bft {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit. Less than a whole millisecond
// left counts as 0.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Matches do not overlap: "aa" is found once in "aaa". `part` must not be empty, as the search
// advances by its length.
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Reads what is ready within `wait_ms`; false when nothing came.
bool read_some(int fd, std::string& output, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0 || !(p.revents & POLLIN)) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

TerminalSession::TerminalSession(const std::vector<std::string>& args, int stdout_fd) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    std::vector<std::string> copies(args);
    copies.insert(copies.begin(), BRICKFITTER_EXE);
    // Points into `copies`, which must stay unchanged until execv. Both are built before the fork,
    // so the child allocates nothing.
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        // A session of its own with the terminal as its controlling terminal, so Ctrl-C reaches it.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(stdout_fd >= 0 ? stdout_fd : slave, 1);
        dup2(slave, 2);
        close(master);
        close(slave);
        if (stdout_fd > 2) close(stdout_fd);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test.
        _exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork failed");
}

TerminalSession::~TerminalSession() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    close(slave);
}

bool TerminalSession::read_until(std::string_view text, std::size_t times, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (count_of(output, text) < times) {
        if (remaining_ms(deadline) == 0) return false;
        read_some(master, output, remaining_ms(deadline));
    }
    return true;
}

void TerminalSession::read_for(std::chrono::milliseconds span) {
    auto deadline = Clock::now() + span;
    while (remaining_ms(deadline) > 0) read_some(master, output, remaining_ms(deadline));
}

bool TerminalSession::wait_for_key_mode(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // Either flag still set keeps the wait going.
    while ((settings().c_lflag & (ECHO | ICANON)) != 0) {
        if (remaining_ms(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void TerminalSession::type(std::string_view keys) {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("cannot type into the terminal");
}

termios TerminalSession::settings() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
}

int TerminalSession::finish(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (remaining_ms(deadline) == 0) return -1;
        // Reading while waiting lets a tool blocked on a full terminal buffer go on and end.
        read_some(master, output, 10);
    }
    pid = -1;
    // The test's own open slave end keeps the master from reporting an end of file, so 50 ms of
    // silence ends the output instead.
    while (read_some(master, output, 50)) {
    }
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    // SIGINT, signal 2, gives 130, as in a shell.
    return WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : -1;
}

}  // namespace bft
