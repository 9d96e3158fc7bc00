#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "platform/processors.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace bf {

namespace {

unsigned machine_processors() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#if defined(__linux__)

unsigned affinity_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return machine_processors();
    int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : machine_processors();
}

// The control group (version 2) the process is in, as /proc/self/cgroup names it ("0::<path>"), or none.
std::optional<std::string> unified_group() {
    std::istringstream lines(file_text("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("0::")) return line.substr(3);
    return std::nullopt;
}

// The tightest quota of the process's group and every group above it: a quota set on a parent holds its children.
std::optional<unsigned> group_quota() {
    std::optional<unsigned> least;
    auto take = [&least](std::optional<unsigned> quota) {
        if (quota && (!least || *quota < *least)) least = quota;
    };
    if (std::optional<std::string> group = unified_group()) {
        std::string path = *group;
        while (true) {
            std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
            take(quota_processors(file_text(folder + "/cpu.max")));
            if (path.empty() || path == "/") break;
            std::size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    // The older hierarchy, as a container sees its own group.
    take(quota_processors(file_text("/sys/fs/cgroup/cpu/cpu.cfs_quota_us") + " " +
                          file_text("/sys/fs/cgroup/cpu/cpu.cfs_period_us")));
    return least;
}

#else

unsigned affinity_processors() { return machine_processors(); }
std::optional<unsigned> group_quota() { return std::nullopt; }

#endif

}  // namespace

unsigned usable_processors() {
    static const unsigned usable = [] {
        unsigned processors = affinity_processors();
        if (std::optional<unsigned> quota = group_quota(); quota && *quota < processors) processors = *quota;
        return processors;
    }();
    return usable;
}

}  // namespace bf
