// The alignment's check of the tree that the SORTNORM blocks of a submodel's BSP data span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pof/submodel.hpp"

namespace bf {

// The blocks a check has reached, by payload offset. All clear between checks: a check clears the marks it set
// rather than a bit for every byte of the payload, which cost more than the walk itself.
struct ReachedBlocks {
    std::vector<bool> bits;
    std::vector<std::size_t> marked;
};

// Follows the child lists of every SORTNORM block of the top-level walk `top` (as walk_bsp_top_level gives it)
// that no list has reached yet, looking once at every block: each nonzero child offset must lead to a block
// inside the BSP data (`payload` from `bsp_start` on), each list must end with an end block inside it, following
// them must never come back to a block already reached (lists may share their end block, as real models do), and
// SORTNORM blocks nest at most 512 levels deep. Returns the first breach: a payload offset and what is wrong
// there, in capitals. `reached` is scratch memory, kept from one chunk to the next.
std::optional<PayloadFault> check_bsp_tree(std::span<const std::uint8_t> payload, std::size_t bsp_start,
                                           const std::vector<TopBlock>& top, ReachedBlocks& reached);

}  // namespace bf
