#include "alignment/bsp_tree_check.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace bf {

namespace {

// Real trees nest about a dozen levels deep; the report's walks stop at the same depth.
constexpr std::int32_t deepest_nesting = 512;

struct TreeCheck {
    std::span<const std::uint8_t> p;
    std::size_t bsp_start;
    ReachedBlocks& reached;  // blocks other than end blocks that a list or the top-level walk took
    std::optional<PayloadFault> fault;

    ~TreeCheck() {
        for (std::size_t at : reached.marked) reached.bits[at] = false;
        reached.marked.clear();
    }
};

// Marks the block at `at` reached; false when it was already.
bool reach(TreeCheck& t, std::size_t at) {
    if (t.reached.bits[at]) return false;
    t.reached.bits[at] = true;
    t.reached.marked.push_back(at);
    return true;
}

bool fail(TreeCheck& t, std::size_t at, std::string what) {
    t.fault = PayloadFault{at, std::move(what)};
    return false;
}

bool check_sortnorm(TreeCheck& t, std::size_t at, std::uint32_t size, std::int32_t depth);

// One child list from `at` to its end block. End blocks are not marked: several lists may end at the same one.
bool check_child_list(TreeCheck& t, std::size_t at, std::int32_t depth) {
    for (;;) {
        auto block = read_bsp_block(t.p, at);
        if (!block) return fail(t, at, "A SORTNORM CHILD LIST RUNS PAST THE END OF THE BSP DATA");
        if (block->type == bsp_end_block) return true;
        if (!reach(t, at)) return fail(t, at, "A SORTNORM CHILD LIST COMES BACK TO THE BLOCK HERE, ALREADY REACHED");
        if (block->size < bsp_block_header_size)
            return fail(t, at, "BLOCK SIZE " + std::to_string(block->size) + " IN A SORTNORM CHILD LIST IS BELOW 8");
        if (block->size > t.p.size() - at)
            return fail(t, at,
                        "BLOCK SIZE " + std::to_string(block->size) +
                            " IN A SORTNORM CHILD LIST RUNS PAST THE END OF THE BSP DATA");
        if (block->type == bsp_sortnorm && !check_sortnorm(t, at, block->size, depth + 1)) return false;
        at += block->size;
    }
}

// The five child lists of the SORTNORM block at `at`, whose `size` bytes lie inside the BSP data.
bool check_sortnorm(TreeCheck& t, std::size_t at, std::uint32_t size, std::int32_t depth) {
    if (depth > deepest_nesting)
        return fail(t, at, "SORTNORM BLOCKS NEST DEEPER THAN " + std::to_string(deepest_nesting) + " LEVELS");
    if (size < sortnorm_fields_end)
        return fail(t, at,
                    "SORTNORM BLOCK OF " + std::to_string(size) + " BYTES IS SHORTER THAN ITS 56 BYTES OF FIELDS");
    for (std::int32_t child : read_sortnorm_children(t.p, at)) {
        if (child == 0) continue;
        std::int64_t list = static_cast<std::int64_t>(at) + child;
        if (list < static_cast<std::int64_t>(t.bsp_start) || static_cast<std::uint64_t>(list) >= t.p.size())
            return fail(t, at, "SORTNORM CHILD OFFSET " + std::to_string(child) + " LEADS OUTSIDE THE BSP DATA");
        if (!check_child_list(t, static_cast<std::size_t>(list), depth)) return false;
    }
    return true;
}

}  // namespace

std::optional<PayloadFault> check_bsp_tree(std::span<const std::uint8_t> payload, std::size_t bsp_start,
                                           const std::vector<TopBlock>& top, ReachedBlocks& reached) {
    auto is_sortnorm = [](const TopBlock& b) { return b.type == bsp_sortnorm && b.flaw == BlockFlaw::none; };
    if (std::none_of(top.begin(), top.end(), is_sortnorm)) return std::nullopt;
    if (reached.bits.size() < payload.size()) reached.bits.resize(payload.size(), false);
    TreeCheck t{payload, bsp_start, reached, std::nullopt};
    for (const TopBlock& b : top)
        if (is_sortnorm(b) && reach(t, b.at) && !check_sortnorm(t, b.at, b.size, 0)) return t.fault;
    return std::nullopt;
}

}  // namespace bf
