// The progress of a long run, on a line at the foot of standard error's terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace bf {

struct TextSink;

// What a run has done of all it has to do.
struct ProgressCounts {
    std::uint64_t models_done = 0, models_total = 0;
    std::uint64_t bytes_done = 0, bytes_total = 0;
};

// "brickfitter: 1234/2400 models, 0.9/1.8 GB, 850 MB/s, 1 s left", after `seconds` of the run. Bytes in the unit
// of their total (B, KB, MB, GB: powers of 1000, as file managers count them); throughput and time left once any
// bytes are done.
std::string progress_text(const ProgressCounts& counts, double seconds);

// Draws the progress of a run at most ten times a second, from a thread of its own, once the run has lasted a
// second, while the run commits what it has done (`advance`). Every line the sink writes to standard error erases
// it first and draws it again after, and the end of the run erases it for good, before the summary. Nothing is
// drawn unless the sink writes to standard error, the terminal wants it (`status_line_wanted`) and the caller
// allows it (not with `-q`, not when the run waits for keys).
class ProgressLine {
public:
    ProgressLine(TextSink& sink, bool allowed);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();

    // Whether the line is shown: only then are the run's totals worth taking.
    bool shown() const { return drawer_.joinable(); }
    // More to do: the run's models and bytes, all at once or as they are found (the members of an archive).
    void add_totals(std::uint64_t models, std::uint64_t bytes);
    void advance(std::uint64_t models, std::uint64_t bytes);
    // Erases the line for good; it is drawn no more.
    void finish();

    // For the sink: a line for standard error is written between `hide` and `show`.
    void hide();
    void show();

private:
    void draw_in_turn();

    TextSink* sink_;
    ProgressCounts counts_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex lock_;
    std::condition_variable wake_;
    bool drawn_ = false;
    bool finished_ = false;  // the line is erased for good and its thread told to end
    std::thread drawer_;
};

}  // namespace bf
