#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run/batch.hpp"
#include "run/pool.hpp"

namespace {

// Work that takes longer for some jobs than for others, so that jobs finish out of order.
int slow_square(std::size_t i) {
    std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 13 * 50));
    return static_cast<int>(i * i);
}

struct Workers {
    unsigned workers;
    bool caller_works;
};
const Workers worker_cases[] = {{1, false}, {2, false}, {8, false}, {2, true}, {3, true}, {8, true}};

}  // namespace

TEST(Batch, CommitsInJobOrderWhateverTheWorkers) {
    for (Workers w : worker_cases) {
        SCOPED_TRACE(std::to_string(w.workers) + (w.caller_works ? " with the caller" : ""));
        std::vector<int> seen;
        bf::run_in_order<int>(
            200, w.workers, slow_square,
            [&](std::size_t i, int& r) {
                EXPECT_EQ(i, seen.size());
                seen.push_back(r);
                return true;
            },
            0, w.caller_works);
        ASSERT_EQ(seen.size(), 200u);
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i * i));
    }
}

// A caller that works is one of the workers, not one more: a batch's jobs each hold one of as many sets as it has
// workers.
TEST(Batch, NoMoreJobsAtOnceThanWorkersWhenTheCallerWorks) {
    for (Workers w : worker_cases) {
        SCOPED_TRACE(std::to_string(w.workers) + (w.caller_works ? " with the caller" : ""));
        std::atomic<unsigned> running{0}, most{0};
        std::atomic<int> worked{0};
        bf::run_in_order<int>(
            100, w.workers,
            [&](std::size_t i) {
                unsigned now = ++running;
                for (unsigned seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                ++worked;
                int r = slow_square(i);
                --running;
                return r;
            },
            [](std::size_t, int&) { return true; }, 0, w.caller_works);
        EXPECT_LE(most.load(), w.workers);
        EXPECT_EQ(worked.load(), 100);  // each job once
    }
}

TEST(Batch, AStoppingCommitEndsTheBatchAndBoundsTheWorkTaken) {
    for (Workers w : {Workers{1, false}, Workers{4, false}, Workers{4, true}}) {
        SCOPED_TRACE(std::to_string(w.workers) + (w.caller_works ? " with the caller" : ""));
        std::atomic<int> started{0};
        std::vector<std::size_t> committed;
        bf::run_in_order<int>(
            1000, w.workers,
            [&](std::size_t i) {
                ++started;
                return slow_square(i);
            },
            [&](std::size_t i, int&) {
                committed.push_back(i);
                return i < 9;
            },
            0, w.caller_works);
        EXPECT_EQ(committed.size(), 10u);
        // Jobs are taken at most two per worker ahead of the last commit.
        EXPECT_LE(started.load(), static_cast<int>(10 + 2 * w.workers));
    }
}

TEST(Batch, NoJobsAndOneJob) {
    int commits = 0;
    bf::run_in_order<int>(0, 4, slow_square, [&](std::size_t, int&) { return ++commits > 0; });
    EXPECT_EQ(commits, 0);
    bf::run_in_order<int>(1, 4, slow_square, [&](std::size_t, int& r) { return ++commits + r > 0; });
    EXPECT_EQ(commits, 1);
    EXPECT_GE(bf::batch_workers(0), 1u);
    EXPECT_EQ(bf::batch_workers(3), 3u);
}

// However many workers want one, no more sets are out at a time than the pool may keep, and they are the same
// sets again and again.
TEST(Batch, APoolLendsAtMostItsSetsAndLendsThemAgain) {
    struct Set {
        int uses = 0;
    };
    bf::Pool<Set> pool(2);
    std::atomic<int> out{0}, most{0};
    std::vector<int> uses_seen;
    bf::run_in_order<int>(
        64, 8,
        [&](std::size_t) {
            auto set = pool.take();
            int now = ++out;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --out;
            return ++set->uses;
        },
        [&](std::size_t, int& uses) {
            uses_seen.push_back(uses);
            return true;
        });
    EXPECT_LE(most.load(), 2);
    EXPECT_EQ(uses_seen.size(), 64u);
    EXPECT_GE(*std::max_element(uses_seen.begin(), uses_seen.end()), 32);  // two sets took the 64 jobs between them
}

TEST(Batch, SetsWithinABudget) {
    struct Case {
        std::uint64_t budget, per_set;
        unsigned workers;
        std::size_t sets;
    };
    const Case cases[] = {
        {100, 10, 16, 10},  // as many as fit
        {100, 10, 4, 4},    // no more than the workers
        {100, 500, 8, 1},   // one, even when one does not fit
        {100, 0, 6, 6},     // nothing to hold: every worker
    };
    for (const Case& c : cases) EXPECT_EQ(bf::sets_within(c.budget, c.per_set, c.workers), c.sets);
}
