/*
 * Turns a run's counts into one line of text and keeps it on the terminal from a thread of its
 * own. The run adds to the counts under the lock; the drawing thread wakes about every 100 ms and
 * redraws from them. Hide and show bracket other output and hold that same lock from one to the
 * other, so no redraw falls between them.
 */
#include "run/progress.hpp"

#include <cmath>

#include "platform/status_line.hpp"
#include "run/text_sink.hpp"

namespace bf {

namespace {

struct ByteUnit {
    double size;
    const char* name;
};

ByteUnit unit_for(std::uint64_t total) {
    if (total >= 1'000'000'000) return {1e9, "GB"};
    if (total >= 1'000'000) return {1e6, "MB"};
    if (total >= 1'000) return {1e3, "KB"};
    return {1, "B"};
}

std::string in_unit(std::uint64_t bytes, ByteUnit unit) {
    if (unit.size == 1) return std::to_string(bytes);
    return fixed_text(static_cast<double>(bytes) / unit.size, 1).text;
}

std::string rate_text(double bytes_per_second) {
    double megabytes = bytes_per_second / 1e6;
    return std::string(fixed_text(megabytes, megabytes < 10 ? 1 : 0).text) + " MB/s";
}

// Rounds up at each step: 99.2 seconds becomes 100, which is past the range for seconds and reads
// as 2 min.
std::string time_left_text(double seconds) {
    auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
    if (whole < 100) return std::to_string(whole) + " s left";
    if (whole < 100 * 60) return std::to_string((whole + 59) / 60) + " min left";
    return std::to_string((whole + 3599) / 3600) + " h left";
}

}  // namespace

std::string progress_text(const ProgressCounts& counts, double seconds) {
    ByteUnit unit = unit_for(counts.bytes_total);
    std::string text = "brickfitter: " + std::to_string(counts.models_done) + "/" +
                       std::to_string(counts.models_total) + " models, " + in_unit(counts.bytes_done, unit) + "/" +
                       in_unit(counts.bytes_total, unit) + " " + unit.name;
    if (counts.bytes_done == 0 || seconds <= 0) return text;
    double rate = static_cast<double>(counts.bytes_done) / seconds;
    // Bytes done may pass the total, where the unsigned subtraction would wrap; nothing is left
    // then.
    std::uint64_t left = counts.bytes_total > counts.bytes_done ? counts.bytes_total - counts.bytes_done : 0;
    return text + ", " + rate_text(rate) + ", " + time_left_text(static_cast<double>(left) / rate);
}

ProgressLine::ProgressLine(TextSink& sink, bool allowed) : sink_(&sink) {
    // Returning here starts no thread, so `shown` stays false and the counts are kept without
    // being drawn.
    if (!allowed || sink.progress || sink.error_stream != stderr || !status_line_wanted()) return;
    sink.progress = this;
    drawer_ = std::thread([this] {
        std::unique_lock hold(lock_);
        while (!finished_) {
            wake_.wait_for(hold, std::chrono::milliseconds(100), [this] { return finished_; });
            draw_in_turn();
        }
    });
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::add_totals(std::uint64_t models, std::uint64_t bytes) {
    std::lock_guard hold(lock_);
    counts_.models_total += models;
    counts_.bytes_total += bytes;
}

void ProgressLine::advance(std::uint64_t models, std::uint64_t bytes) {
    std::lock_guard hold(lock_);
    counts_.models_done += models;
    counts_.bytes_done += bytes;
}

void ProgressLine::finish() {
    {
        std::lock_guard hold(lock_);
        // The destructor calls this again after an explicit finish; the second call ends here.
        if (finished_) return;
        finished_ = true;
        if (drawn_) erase_status_line();
        drawn_ = false;
        if (sink_->progress == this) sink_->progress = nullptr;
    }
    // The join comes after the lock is released, since the drawing thread must retake it to leave
    // its wait.
    wake_.notify_one();
    if (drawer_.joinable()) drawer_.join();
}

// The caller holds the lock.
void ProgressLine::draw_in_turn() {
    if (finished_) return;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    if (elapsed.count() < 1.0) return;
    draw_status_line(progress_text(counts_, elapsed.count()));
    drawn_ = true;
}

// Returns with the lock held: the same thread must call `show` next, and `advance` in between
// would deadlock.
void ProgressLine::hide() {
    lock_.lock();
    if (drawn_) erase_status_line();
}

void ProgressLine::show() {
    if (drawn_) draw_in_turn();
    lock_.unlock();
}

}  // namespace bf
