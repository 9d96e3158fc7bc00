// Text that comes from outside the tool (chunk IDs, a model's strings and PINF text, names in an archive, on disk
// and on the command line) reaches a terminal with its control bytes shown as \xHH, and a file byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"
#if !defined(_WIN32)
#include "support/terminal_session.hpp"
#endif
#include "builders/vp_builder.hpp"

using namespace std::chrono_literals;
using bft::Model;
using bft::Payload;

#if !defined(_WIN32)
namespace {

// A model whose chunk ID, texture name and PINF text hold escape sequences.
bft::Bytes hostile_model() {
    return Model(2118)
        .chunk("\x1b[2J", Payload().zeros(4))
        .chunk("TXTR", Payload().i32(1).str("\x1b]0;owned\x07"))
        .chunk("PINF", Payload().text("made\x1b[31m, \x9b[32m, \xc2\x9b[33m, caf\xc3\xa9"))
        .image();
}

// The output less the screen clears the tool itself sends.
std::string without_clears(std::string text) {
    const std::string clear = "\x1b[2J\x1b[H";
    for (std::size_t at = text.find(clear); at != std::string::npos; at = text.find(clear, at))
        text.erase(at, clear.size());
    return text;
}

bool holds_control_bytes(const std::string& text) {
    for (char c : text)
        if ((c >= 0 && c < 32 && c != '\n' && c != '\t' && c != '\r') || c == 127 || c == '\x9b') return true;
    return false;
}

}  // namespace
#endif

TEST(OutsideText, EscapedOnATerminalAndByteForByteWhenRedirected) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX pseudo-terminal, and file names with control characters";
#else
    bft::TempDir dir;
    const std::string folder = (dir / "in\x1b[7m").string();
    std::filesystem::create_directory(folder);
    bft::write_file(std::filesystem::path(folder) / "s\x1b[1m.pof", hostile_model());
    bft::write_file(dir / "a.vp", bft::Vp().member("m\x1b[5m.pof", hostile_model(), 1).image());
    const std::string vp = (dir / "a.vp").string();
    std::filesystem::create_directory(dir / "out");

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> on_terminal;  // pieces of the output on a terminal...
        std::vector<std::string> redirected;   // ...and the same pieces, raw, in a file
    };
    const Case cases[] = {
        {{"-view", "-fol_in", folder},
         {"in\\x1b[7m/s\\x1b[1m.pof", "|\\x1b[2J | 4|->8 ", "NAME : \\x1b]0;owned\\x07 ",
          "made\\x1b[31m, \\x9b[32m, \\xc2\\x9b[33m, caf\xc3\xa9 \r\n", "FILE s\\x1b[1m.pof is "},
         {"in\x1b[7m/s\x1b[1m.pof", "|\x1b[2J | 4|->8 ", "NAME : \x1b]0;owned\x07 ",
          "made\x1b[31m, \x9b[32m, \xc2\x9b[33m, caf\xc3\xa9 \n", "FILE s\x1b[1m.pof is "}},
        {{"-align", "-fol_in", folder, "-fol_out", (dir / "out").string()},
         {"IN: " + dir.path.string() + "/in\\x1b[7m/s\\x1b[1m.pof"},
         {"IN: " + folder + "/s\x1b[1m.pof"}},
        {{"-list", "-vp", vp}, {"Name: m\\x1b[5m.pof |"}, {"Name: m\x1b[5m.pof |"}},
        {{"-view", "-vp_in", vp},
         {"NAME: m\\x1b[5m.pof\r\n", "|\\x1b[2J | 4|"},
         {"NAME: m\x1b[5m.pof\n", "|\x1b[2J | 4|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        bft::TerminalSession tty(c.args);
        tty.finish(20s);
        std::string shown = without_clears(tty.output);
        EXPECT_FALSE(holds_control_bytes(shown)) << shown;
        for (const auto& text : c.on_terminal) EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;

        auto run = bft::run_tool(c.args);
        for (const auto& text : c.redirected) EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
#endif
}
