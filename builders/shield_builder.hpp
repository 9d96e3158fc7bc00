// Builds shield collision trees for tests, in both forms:
//   sldc_tree({sldc_split(37, 74), sldc_leaf(2, Payload().zeros(4)), sldc_leaf(1, Payload().zeros(8))})
// or from a shape, whose offsets the builder works out for either form:
//   sldc_tree_of({split_to(4), split_to(3), leaf(1, 5), leaf(2, 0), leaf(1, 9)})
#pragma once

#include <cstdint>
#include <vector>

#include "builders/pof_builder.hpp"

namespace bft {

// One node's bounds are the six floats seed, seed + 1, ... seed + 5, so nodes can be told apart.
Payload sldc_node(std::uint8_t type, std::uint32_t size, float seed = 0);  // the 29-byte common part only
Payload sldc_split(std::int32_t front, std::int32_t back, float seed = 0, std::uint32_t size = 37);
Payload sldc_leaf(std::int32_t polygons, const Payload& list, float seed = 0, std::uint8_t type = 1);

Payload slc2_split(std::int32_t front, std::int32_t back, float seed = 0);
Payload slc2_leaf(std::int32_t polygons, const Payload& list, float seed = 0, std::int32_t type = 1);

// A tree payload: the tree size (the sum of the node sizes, or `tree_size`), then the nodes.
Payload shield_tree(const std::vector<Payload>& nodes);
Payload shield_tree_declaring(std::uint32_t tree_size, const std::vector<Payload>& nodes);

// A node of a tree shape, listed in file order (a split node's front child follows it directly).
struct ShieldShape {
    bool split = false;
    std::size_t back_child = 0;  // split: index of the back child in the list
    std::int32_t polygons = 0;   // leaf
    std::size_t list_size = 0;   // leaf: bytes of polygon list
};
ShieldShape split_to(std::size_t back_child);
ShieldShape leaf(std::int32_t polygons, std::size_t list_size);

// The shape as an SLDC or an SLC2 tree payload. Node i has bounds seed 10 * i; a leaf's polygon list is the
// bytes i, i + 1, ...; each split node's back offset is the sum of the sizes of the nodes before its back child.
Payload sldc_tree_of(const std::vector<ShieldShape>& shape);
Payload slc2_tree_of(const std::vector<ShieldShape>& shape);

}  // namespace bft
