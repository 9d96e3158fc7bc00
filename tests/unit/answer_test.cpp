// Lines of standard input as the bare form reads its answer, from a pipe put in its place.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/answer.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
int make_pipe(int fds[2]) { return _pipe(fds, 4096, _O_BINARY); }
#else
int make_pipe(int fds[2]) { return pipe(fds); }
#define _write write
#define _close close
#define _dup dup
#define _dup2 dup2
#endif

// Standard input is a pipe that holds `bytes` and then ends, for the length of a scope.
struct PipedInput {
    explicit PipedInput(std::string_view bytes) {
        int fds[2];
        EXPECT_EQ(make_pipe(fds), 0);
        EXPECT_EQ(_write(fds[1], bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
        _close(fds[1]);
        saved = _dup(0);
        _dup2(fds[0], 0);
        _close(fds[0]);
    }
    ~PipedInput() {
        _dup2(saved, 0);
        _close(saved);
    }
    int saved;
};

}  // namespace

TEST(Answer, LinesOfStandardInputOneAtATime) {
    PipedInput input("y\n\n  Y \r\nlast");
    EXPECT_FALSE(bf::stdin_is_terminal());
    EXPECT_EQ(bf::read_input_line(), "y");
    EXPECT_EQ(bf::read_input_line(), "");
    EXPECT_EQ(bf::read_input_line(), "  Y \r");
    EXPECT_EQ(bf::read_input_line(), "last");  // no newline at the end: a line all the same
    EXPECT_EQ(bf::read_input_line(), std::nullopt);
}

TEST(Answer, AnEmptyInputGivesNoLine) {
    PipedInput input("");
    EXPECT_EQ(bf::read_input_line(), std::nullopt);
}
