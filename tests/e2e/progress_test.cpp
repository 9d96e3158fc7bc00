// The progress line of a long run, watched through a pseudo-terminal on standard error while standard output goes
// to a pipe that is not read until the line has shown: the run lasts as long as the test makes it.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>

#include "builders/pof_builder.hpp"
#include "support/run_tool.hpp"
#if !defined(_WIN32)
#include "support/terminal_session.hpp"
#endif

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Models whose reports together fill a pipe many times over, so that the run waits on its standard output.
void write_long_folder(const fs::path& folder, int models) {
    fs::create_directories(folder);
    bft::Model model(2200);
    for (int c = 0; c < 40; ++c) model.chunk("TXTR", bft::Payload().zeros(7));
    bft::Bytes image = model.image();
    for (int i = 0; i < models; ++i) bft::write_file(folder / ("m" + std::to_string(i) + ".pof"), image);
}

#if !defined(_WIN32)
// Everything left in the pipe, until the tool closes it.
void drain(int fd) {
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}
#endif

}  // namespace

TEST(Progress, ALineOnTheTerminalWhileTheRunLastsErasedBeforeTheSummary) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#else
    bft::TempDir dir;
    write_long_folder(dir / "in", 300);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    bft::TerminalSession tty({"-view", "-fol_in", (dir / "in").string()}, out[1]);
    close(out[1]);
    ASSERT_TRUE(tty.read_until(" models, ", 1, 20s)) << tty.output;  // drawn once the run passed a second
    std::string line = tty.output.substr(tty.output.rfind('\r'));
    EXPECT_TRUE(line.starts_with("\rbrickfitter: ")) << line;
    EXPECT_NE(line.find("/300 models, "), std::string::npos) << line;
    drain(out[0]);
    close(out[0]);
    EXPECT_EQ(tty.finish(20s), 0);
    // Erased for good before the summary, which stands on a line of its own.
    std::size_t summary = tty.output.find("300 models: 0 aligned, 300 unaligned");
    ASSERT_NE(summary, std::string::npos) << tty.output;
    EXPECT_TRUE(tty.output.substr(0, summary).ends_with("\r\x1b[K")) << tty.output;
#endif
}

// No line with -q, nor when standard output writes to the same terminal, however long the run.
TEST(Progress, NoLineWhenQuietOrWhenTheReportGoesToTheSameTerminal) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#else
    bft::TempDir dir;
    write_long_folder(dir / "in", 300);
    {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        bft::TerminalSession tty({"-view", "-fol_in", (dir / "in").string(), "-q"}, out[1]);
        close(out[1]);
        tty.read_for(1500ms);
        drain(out[0]);
        close(out[0]);
        EXPECT_EQ(tty.finish(20s), 0);
        EXPECT_EQ(tty.output, "");
    }
    {
        bft::TerminalSession tty({"-view", "-fol_in", (dir / "in").string()});
        std::this_thread::sleep_for(1500ms);  // the terminal is not read: the run waits on it
        EXPECT_EQ(tty.finish(20s), 0);
        EXPECT_EQ(tty.output.find(" models, "), std::string::npos);
        EXPECT_NE(tty.output.find("300 models: 0 aligned, 300 unaligned"), std::string::npos);
    }
#endif
}
