#include <gtest/gtest.h>

#include <string>

#include "run/progress.hpp"
#include "run/text_sink.hpp"

namespace bf {
namespace {

TEST(Progress, TheLineSaysWhatIsDoneHowFastAndHowLongIsLeft) {
    struct Case {
        ProgressCounts counts;
        double seconds;
        std::string text;
    };
    const Case cases[] = {
        {{1234, 2400, 900'000'000, 1'800'000'000},
         1.06,
         "brickfitter: 1234/2400 models, 0.9/1.8 GB, 849 MB/s, 2 s left"},
        {{0, 3, 0, 5'000'000}, 1.5, "brickfitter: 0/3 models, 0.0/5.0 MB"},  // nothing done yet: no rate
        {{1, 2, 400, 800}, 2.0, "brickfitter: 1/2 models, 400/800 B, 0.0 MB/s, 2 s left"},
        {{5, 10, 3'000, 6'000'000'000}, 1.0, "brickfitter: 5/10 models, 0.0/6.0 GB, 0.0 MB/s, 556 h left"},
        {{9, 10, 90'000'000, 100'000'000}, 30.0, "brickfitter: 9/10 models, 90.0/100.0 MB, 3.0 MB/s, 4 s left"},
        {{1, 10, 10'000'000, 200'000'000}, 10.0, "brickfitter: 1/10 models, 10.0/200.0 MB, 1.0 MB/s, 4 min left"},
        {{10, 10, 2'000, 2'000}, 1.0, "brickfitter: 10/10 models, 2.0/2.0 KB, 0.0 MB/s, 0 s left"},
    };
    for (const Case& c : cases) EXPECT_EQ(progress_text(c.counts, c.seconds), c.text);
}

// A sink with no terminal behind its standard error never gets a line, and its lines for standard error go out as
// they would without one.
TEST(Progress, NoLineWithoutATerminal) {
    TextSink sink;
    {
        ProgressLine progress(sink, true);
        EXPECT_FALSE(progress.shown());
        EXPECT_EQ(sink.progress, nullptr);
        progress.add_totals(10, 100);
        progress.advance(1, 10);
        sink_error_line(sink, "brickfitter: a.pof: No such file or directory\n");
    }
    EXPECT_EQ(sink.errors, "brickfitter: a.pof: No such file or directory\n");
}

}  // namespace
}  // namespace bf
