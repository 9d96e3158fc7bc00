#include "platform/memory.hpp"

namespace bf {

// Nothing to settle: the C runtime's heap takes no thresholds.
void tune_allocator() {}

}  // namespace bf
