#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/status_line.hpp"

namespace bf {

namespace {

// One write for the whole line, so that no other write to the terminal lands inside it.
void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t done = write(STDERR_FILENO, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

}  // namespace

bool status_line_wanted() {
    if (isatty(STDERR_FILENO) == 0) return false;
    if (isatty(STDOUT_FILENO) == 0) return true;
    struct stat out {};
    struct stat error {};
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &error) != 0) return false;
    return out.st_rdev != error.st_rdev;
}

// Carriage return, the text, and "erase to the end of the line" for what a longer line before left.
void draw_status_line(std::string_view text) {
    std::string line = "\r";
    line += text;
    line += "\x1b[K";
    write_all(line);
}

void erase_status_line() { write_all("\r\x1b[K"); }

}  // namespace bf
