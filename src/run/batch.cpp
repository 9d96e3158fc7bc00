/*
 * Sizes a batch's threads and its window of uncommitted jobs: 4 workers get 32, 100 get 128, 200
 * get 202.
 */
#include "run/batch.hpp"

#include <algorithm>

#include "platform/processors.hpp"

namespace bf {

unsigned batch_workers(unsigned asked) { return asked != 0 ? asked : usable_processors(); }

std::size_t wide_window(unsigned workers) {
    constexpr std::size_t most_open = 128;
    return std::max(std::size_t{workers} + 2, std::min(std::size_t{workers} * 8, most_open));
}

}  // namespace bf
