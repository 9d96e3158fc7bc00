// Builds submodel chunk payloads and their BSP data for tests, readably:
//   Submodel().name("turret").with_bsp(Bsp().defpoints(Defpoints().counts(3, 0).vertices(...)).end())
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "builders/pof_builder.hpp"

namespace bft {

inline constexpr std::uint32_t end_type = 0;
inline constexpr std::uint32_t defpoints_type = 1;
inline constexpr std::uint32_t flatpoly_type = 2;
inline constexpr std::uint32_t tmappoly_type = 3;
inline constexpr std::uint32_t sortnorm_type = 4;
inline constexpr std::uint32_t boundbox_type = 5;

// A DEFPOINTS block: header, counts, vertex offset, the bytes before the vertex data, the vertex data. The
// vertex offset defaults to where the vertex data starts, the size to the whole block.
struct Defpoints {
    std::int32_t vertex_count = 0, normal_count = 0;
    Payload before, vertex_data;
    std::optional<std::int32_t> stated_vertex_offset;
    std::optional<std::uint32_t> stated_size;

    Defpoints& counts(std::int32_t vertices, std::int32_t normals);
    Defpoints& before_vertices(const Payload& bytes);
    Defpoints& vertices(const Payload& bytes);
    Defpoints& vertex_offset(std::int32_t offset);
    Defpoints& size(std::uint32_t size);
};

// A SORTNORM block of 56 bytes unless told otherwise; the child offsets count from the block's first byte, 0
// for an absent list. The bytes the block does not name hold `fill`; `plane` and `bounds` name the bytes before
// and behind the children, as real models fill them.
struct Sortnorm {
    std::int32_t children[5] = {0, 0, 0, 0, 0};  // front, back, pre, post, on
    std::uint32_t block_size = 56;
    std::uint8_t filler = 0;
    Payload plane_fields;   // at most 28 bytes: normal, point, reserved
    Payload bounds_fields;  // behind the children

    Sortnorm& front(std::int32_t offset);
    Sortnorm& back(std::int32_t offset);
    Sortnorm& pre(std::int32_t offset);
    Sortnorm& post(std::int32_t offset);
    Sortnorm& on(std::int32_t offset);
    Sortnorm& all(std::int32_t offset);
    Sortnorm& size(std::uint32_t size);
    Sortnorm& fill(std::uint8_t value);
    Sortnorm& plane(const Payload& normal_point_reserved);
    // The bytes behind the children; the block grows to hold them.
    Sortnorm& bounds(const Payload& box);
};

// A run of BSP blocks.
struct Bsp {
    Payload bytes;

    // A block of `type` whose size field covers its header and `body`.
    Bsp& block(std::uint32_t type, const Payload& body);
    // A block header saying `size`, whatever follows it.
    Bsp& header(std::uint32_t type, std::uint32_t size);
    Bsp& defpoints(const Defpoints& d);
    Bsp& sortnorm(const Sortnorm& s);
    // An end block as real models store it: type 0, size 0.
    Bsp& end();
    // An end block's type word alone.
    Bsp& end_word();
    Bsp& raw(const Payload& more);

    std::size_t size() const { return bytes.size(); }
};

// The translation type and axis that models of version 2301 and later carry behind the movement axis.
struct Translation {
    std::int32_t type, axis;
};

// The payload of an OBJ2 or SOBJ chunk. The fixed block is 60 bytes laid out by the test; the BSP data size
// defaults to the size of `bsp`.
struct Submodel {
    Payload fixed = Payload().zeros(60);
    Payload name_string = Payload().i32(0);
    Payload properties_string = Payload().i32(0);
    std::int32_t movement_type = -1, movement_axis = -1, reserved = 0;
    std::optional<Translation> translation;  // absent: the layout of versions before 2301
    std::optional<std::int32_t> bsp_data_size;
    Bsp bsp;

    Submodel& name(std::string_view s);
    Submodel& properties(std::string_view s);
    Submodel& with_translation(std::int32_t type, std::int32_t axis);
    Submodel& with_bsp(const Bsp& b);
    Submodel& with_bsp_size(std::int32_t size);

    // Payload offset of the first BSP block.
    std::size_t bsp_start() const;
    Payload payload() const;
};

}  // namespace bft
