// The bare form's course over fake steps and a fake console: what it prints, whether it asks, aligns and waits.
#include <gtest/gtest.h>

#include <deque>

#include "cli/bare_form.hpp"
#include "run/text_sink.hpp"

namespace {

// Steps that print a line each, as the -mod forms print theirs, and count their runs.
struct FakeMod {
    bf::ModPlan plan;
    int check_status = 1, align_status = 0;
    int checks = 0, aligns = 0;

    bf::ModSteps steps() {
        return {[this](bf::Roots roots, const bf::Options&, bf::TextSink& sink, bf::ModPlan& found) {
                    ++checks;
                    EXPECT_EQ(roots.size(), 2u);
                    sink_write(sink, "checked\n");
                    found = plan;
                    return check_status;
                },
                [this](bf::Roots roots, const bf::Options&, bf::TextSink& sink) {
                    ++aligns;
                    EXPECT_EQ(roots.size(), 2u);
                    sink_write(sink, "aligned\n");
                    return align_status;
                }};
    }
};

// A console whose user types `lines` in turn and then ends the input.
struct FakeConsole {
    std::deque<std::string> lines;
    int asked = 0, waited = 0;

    bf::BareConsole console(bool asks, bool waits) {
        return {asks,
                [this]() -> std::optional<std::string> {
                    ++asked;
                    if (lines.empty()) return std::nullopt;
                    std::string line = lines.front();
                    lines.pop_front();
                    return line;
                },
                waits, [this] { ++waited; }};
    }
};

const std::vector<std::string_view> roots = {"mod", "ships.vp"};
constexpr char question[] = "Align 12 models in 3 files and 2 archives? [y/N] ";

}  // namespace

TEST(BareForm, AlignsOnlyOnALineThatIsY) {
    struct Case {
        std::optional<std::string> line;  // none: the end of the input
        bool aligns;
    };
    const Case cases[] = {
        {"y", true},           {"Y", true},    {"  y\t", true}, {"y\r", true},  {"n", false},
        {"", false},           {"yes", false}, {"yy", false},   {"y n", false}, {"\xd1\x83", false},  // a Cyrillic u
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? "\"" + *c.line + "\"" : "end of input");
        FakeMod mod;
        mod.plan = {12, 3, 2};
        FakeConsole user;
        if (c.line) user.lines.push_back(*c.line);
        bf::TextSink sink;
        int status = bf::run_bare(roots, {}, sink, mod.steps(), user.console(true, false));
        EXPECT_EQ(user.asked, 1);
        EXPECT_EQ(mod.checks, 1);
        EXPECT_EQ(mod.aligns, c.aligns ? 1 : 0);
        EXPECT_EQ(status, c.aligns ? mod.align_status : mod.check_status);
        EXPECT_EQ(sink.text, std::string("checked\n") + question + (c.aligns ? "aligned\n" : c.line ? "" : "\n"));
        EXPECT_EQ(user.waited, 0);
    }
}

// Nothing that would change: said so, nothing asked, the check's status kept (a damaged model among them too).
TEST(BareForm, NothingToAlignAsksNothing) {
    for (int check_status : {0, 3}) {
        FakeMod mod;
        mod.check_status = check_status;
        FakeConsole user;
        user.lines = {"y"};
        bf::TextSink sink;
        EXPECT_EQ(bf::run_bare(roots, {}, sink, mod.steps(), user.console(true, false)), check_status);
        EXPECT_EQ(sink.text, "checked\nNothing to align.\n");
        EXPECT_EQ(user.asked, 0);
        EXPECT_EQ(mod.aligns, 0);
    }
}

// Input that is no terminal is never read: the run only checks and ends as the check ends.
TEST(BareForm, WithoutATerminalItOnlyChecks) {
    FakeMod mod;
    mod.plan = {12, 3, 2};
    FakeConsole user;
    user.lines = {"y"};
    bf::TextSink sink;
    EXPECT_EQ(bf::run_bare(roots, {}, sink, mod.steps(), user.console(false, false)), mod.check_status);
    EXPECT_EQ(sink.text, "checked\n");
    EXPECT_EQ(user.asked, 0);
    EXPECT_EQ(mod.aligns, 0);
}

// A run that waits (a drop, on Windows) ends with the prompt and one key, whatever it did before.
TEST(BareForm, ARunThatWaitsEndsWithAKeyPress) {
    struct Case {
        bf::ModPlan plan;
        bool asks;
        std::deque<std::string> lines;
        std::string text;
    };
    const Case cases[] = {
        {{12, 3, 2}, true, {"y"}, std::string("checked\n") + question + "aligned\n"},
        {{12, 3, 2}, true, {"n"}, std::string("checked\n") + question},
        {{12, 3, 2}, false, {}, "checked\n"},
        {{}, true, {}, "checked\nNothing to align.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeMod mod;
        mod.plan = c.plan;
        FakeConsole user;
        user.lines = c.lines;
        bf::TextSink sink;
        bf::run_bare(roots, {}, sink, mod.steps(), user.console(c.asks, true));
        EXPECT_EQ(sink.text, c.text + "Press any key to close...");
        EXPECT_EQ(user.waited, 1);
    }
}
