#include "alignment/shield_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "alignment/basic_chunks.hpp"
#include "pof/shield_layout.hpp"

namespace bf {

namespace {

// An SLDC tree whose every node lies inside it and whose every back offset stays inside it.
struct SldcTree {
    std::span<const std::uint8_t> nodes;  // the tree-size bytes behind the tree size field
    std::uint64_t image_offset = 0;       // where `nodes` begins in the image
    std::vector<std::uint32_t> starts;    // offset of every node in `nodes`, ascending
};

std::string number(std::uint64_t n) { return std::to_string(n); }

// What is wrong with the node at `at`, or nothing. The node must fit in the tree, and a split node's back
// offset, when positive, must not reach beyond the tree's end.
std::optional<std::string> node_fault(std::span<const std::uint8_t> nodes, std::size_t at) {
    constexpr std::size_t type_and_size = sldc_node_size + 4;
    std::size_t left = nodes.size() - at;
    if (left < type_and_size) return "the node header runs past the end of the tree";
    const std::uint8_t* node = nodes.data() + at;
    bool split = node[sldc_node_type] == 0;
    std::uint32_t size = load_u32(node + sldc_node_size);
    if (size < sldc_node_header) return "node size " + number(size) + " is below 29";
    if (split && size != sldc_split_node) return "split node size " + number(size) + " is not 37";
    if (!split && size < sldc_smallest_leaf) return "leaf node size " + number(size) + " is below 33";
    if (size > left) return "node of " + number(size) + " bytes runs past the end of the tree";
    if (!split) return std::nullopt;
    std::int32_t back = load_i32(node + sldc_back_offset);
    if (back > 0 && static_cast<std::uint64_t>(back) > left)
        return "back offset " + number(static_cast<std::uint64_t>(back)) + " runs past the end of the tree";
    return std::nullopt;
}

// 1 to 3 zero bytes that bring the payload to a multiple of 4 are the padding an aligned SLDC chunk carries, not
// data; anything else behind the tree is.
bool is_padding(std::span<const std::uint8_t> behind, std::uint32_t payload_size) {
    if (behind.empty()) return true;
    return behind.size() <= 3 && is_aligned(payload_size) &&
           std::all_of(behind.begin(), behind.end(), [](std::uint8_t b) { return b == 0; });
}

// Reads the tree size and checks every node in one walk, recording where each begins. Each step advances by a
// node size of at least 29, so the walk ends whatever the sizes say. A tree that is converted must fill the
// payload but for padding: the SLDC chunk is not written, so bytes behind the tree would be lost.
std::optional<Damage> frame_tree(const Chunk& chunk, SldcTree& tree, bool must_fill) {
    std::uint64_t payload_at = chunk.offset + chunk_header_size;
    if (chunk.payload.size() < shield_tree_size_field)
        return chunk_damage(chunk, payload_at,
                            "the payload of " + number(chunk.size) + " bytes cannot hold the tree size");
    std::uint32_t tree_size = load_u32(chunk.payload.data());
    if (tree_size > chunk.payload.size() - shield_tree_size_field)
        return chunk_damage(
            chunk, payload_at,
            "tree size " + number(tree_size) + " runs past the payload of " + number(chunk.size) + " bytes");
    tree.nodes = chunk.payload.subspan(shield_tree_size_field, tree_size);
    tree.image_offset = payload_at + shield_tree_size_field;
    for (std::size_t at = 0; at < tree.nodes.size(); at += load_u32(tree.nodes.data() + at + sldc_node_size)) {
        if (auto fault = node_fault(tree.nodes, at)) return chunk_damage(chunk, tree.image_offset + at, *fault);
        tree.starts.push_back(static_cast<std::uint32_t>(at));
    }
    auto behind = chunk.payload.subspan(shield_tree_size_field + tree_size);
    if (must_fill && !is_padding(behind, chunk.size))
        return chunk_damage(chunk, tree.image_offset + tree_size,
                            number(behind.size()) + (behind.size() == 1 ? " byte lies" : " bytes lie") +
                                " behind the tree");
    if (tree_size + std::uint64_t{slc2_node_growth} * tree.starts.size() + shield_tree_size_field > UINT32_MAX)
        return chunk_damage(chunk, payload_at, "the converted tree would be too large for a chunk");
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

void append_slc2_chunk(ByteWriter& out, const SldcTree& tree) {
    static constexpr std::uint8_t slc2_id[] = {'S', 'L', 'C', '2'};
    auto new_tree_size = static_cast<std::uint32_t>(tree.nodes.size() + slc2_node_growth * tree.starts.size());
    append_bytes(out, slc2_id);
    append_u32(out, new_tree_size + shield_tree_size_field);
    append_u32(out, new_tree_size);
    for (std::size_t i = 0; i < tree.starts.size(); ++i) append_slc2_node(out, tree, i);
}

}  // namespace

// A model that keeps its version keeps its SLDC chunk, padded. One that is raised gets one shield tree, SLC2,
// where SLDC stood: its own SLC2 chunk when it has one (copied where it stands), else the SLDC tree converted.
std::optional<Damage> align_sldc_chunk(AlignState& state, const Chunk& chunk) {
    if (!state.raise.raise) {
        if (!is_aligned(chunk.size)) sink_write(state.sink, "SLDC DATA ALIGNED.\n");
        append_padded_copy(state.out, chunk);
        return std::nullopt;
    }
    SldcTree tree;
    if (auto damage = frame_tree(chunk, tree, !state.raise.holds_slc2)) return damage;
    if (state.raise.holds_slc2) {
        sink_write(state.sink, "SLDC DATA REPLACED BY SLC2.\n");
        return std::nullopt;
    }
    append_slc2_chunk(state.out, tree);
    sink_write(state.sink, "SLDC DATA CONVERTED TO SLC2.\n");
    return std::nullopt;
}

}  // namespace bf
