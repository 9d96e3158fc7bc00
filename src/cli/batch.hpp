// A batch of models worked on by several threads and handed on in order.
//
// Every job is worked on by whichever worker takes it, and its result is committed on the calling thread in job
// order, so what a batch prints and writes is the same whatever the timing and the number of workers. At most
// `window` jobs are taken and not yet committed at any time, which bounds the memory their results hold.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bf {

// The workers a batch uses: `asked`, or one per core when `asked` is 0.
unsigned batch_workers(unsigned asked);

// Runs work(i) for i = 0 .. count - 1 on `workers` threads (the calling thread alone when `workers` is 1, each job
// committed before the next starts) and commit(i, result) on the calling thread in order. A commit that returns
// false stops the batch: no job is started after it and no further result is committed.
template <class Result, class Work, class Commit>
void run_in_order(std::size_t count, unsigned workers, Work work, Commit commit);

// ---- implementation ----

template <class Result>
class OrderedBatch {
public:
    OrderedBatch(std::size_t count, std::size_t window) : count_(count), slots_(window) {}

    // The next job for a worker, or false when every job is taken or the batch stopped.
    bool take(std::size_t& job) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return stopped_ || next_ >= count_ || next_ < committed_ + slots_.size(); });
        if (stopped_ || next_ >= count_) return false;
        job = next_++;
        return true;
    }

    void finish(std::size_t job, Result&& result) {
        std::lock_guard lock(mutex_);
        slots_[job % slots_.size()].emplace(std::move(result));
        done_.notify_all();
    }

    Result wait_for(std::size_t job) {
        std::unique_lock lock(mutex_);
        auto& slot = slots_[job % slots_.size()];
        done_.wait(lock, [&] { return slot.has_value(); });
        Result result = std::move(*slot);
        slot.reset();
        return result;
    }

    void committed(bool go_on) {
        std::lock_guard lock(mutex_);
        ++committed_;
        stopped_ = stopped_ || !go_on;
        room_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable room_, done_;
    std::size_t count_, next_ = 0, committed_ = 0;
    bool stopped_ = false;
    std::vector<std::optional<Result>> slots_;
};

template <class Result, class Work, class Commit>
void run_in_order(std::size_t count, unsigned workers, Work work, Commit commit) {
    if (workers <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            Result result = work(i);
            if (!commit(i, result)) return;
        }
        return;
    }
    OrderedBatch<Result> batch(count, std::size_t{workers} * 2);
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < workers; ++t)
        threads.emplace_back([&] {
            std::size_t job;
            while (batch.take(job)) batch.finish(job, work(job));
        });
    for (std::size_t i = 0; i < count; ++i) {
        Result result = batch.wait_for(i);
        bool go_on = commit(i, result);
        batch.committed(go_on);
        if (!go_on) break;
    }
}

}  // namespace bf
