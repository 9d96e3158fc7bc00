// How many processors the process may run on.
#pragma once

#include <optional>
#include <string_view>

namespace bf {

// The processors this process may run on: those of its affinity mask (on Windows its process's processors), no
// more than a CPU quota of its control group allows on Linux; at least 1. The count of the machine's cores is not
// it: a process held to 2 of 15 cores by `taskset` or a container runs slower with 15 workers than with 2.
unsigned usable_processors();

// The processors a CPU quota allows, from the text of a control group's `cpu.max` ("<quota> <period>", or "max
// <period>" for none) or of the older `cpu.cfs_quota_us` and `cpu.cfs_period_us` joined by a space (a quota of -1
// for none): the quota over the period, rounded up. None when there is no quota or the text is not of that shape.
std::optional<unsigned> quota_processors(std::string_view quota_and_period);

}  // namespace bf
