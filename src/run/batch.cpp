#include "run/batch.hpp"

#include "platform/processors.hpp"

namespace bf {

unsigned batch_workers(unsigned asked) { return asked != 0 ? asked : usable_processors(); }

}  // namespace bf
