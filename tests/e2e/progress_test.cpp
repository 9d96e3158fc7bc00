// The progress line of a long run, watched through a pseudo-terminal on standard error while standard output goes
// to a pipe that is not read until the line has shown: the run lasts as long as the test makes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "builders/pof_builder.hpp"
#include "support/run_tool.hpp"
#include "support/terminal_session.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Models whose reports together fill a pipe many times over, so that the run waits on its standard output.
std::string long_folder(const bft::TempDir& dir, int models) {
    fs::path folder = dir / "in";
    fs::create_directories(folder);
    bft::Model model(2200);
    for (int c = 0; c < 40; ++c) model.chunk("TXTR", bft::Payload().zeros(7));
    bft::Bytes image = model.image();
    for (int i = 0; i < models; ++i) bft::write_file(folder / ("m" + std::to_string(i) + ".pof"), image);
    return folder.string();
}

// The tool with its standard input and error on a terminal and its standard output into a pipe, read only once
// the test is done watching the terminal.
struct PipedSession {
    explicit PipedSession(const std::vector<std::string>& args) {
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        tty.emplace(args, out[1]);
        close(out[1]);
    }
    // Reads standard output to its end and waits for the tool.
    int finish() {
        char buffer[65536];
        while (read(out[0], buffer, sizeof buffer) > 0) {
        }
        close(out[0]);
        return tty->finish(20s);
    }

    int out[2] = {-1, -1};
    std::optional<bft::TerminalSession> tty;
};

constexpr std::string_view summary = "300 models: 0 aligned, 300 unaligned";

}  // namespace

// A pipe named as a model, in a subfolder walked after the 300 models, is refused with a reason on standard error
// while the line is shown: the reason is written where the line was, and the line drawn again after it.
TEST(Progress, ALineOnTheTerminalWhileTheRunLastsErasedAroundOtherLinesAndBeforeTheSummary) {
    bft::TempDir dir;
    std::string folder = long_folder(dir, 300);
    fs::create_directories(dir / "in" / "z");
    ASSERT_EQ(mkfifo((dir / "in" / "z" / "pipe.pof").c_str(), 0600), 0);
    PipedSession run({"-view", "-fol_in", folder, "-recurse"});
    bft::TerminalSession& tty = *run.tty;
    ASSERT_TRUE(tty.read_until(" models, ", 1, 20s)) << tty.output;  // drawn once the run passed a second
    std::string line = tty.output.substr(tty.output.rfind('\r'));
    EXPECT_TRUE(line.starts_with("\rbrickfitter: ")) << line;
    EXPECT_NE(line.find("/301 models, "), std::string::npos) << line;
    EXPECT_EQ(run.finish(), 1);  // the pipe cannot be read
    const std::string& out = tty.output;
    std::size_t reason = out.find("brickfitter: " + (dir / "in" / "z" / "pipe.pof").string() + ": ");
    ASSERT_NE(reason, std::string::npos) << out;
    EXPECT_TRUE(out.substr(0, reason).ends_with("\r\x1b[K")) << out;
    EXPECT_TRUE(out.substr(out.find('\n', reason) + 1).starts_with("\rbrickfitter: ")) << out;
    // Erased for good before the summary, which stands on a line of its own.
    std::size_t at = out.find("301 models: 0 aligned, 300 unaligned, 0 damaged, 1 unreadable");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_TRUE(out.substr(0, at).ends_with("\r\x1b[K")) << out;
}

// No line with -q, nor when standard output writes to the same terminal, however long the run.
TEST(Progress, NoLineWhenQuietOrWhenTheReportGoesToTheSameTerminal) {
    bft::TempDir dir;
    std::string folder = long_folder(dir, 300);
    {
        PipedSession run({"-view", "-fol_in", folder, "-q"});
        run.tty->read_for(1500ms);
        EXPECT_EQ(run.finish(), 0);
        EXPECT_EQ(run.tty->output, "");
    }
    {
        bft::TerminalSession tty({"-view", "-fol_in", folder});
        std::this_thread::sleep_for(1500ms);  // the terminal is not read: the run waits on it
        EXPECT_EQ(tty.finish(20s), 0);
        EXPECT_EQ(tty.output.find(" models, "), std::string::npos);
        EXPECT_NE(tty.output.find(summary), std::string::npos);
    }
}
