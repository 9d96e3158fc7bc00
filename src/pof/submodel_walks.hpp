// The walks of a submodel's BSP data as the report takes them, shared by the report, which prints what they
// meet, and the alignment, which judges its input and its output by them: one set of rules for what is
// unaligned and what is damaged.
//
// The top-level walk runs from the first block to the first end block or, as newer models end it, to the end
// of the payload right behind their last block (or its padding). Every SORTNORM block it meets has its five
// child lists followed, depth first, through every SORTNORM block they hold; a list ends at its first end
// block. Lists may share blocks, and each walk that meets a block counts it.
//
// The work of the walks is counted in bytes: a block visited costs 32 and a line of a child list 96 and two for
// each level of nesting. A list runs on through the lists of every SORTNORM block it holds, so even the walks
// of a small acyclic tree can visit its blocks many times over, and those of a hostile one multiply without
// end. Real trees cost about one byte per four payload bytes, which each chunk may spend on its own; beyond
// that a chunk draws on the model's reserve, which lets a small tree whose lists run on into each other be
// walked whole while a model of many hostile chunks still ends promptly. So the walks are linear in the model.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pof/chunk_stream.hpp"
#include "pof/submodel.hpp"

namespace bf {

// Real trees nest about a dozen levels deep.
inline constexpr std::int32_t deepest_bsp_nesting = 512;

inline constexpr std::uint64_t bsp_visit_work = 32;
inline constexpr std::uint64_t bsp_line_work = 96;
inline constexpr std::uint64_t bsp_model_reserve = std::uint64_t{1} << 23;
inline std::uint64_t bsp_own_work(std::size_t payload_size) { return 4 * std::uint64_t{payload_size}; }

// What the walks of one chunk came to.
struct BspWalked {
    std::int32_t unaligned = 0;         // items of unaligned size or offset, and 1 for a fault
    std::optional<PayloadFault> fault;  // where the walks stopped on damage
    bool in_tree = false;               // the fault lies in a SORTNORM block or its lists, or is the work bound
    bool out_of_work = false;           // the walks stopped at their bound
    std::uint64_t spent = 0;            // work spent
    // The lowest payload offset a SORTNORM block or a child list that the walks met starts at: no walk of a list
    // reads a byte in front of it.
    std::size_t lowest_tree = SIZE_MAX;
};

// The walks of the lists of one SORTNORM block of the top level, when they ended without a fault.
struct WalkedTree {
    std::size_t at;
    std::int32_t count;
    std::uint64_t work;
};

// How a walk is seen. `Watch` has:
//   void top_block(std::size_t at, const BspBlock& block, std::uint32_t offset);  every block of the top level
//   void defpoints(std::size_t at, const DefpointsFields& fields);               a DEFPOINTS block of the top level
//   void list_block(std::size_t at, std::int32_t depth, const BspBlock& block, std::uint32_t list_offset);
//                                                                       a block of unaligned size in a child list
//   void fault(const PayloadFault& fault);                              the walks stop here
// and may have:
//   void tree_walked(const WalkedTree& tree);  the lists of a SORTNORM block of the top level were walked whole
//   bool take_tree(std::size_t at, std::uint64_t left, WalkedTree& tree);
//        the watch knows what the walks of the lists of the SORTNORM block at `at` of the top level come to, within
//        `left` of work, from bytes it has seen walked before: they are not walked again
// Offsets are payload offsets. `on_path` holds a mark for each payload byte, all clear, and is left so.
template <class Watch>
class BspWalks {
public:
    BspWalks(std::span<const std::uint8_t> payload, std::uint64_t bound, std::vector<bool>& on_path, Watch& watch)
        : p_(payload), bound_(bound), left_(bound), on_path_(on_path), watch_(watch) {
        if (on_path_.size() < p_.size()) on_path_.resize(p_.size(), false);
    }

    BspWalked walk(std::size_t bsp_start) {
        BspWalked walked;
        walked.unaligned = walk_top_level(bsp_start);
        walked.fault = std::move(fault_);
        walked.in_tree = in_tree_;
        walked.out_of_work = out_of_work_;
        walked.spent = bound_ - left_;
        walked.lowest_tree = lowest_tree_;
        return walked;
    }

private:
    std::int32_t stop(std::size_t at, std::string what, bool in_tree) {
        fault_ = PayloadFault{at, std::move(what)};
        in_tree_ = in_tree;
        watch_.fault(*fault_);
        return 1;
    }

    bool stopped() const { return fault_.has_value(); }

    // Counts `work` against the bound; false (after the fault) once it is used up.
    bool spend(std::size_t at, std::uint64_t work, std::int32_t& count) {
        if (left_ >= work) [[likely]] {
            left_ -= work;
            return true;
        }
        count += out_of_work(at);
        return false;
    }

    [[gnu::noinline]] std::int32_t out_of_work(std::size_t at) {
        out_of_work_ = true;
        return stop(at,
                    "the walks of the BSP child lists pass their bound of " + std::to_string(bound_) +
                        " bytes of work; they loop or fan out",
                    true);
    }

    std::int32_t defpoints(std::size_t at) {
        if (!fits_at(p_, at, defpoints_fields_end))
            return stop(at, "the DEFPOINTS block runs past the end of the payload", false);
        DefpointsFields d = read_defpoints_fields(p_, at);
        watch_.defpoints(at, d);
        return is_aligned(static_cast<std::uint32_t>(d.vertex_offset)) ? 0 : 1;
    }

    // One child list from `at` to its end block.
    std::int32_t child_list(std::size_t at, std::int32_t depth) {
        lowest_tree_ = std::min(lowest_tree_, at);
        std::int32_t count = 0;
        std::uint32_t list_offset = 0;
        for (;;) {
            if (!spend(at, bsp_visit_work, count)) return count;
            auto block = read_bsp_block(p_, at);
            if (!block) return count + stop(at, "a SORTNORM child list runs past the end of the payload", true);
            if (!is_aligned(block->size)) {
                if (!spend(at, 2 * static_cast<std::uint64_t>(depth) + bsp_line_work, count)) return count;
                watch_.list_block(at, depth, *block, list_offset);
                ++count;
            }
            if (block->type == bsp_sortnorm) {
                if (on_path_[at])
                    return count + stop(at, "a SORTNORM child list leads back into a block it lies under", true);
                count += sortnorm(at, depth + 1);
                if (stopped()) return count;
            }
            if (block->type == bsp_end_block) return count;
            if (block->size == 0) return count + stop(at, "a BSP block in a child list has size 0", true);
            if (block->size > p_.size() - at)
                return count + stop(at, "a BSP block in a child list runs past the end of the payload", true);
            at += block->size;
            list_offset += block->size;
        }
    }

    // The five child lists, front, back, pre, post and on, of the SORTNORM block at `at`.
    std::int32_t sortnorm(std::size_t at, std::int32_t depth) {
        if (depth > deepest_bsp_nesting)
            return stop(at, "SORTNORM blocks nest deeper than " + std::to_string(deepest_bsp_nesting) + " levels",
                        true);
        if (!fits_at(p_, at, sortnorm_fields_end))
            return stop(at, "the SORTNORM block runs past the end of the payload", true);
        std::int32_t count = 0;
        lowest_tree_ = std::min(lowest_tree_, at);
        on_path_[at] = true;
        for (std::int32_t child : read_sortnorm_children(p_, at)) {
            if (child == 0) continue;
            std::int64_t list = static_cast<std::int64_t>(at) + child;
            if (list < 0 || static_cast<std::uint64_t>(list) >= p_.size()) {
                count += stop(at, "a SORTNORM child offset of " + std::to_string(child) + " leads outside the payload",
                              true);
                break;
            }
            count += child_list(static_cast<std::size_t>(list), depth);
            if (stopped()) break;
        }
        on_path_[at] = false;
        return count;
    }

    // A SORTNORM block of the top level: its lists walked, unless the watch already knows what they come to.
    std::int32_t top_sortnorm(std::size_t at) {
        if constexpr (requires(WalkedTree known) { watch_.take_tree(at, left_, known); }) {
            WalkedTree known{};
            if (watch_.take_tree(at, left_, known)) {
                left_ -= known.work;
                return known.count;
            }
        }
        std::uint64_t left = left_;
        std::int32_t count = sortnorm(at, 0);
        if constexpr (requires(WalkedTree walked) { watch_.tree_walked(walked); })
            if (!stopped()) watch_.tree_walked(WalkedTree{at, count, left - left_});
        return count;
    }

    // Whether the bytes from `at` end the BSP data without a block header: zeros too few to hold one. They are
    // the padding the alignment writes behind a last block of unaligned size, or an end block kept as its type
    // word.
    bool is_zero_tail(std::size_t at) const {
        return p_.size() - at < bsp_block_header_size && all_zero(p_.subspan(at));
    }

    std::int32_t walk_top_level(std::size_t at) {
        std::int32_t count = 0;
        std::uint32_t offset = 0;
        for (;;) {
            if (is_zero_tail(at)) return count;
            if (!spend(at, bsp_visit_work, count)) return count;
            auto block = read_bsp_block(p_, at);
            if (!block) return count + stop(at, "a BSP block header runs past the end of the payload", false);
            watch_.top_block(at, *block, offset);
            count += is_aligned(block->size) ? 0 : 1;
            if (block->type == bsp_defpoints) count += defpoints(at);
            if (block->type == bsp_sortnorm) count += top_sortnorm(at);
            if (stopped() || block->type == bsp_end_block) return count;
            if (block->size == 0) return count + stop(at, "a BSP block has size 0", false);
            if (block->size > p_.size() - at)
                return count + stop(at, "a BSP block runs past the end of the payload", false);
            at += block->size;
            offset += block->size;
        }
    }

    std::span<const std::uint8_t> p_;
    std::uint64_t bound_;
    std::uint64_t left_;
    std::vector<bool>& on_path_;
    Watch& watch_;
    std::optional<PayloadFault> fault_;
    std::size_t lowest_tree_ = SIZE_MAX;
    bool in_tree_ = false;
    bool out_of_work_ = false;
};

// Walks the BSP data of `payload` from `bsp_start` within `bound` bytes of work.
template <class Watch>
BspWalked walk_bsp_data(std::span<const std::uint8_t> payload, std::size_t bsp_start, std::uint64_t bound,
                        std::vector<bool>& on_path, Watch& watch) {
    return BspWalks<Watch>(payload, bound, on_path, watch).walk(bsp_start);
}

// A model's reserve of work for the walks beyond each chunk's own share, drawn on in chunk order.
struct BspReserve {
    std::uint64_t left = bsp_model_reserve;
};

// The bound of a chunk's walks, and what the walks then drew from the reserve.
inline std::uint64_t bsp_bound(const BspReserve& reserve, std::size_t payload_size) {
    return bsp_own_work(payload_size) + reserve.left;
}
inline void draw_on_reserve(BspReserve& reserve, std::size_t payload_size, std::uint64_t spent) {
    std::uint64_t own = bsp_own_work(payload_size);
    if (spent > own) reserve.left -= spent - own;
}

}  // namespace bf
