#include <windows.h>

#include <bit>
#include <thread>

#include "platform/processors.hpp"

namespace bf {

// The processors of the process's affinity mask (those of its processor group, the one it starts in).
unsigned usable_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace bf
