/*
 * Writes shield collision trees as bytes, node by node, in two layouts that differ in the width of
 * the type field. Callers either give the child offsets themselves or describe a shape, from which
 * a shared template first works out where each node starts and then writes the nodes with the
 * matching split and leaf functions. Both routes end in the same step, which puts the tree size in
 * front of the nodes.
 */
#include "builders/shield_builder.hpp"

namespace bft {

namespace {

Payload bounds(float seed) { return Payload().f32s({seed, seed + 1, seed + 2, seed + 3, seed + 4, seed + 5}); }

// Values are cut to a byte, so they wrap past 255: index 254 with size 4 gives 254, 255, 0, 1.
Payload polygon_list(std::size_t index, std::size_t size) {
    Payload list;
    for (std::size_t i = 0; i < size; ++i) list.u8(static_cast<std::uint8_t>(index + i));
    return list;
}

// Must agree with the bytes the node writers really produce, since the back offsets are computed
// from it before a node is written.
std::size_t node_size(const ShieldShape& node, std::size_t split_size, std::size_t leaf_head) {
    return node.split ? split_size : leaf_head + node.list_size;
}

// Lays the shape out with nodes of the given sizes; `make_split(front, back, seed)` and
// `make_leaf(polygons, list, seed)` write one node.
template <class Split, class Leaf>
Payload tree_of(const std::vector<ShieldShape>& shape, std::size_t split_size, std::size_t leaf_head, Split make_split,
                Leaf make_leaf) {
    // Running sum of node starts, with one extra entry for the end. For the SLDC shape
    // split_to(4), split_to(3), leaf(1, 5), leaf(2, 0), leaf(1, 9) the sizes 37, 37, 38, 33, 42
    // give 0, 37, 74, 112, 145, 187. Offsets count from the split node's own start, so the root's
    // back offset is 145 and node 1's is 112 - 37 = 75. The front offset is simply the split size,
    // as the front child comes next.
    std::vector<std::size_t> at{0};
    for (const auto& node : shape) at.push_back(at.back() + node_size(node, split_size, leaf_head));
    std::vector<Payload> nodes;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        float seed = 10.0f * static_cast<float>(i);
        if (shape[i].split)
            nodes.push_back(make_split(static_cast<std::int32_t>(split_size),
                                       static_cast<std::int32_t>(at[shape[i].back_child] - at[i]), seed));
        else
            nodes.push_back(make_leaf(shape[i].polygons, polygon_list(i, shape[i].list_size), seed));
    }
    return shield_tree(nodes);
}

}  // namespace

// 1 type byte, 4 size bytes and 24 bytes of bounds make 29; two offsets bring a split to 37, a
// polygon count brings a leaf to 33 plus its list.
Payload sldc_node(std::uint8_t type, std::uint32_t size, float seed) {
    return Payload().u8(type).u32(size).append(bounds(seed));
}

// The size argument only changes the stored field; 37 bytes are written regardless.
Payload sldc_split(std::int32_t front, std::int32_t back, float seed, std::uint32_t size) {
    return sldc_node(0, size, seed).i32(front).i32(back);
}

Payload sldc_leaf(std::int32_t polygons, const Payload& list, float seed, std::uint8_t type) {
    return sldc_node(type, static_cast<std::uint32_t>(33 + list.size()), seed).i32(polygons).append(list);
}

// The type takes 4 bytes here instead of 1, so each node is 3 bytes longer than its SLDC
// counterpart: 40 for a split, 36 plus the list for a leaf.
Payload slc2_split(std::int32_t front, std::int32_t back, float seed) {
    return Payload().i32(0).u32(40).append(bounds(seed)).i32(front).i32(back);
}

Payload slc2_leaf(std::int32_t polygons, const Payload& list, float seed, std::int32_t type) {
    auto size = static_cast<std::uint32_t>(36 + list.size());
    return Payload().i32(type).u32(size).append(bounds(seed)).i32(polygons).append(list);
}

// The sum leaves out the 4 bytes of the size field itself; with no nodes the payload is just a
// zero size.
Payload shield_tree(const std::vector<Payload>& nodes) {
    std::size_t size = 0;
    for (const auto& node : nodes) size += node.size();
    return shield_tree_declaring(static_cast<std::uint32_t>(size), nodes);
}

Payload shield_tree_declaring(std::uint32_t tree_size, const std::vector<Payload>& nodes) {
    Payload tree;
    tree.u32(tree_size);
    for (const auto& node : nodes) tree.append(node);
    return tree;
}

ShieldShape split_to(std::size_t back_child) { return {true, back_child, 0, 0}; }
ShieldShape leaf(std::int32_t polygons, std::size_t list_size) { return {false, 0, polygons, list_size}; }

// The two numbers must match what the lambdas' functions write. Lambdas are used because default
// arguments, here the size and type, are lost when a function is passed by pointer.
Payload sldc_tree_of(const std::vector<ShieldShape>& shape) {
    return tree_of(
        shape, 37, 33, [](auto f, auto b, float s) { return sldc_split(f, b, s); },
        [](auto p, const Payload& l, float s) { return sldc_leaf(p, l, s); });
}

Payload slc2_tree_of(const std::vector<ShieldShape>& shape) {
    return tree_of(
        shape, 40, 36, [](auto f, auto b, float s) { return slc2_split(f, b, s); },
        [](auto p, const Payload& l, float s) { return slc2_leaf(p, l, s); });
}

}  // namespace bft
