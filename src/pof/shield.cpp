#include "pof/shield.hpp"

#include <string>

#include "pof/chunk_stream.hpp"
#include "pof/le.hpp"

namespace bf {

namespace {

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
bool is_padding(std::span<const std::uint8_t> behind, std::size_t payload_size) {
    if (behind.empty()) return true;
    return behind.size() <= 3 && is_aligned(payload_size) && all_zero(behind);
}

// Every node checked, each step a node size of at least 29, so the walk ends whatever the sizes say.
std::optional<PayloadFault> frame_nodes(SldcTree& tree) {
    tree.starts.clear();
    for (std::size_t at = 0; at < tree.nodes.size(); at += load_u32(tree.nodes.data() + at + sldc_node_size)) {
        if (auto what = node_fault(tree.nodes, at)) return PayloadFault{shield_tree_size_field + at, *what};
        tree.starts.push_back(static_cast<std::uint32_t>(at));
    }
    return std::nullopt;
}

}  // namespace

std::optional<PayloadFault> frame_sldc_tree(std::span<const std::uint8_t> payload, SldcTree& tree, bool must_fill) {
    if (payload.size() < shield_tree_size_field)
        return PayloadFault{0, "the payload of " + number(payload.size()) + " bytes cannot hold the tree size"};
    std::uint32_t tree_size = load_u32(payload.data());
    if (tree_size > payload.size() - shield_tree_size_field)
        return PayloadFault{
            0, "tree size " + number(tree_size) + " runs past the payload of " + number(payload.size()) + " bytes"};
    tree.nodes = payload.subspan(shield_tree_size_field, tree_size);
    if (auto fault = frame_nodes(tree)) return fault;
    auto behind = payload.subspan(shield_tree_size_field + tree_size);
    if (must_fill && !is_padding(behind, payload.size()))
        return PayloadFault{
            shield_tree_size_field + tree_size,
            number(behind.size()) + (behind.size() == 1 ? " byte lies" : " bytes lie") + " behind the tree"};
    return std::nullopt;
}

}  // namespace bf
