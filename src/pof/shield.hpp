// Layout of the shield collision tree, a tree of bounding boxes stored in one of two forms.
//
// Both payloads are a 32-bit tree size (the sum of all node sizes) followed by the nodes back to back, in
// preorder: a split node is followed directly by its front child, and stores the distance from its own first
// byte to its back child. SLDC nodes begin with a 1-byte type; SLC2 nodes widen it to 4 bytes, so every SLC2
// node is 3 bytes larger and each of its fields lies 3 bytes further on, at a multiple of 4 from the node start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pof/damage.hpp"

namespace bf {

inline constexpr std::size_t shield_tree_size_field = 4;  // the tree size in front of the nodes
inline constexpr std::size_t shield_bounds_size = 24;     // bound min, bound max: six 32-bit floats

// SLDC node: signed 8-bit type (0 split, else leaf), unsigned 32-bit node size, bounds; then for a split node
// the front and back offsets, for a leaf the polygon count and the polygon list up to the node size.
inline constexpr std::size_t sldc_node_type = 0;
inline constexpr std::size_t sldc_node_size = 1;
inline constexpr std::size_t sldc_node_bounds = 5;
inline constexpr std::size_t sldc_back_offset = 33;  // the front offset lies at 29, in front of it
inline constexpr std::size_t sldc_polygon_count = 29;
inline constexpr std::size_t sldc_node_header = 29;    // type, size and bounds
inline constexpr std::size_t sldc_split_node = 37;     // the only size a split node has
inline constexpr std::size_t sldc_smallest_leaf = 33;  // a leaf holds at least its polygon count

// SLC2 node: signed 32-bit type, then the SLDC fields in the same order.
inline constexpr std::uint32_t slc2_node_growth = 3;

// An SLDC tree whose every node lies inside it and whose every back offset stays inside it.
struct SldcTree {
    std::span<const std::uint8_t> nodes;  // the tree-size bytes behind the tree size field
    std::vector<std::uint32_t> starts;    // offset of every node in `nodes`, ascending
};

// Reads the tree size of an SLDC payload and checks every node in one walk, recording where each begins. With
// `must_fill` the tree must fill the payload but for 1 to 3 zero bytes of padding. A fault is at a payload offset.
std::optional<PayloadFault> frame_sldc_tree(std::span<const std::uint8_t> payload, SldcTree& tree, bool must_fill);

}  // namespace bf
