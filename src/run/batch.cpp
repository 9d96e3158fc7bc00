#include "run/batch.hpp"

namespace bf {

unsigned batch_workers(unsigned asked) {
    if (asked != 0) return asked;
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace bf
