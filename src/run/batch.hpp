// Jobs worked on by several threads and handed on in order.
//
// Every job is worked on by whichever worker takes it, and its result is committed on the calling thread in job
// order, so what a batch prints and writes is the same whatever the timing and the number of workers. At most
// `window` jobs are taken and not yet committed at any time, which bounds the memory their results hold.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bf {

// The workers a batch uses: `asked`, or one per processor the process may run on when `asked` is 0.
unsigned batch_workers(unsigned asked);

// Jobs handed in one at a time by the calling thread, worked on by `workers` threads and committed on the calling
// thread in the order they were handed in. At most `window` jobs are handed in and not yet committed at any time,
// which bounds the memory they and their results hold. A commit that returns false stops the stream: no job is
// worked on after it and nothing more is committed. With one worker each job is worked on and committed on the
// calling thread as it is handed in.
//
// Commit is called as commit(Job&, Result&), so that the job's memory can be taken back for the next one.
//
// With `caller_works`, the calling thread, where it would wait for the oldest result, works on a job not yet started
// instead (committing nothing meanwhile): it is then one worker more, and is not left waiting on the processor it
// could use while the workers' threads take their turns on the others.
template <class Job, class Result>
class OrderedStream {
public:
    template <class Work>
    OrderedStream(unsigned workers, std::size_t window, Work work, bool caller_works = false);
    ~OrderedStream();
    OrderedStream(const OrderedStream&) = delete;
    OrderedStream& operator=(const OrderedStream&) = delete;

    // Hands in a job, committing first every result that is ready and, while the window is full, the oldest one as
    // soon as it is. False (and the job dropped) once the stream is stopped.
    template <class Commit>
    bool push(Job job, Commit&& commit);
    // Commits every job handed in. False when the stream is stopped.
    template <class Commit>
    bool flush(Commit&& commit);
    // Commits the oldest job handed in, waiting for it. False when none is left or the stream is stopped.
    template <class Commit>
    bool commit_next(Commit&& commit);

private:
    struct Slot {
        std::optional<Job> job;
        std::optional<Result> result;
    };
    template <class Commit>
    bool commit_oldest(std::unique_lock<std::mutex>& lock, Commit& commit);
    // Works on the oldest job not yet started, with the lock held before and after.
    void work_next(std::unique_lock<std::mutex>& lock);
    void serve();

    std::function<Result(Job&)> work_;
    bool caller_works_;
    std::mutex mutex_;
    std::condition_variable work_ready_, result_ready_;
    std::vector<Slot> slots_;
    std::size_t pushed_ = 0, started_ = 0, committed_ = 0;
    bool stopped_ = false, closing_ = false;
    std::vector<std::jthread> threads_;
};

// The window of a batch whose results hold little (their lines and at most one open output): wide enough that the
// workers go on past a model many times the size of its neighbours while it is worked on, where the default
// window would have them wait for its commit; within what a process may keep open.
std::size_t wide_window(unsigned workers);

// Runs work(i) for i = 0 .. count - 1 on `workers` threads (the calling thread alone when `workers` is 1, each job
// committed before the next starts) and commit(i, result) on the calling thread in order. A commit that returns
// false stops the batch: no job is started after it and no further result is committed. At most `window` jobs
// (by default one per worker and two more) are taken ahead of the last commit; no more threads start than that.
// With `caller_works` and three workers or more, the calling thread is one of them (OrderedStream's `caller_works`),
// and one thread fewer starts: for jobs short beside a commit, which leave the committing thread waiting most of
// the time.
template <class Result, class Work, class Commit>
void run_in_order(std::size_t count, unsigned workers, Work work, Commit commit, std::size_t window = 0,
                  bool caller_works = false);

// ---- implementation ----

template <class Job, class Result>
template <class Work>
OrderedStream<Job, Result>::OrderedStream(unsigned workers, std::size_t window, Work work, bool caller_works)
    : work_(std::move(work)), caller_works_(caller_works), slots_(std::max<std::size_t>(window, 1)) {
    if (workers <= 1) return;
    for (unsigned t = 0; t < workers; ++t) threads_.emplace_back([this] { serve(); });
}

template <class Job, class Result>
OrderedStream<Job, Result>::~OrderedStream() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    threads_.clear();  // joins
}

template <class Job, class Result>
void OrderedStream<Job, Result>::work_next(std::unique_lock<std::mutex>& lock) {
    const std::size_t taken = started_++;
    Slot& slot = slots_[taken % slots_.size()];
    Job job = std::move(*slot.job);
    slot.job.reset();
    lock.unlock();
    Result result = work_(job);
    lock.lock();
    slot.job.emplace(std::move(job));
    slot.result.emplace(std::move(result));
    // The committer waits for the oldest job alone: a result after it would wake it for nothing, taking a core
    // from the workers.
    if (taken == committed_) result_ready_.notify_one();
}

template <class Job, class Result>
void OrderedStream<Job, Result>::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return closing_ || stopped_ || started_ < pushed_; });
        if (closing_ || stopped_) return;
        work_next(lock);
    }
}

template <class Job, class Result>
template <class Commit>
bool OrderedStream<Job, Result>::commit_oldest(std::unique_lock<std::mutex>& lock, Commit& commit) {
    Slot& slot = slots_[committed_ % slots_.size()];
    auto can_work = [&] { return caller_works_ && started_ < pushed_; };
    while (!slot.result.has_value()) {
        if (can_work())
            work_next(lock);
        else
            result_ready_.wait(lock, [&] { return slot.result.has_value() || can_work(); });
    }
    Job job = std::move(*slot.job);
    Result result = std::move(*slot.result);
    slot.job.reset();
    slot.result.reset();
    ++committed_;
    lock.unlock();
    bool go_on = commit(job, result);
    lock.lock();
    if (!go_on) stopped_ = true;
    return go_on;
}

template <class Job, class Result>
template <class Commit>
bool OrderedStream<Job, Result>::push(Job job, Commit&& commit) {
    if (threads_.empty()) {
        if (stopped_) return false;
        Result result = work_(job);
        stopped_ = !commit(job, result);
        return !stopped_;
    }
    std::unique_lock lock(mutex_);
    while (!stopped_ && committed_ < pushed_ && slots_[committed_ % slots_.size()].result) commit_oldest(lock, commit);
    while (!stopped_ && pushed_ - committed_ == slots_.size()) commit_oldest(lock, commit);
    if (stopped_) return false;
    slots_[pushed_++ % slots_.size()].job.emplace(std::move(job));
    lock.unlock();
    work_ready_.notify_one();
    return true;
}

template <class Job, class Result>
template <class Commit>
bool OrderedStream<Job, Result>::flush(Commit&& commit) {
    std::unique_lock lock(mutex_);
    while (!stopped_ && committed_ < pushed_) commit_oldest(lock, commit);
    return !stopped_;
}

template <class Job, class Result>
template <class Commit>
bool OrderedStream<Job, Result>::commit_next(Commit&& commit) {
    std::unique_lock lock(mutex_);
    return !stopped_ && committed_ < pushed_ && commit_oldest(lock, commit);
}

template <class Result, class Work, class Commit>
void run_in_order(std::size_t count, unsigned workers, Work work, Commit commit, std::size_t window,
                  bool caller_works) {
    if (window == 0) window = std::size_t{workers} + 2;
    if (count <= 1) workers = 1;
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, window));
    bool caller_one = caller_works && workers >= 3;
    OrderedStream<std::size_t, Result> stream(
        caller_one ? workers - 1 : workers, window, [&](std::size_t& i) { return work(i); }, caller_one);
    auto commit_job = [&](std::size_t& i, Result& result) { return commit(i, result); };
    for (std::size_t i = 0; i < count; ++i)
        if (!stream.push(i, commit_job)) return;
    stream.flush(commit_job);
}

}  // namespace bf
