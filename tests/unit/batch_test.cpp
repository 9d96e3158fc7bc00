#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cli/batch.hpp"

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
