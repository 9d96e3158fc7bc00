#include "alignment/shield.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "alignment/basic.hpp"
#include "pof/shield.hpp"

namespace bf {

namespace {

// The converted tree's size field must hold the tree grown by 3 bytes a node.
std::optional<Damage> check_converted_size(const Chunk& chunk, const SldcTree& tree) {
    if (tree.nodes.size() + std::uint64_t{slc2_node_growth} * tree.starts.size() + shield_tree_size_field > UINT32_MAX)
        return payload_damage(chunk, {0, "the converted tree would be too large for a chunk"});
    return std::nullopt;
}

// The back child's distance from split node `index` in the SLC2 tree: the new sizes of all nodes from the split
// node up to the first node boundary at or beyond its stored back offset, the tree's end counting as one. A back
// offset of 0 or less gives 0. Every node grows by 3 bytes, so that sum is the SLDC distance to the boundary
// plus 3 for every node passed.
std::uint32_t converted_back_offset(const SldcTree& tree, std::size_t index) {
    std::uint32_t start = tree.starts[index];
    std::int32_t back = load_i32(tree.nodes.data() + start + sldc_back_offset);
    if (back <= 0) return 0;
    std::uint64_t target = std::uint64_t{start} + static_cast<std::uint64_t>(back);
    auto boundary =
        std::lower_bound(tree.starts.begin() + static_cast<std::ptrdiff_t>(index) + 1, tree.starts.end(), target);
    std::uint64_t boundary_at = boundary == tree.starts.end() ? tree.nodes.size() : *boundary;
    auto passed = static_cast<std::uint64_t>(boundary - tree.starts.begin()) - index;
    return static_cast<std::uint32_t>(boundary_at - start + slc2_node_growth * passed);
}

// The SLC2 form of node `index`: the type sign-extended to 32 bits, the size 3 larger, the bounds as they are;
// then a split node's front offset (the front child follows directly, so it is the new size) and back offset,
// or a leaf's polygon count and list as they are. The stored SLDC front offset is not used.
void append_slc2_node(ByteWriter& out, const SldcTree& tree, std::size_t index) {
    const std::uint8_t* node = tree.nodes.data() + tree.starts[index];
    auto type = static_cast<std::int8_t>(node[sldc_node_type]);
    std::uint32_t new_size = load_u32(node + sldc_node_size) + slc2_node_growth;
    append_i32(out, type);
    append_u32(out, new_size);
    append_bytes(out, {node + sldc_node_bounds, shield_bounds_size});
    if (type == 0) {
        append_u32(out, new_size);
        append_u32(out, converted_back_offset(tree, index));
    } else {
        append_bytes(out, {node + sldc_polygon_count, new_size - slc2_node_growth - sldc_polygon_count});
    }
}

// The size field and the nodes of the converted tree, each node 3 bytes larger.
std::uint32_t converted_payload_size(const SldcTree& tree) {
    return static_cast<std::uint32_t>(tree.nodes.size() + slc2_node_growth * tree.starts.size() +
                                      shield_tree_size_field);
}

void append_slc2_chunk(ByteWriter& out, const SldcTree& tree) {
    static constexpr std::uint8_t slc2_id[] = {'S', 'L', 'C', '2'};
    auto new_tree_size = converted_payload_size(tree) - static_cast<std::uint32_t>(shield_tree_size_field);
    append_bytes(out, slc2_id);
    append_u32(out, new_tree_size + shield_tree_size_field);
    append_u32(out, new_tree_size);
    for (std::size_t i = 0; i < tree.starts.size(); ++i) append_slc2_node(out, tree, i);
}

}  // namespace

// A model that keeps its version keeps its SLDC chunk, padded. One that is raised gets one shield tree, SLC2,
// where SLDC stood: its own SLC2 chunk when it has one (copied where it stands), else the SLDC tree converted.
std::optional<Damage> align_sldc(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    if (!state.raise.raise) {
        if (!is_aligned(chunk.size)) sink_write(state.sink, "SLDC DATA ALIGNED.\n");
        append_padded_copy(state, cursor, chunk);
        return std::nullopt;
    }
    if (!state.raise.slc2_known) {
        state.raise.holds_slc2 = state.seen_slc2 || slc2_after(cursor.in, cursor.next);
        state.raise.slc2_known = true;
    }
    auto payload = hold_payload(cursor, chunk);
    if (cursor.unreadable) return std::nullopt;
    SldcTree& tree = state.sldc;
    if (auto fault = frame_sldc_tree(payload, tree, !state.raise.holds_slc2)) return payload_damage(chunk, *fault);
    if (auto damage = check_converted_size(chunk, tree)) return damage;
    if (state.raise.holds_slc2) {
        sink_write(state.sink, "SLDC DATA REPLACED BY SLC2.\n");
        return std::nullopt;
    }
    append_slc2_chunk(state.out, tree);
    sink_write(state.sink, "SLDC DATA CONVERTED TO SLC2.\n");
    warn_unaligned_slc2(state, chunk.offset, converted_payload_size(tree));
    return std::nullopt;
}

}  // namespace bf
