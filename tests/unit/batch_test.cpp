#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

}  // namespace

TEST(Batch, CommitsInJobOrderWhateverTheWorkers) {
    for (unsigned workers : {1u, 2u, 8u}) {
        std::vector<int> seen;
        bf::run_in_order<int>(200, workers, slow_square, [&](std::size_t i, int& r) {
            EXPECT_EQ(i, seen.size());
            seen.push_back(r);
            return true;
        });
        ASSERT_EQ(seen.size(), 200u) << workers;
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i * i));
    }
}

TEST(Batch, AStoppingCommitEndsTheBatchAndBoundsTheWorkTaken) {
    for (unsigned workers : {1u, 4u}) {
        std::atomic<int> started{0};
        std::vector<std::size_t> committed;
        bf::run_in_order<int>(
            1000, workers,
            [&](std::size_t i) {
                ++started;
                return slow_square(i);
            },
            [&](std::size_t i, int&) {
                committed.push_back(i);
                return i < 9;
            });
        EXPECT_EQ(committed.size(), 10u) << workers;
        // Jobs are taken at most two per worker ahead of the last commit.
        EXPECT_LE(started.load(), static_cast<int>(10 + 2 * workers)) << workers;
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
