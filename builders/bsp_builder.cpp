/*
 * Appends BSP blocks to one growing run of bytes and wraps such a run in a submodel payload. Sizes
 * and offsets are worked out from the parts at the moment a block is written, unless the caller
 * has stated a value, which is then written as given even where it disagrees with the bytes.
 * Setters return their own object for chaining, and where two of them touch the same field the
 * later call wins.
 */
#include "builders/bsp_builder.hpp"

#include <algorithm>

namespace bft {

Bsp& Bsp::block(std::uint32_t type, const Payload& body) {
    return header(type, static_cast<std::uint32_t>(8 + body.size())).raw(body);
}

Bsp& Bsp::header(std::uint32_t type, std::uint32_t size) {
    bytes.u32(type).u32(size);
    return *this;
}

// The constant 20 is the 8-byte header plus the two counts and the vertex offset. With 3 bytes
// before the vertices and 75 bytes of vertex data, the offset is 23 and the size 98.
Bsp& Bsp::defpoints(const Defpoints& d) {
    auto natural_offset = static_cast<std::int32_t>(20 + d.before.size());
    auto natural_size = static_cast<std::uint32_t>(20 + d.before.size() + d.vertex_data.size());
    header(defpoints_type, d.stated_size.value_or(natural_size));
    bytes.i32(d.vertex_count).i32(d.normal_count).i32(d.stated_vertex_offset.value_or(natural_offset));
    bytes.append(d.before).append(d.vertex_data);
    return *this;
}

Bsp& Bsp::sortnorm(const Sortnorm& s) {
    header(sortnorm_type, s.block_size);
    // The plane fields are filled up to 28 bytes, so the children start at byte 36 of the block.
    // The inner minimum keeps the unsigned subtraction from wrapping when more bytes are given.
    bytes.append(s.plane_fields).fill(28 - std::min<std::size_t>(28, s.plane_fields.size()), s.filler);
    for (std::int32_t child : s.children) bytes.i32(child);
    bytes.append(s.bounds_fields);
    // Header, plane fields and five children make 56 bytes. A block size below what is named
    // changes the header's figure but cuts no bytes.
    std::size_t named = 56 + s.bounds_fields.size();
    if (s.block_size > named) bytes.fill(s.block_size - named, s.filler);
    return *this;
}

Bsp& Bsp::end() { return header(end_type, 0); }

Bsp& Bsp::end_word() {
    bytes.u32(end_type);
    return *this;
}

Bsp& Bsp::raw(const Payload& more) {
    bytes.append(more);
    return *this;
}

Defpoints& Defpoints::counts(std::int32_t vertices, std::int32_t normals) {
    vertex_count = vertices;
    normal_count = normals;
    return *this;
}
Defpoints& Defpoints::before_vertices(const Payload& bytes) {
    before = bytes;
    return *this;
}
Defpoints& Defpoints::vertices(const Payload& bytes) {
    vertex_data = bytes;
    return *this;
}
Defpoints& Defpoints::vertex_offset(std::int32_t offset) {
    stated_vertex_offset = offset;
    return *this;
}
Defpoints& Defpoints::size(std::uint32_t size) {
    stated_size = size;
    return *this;
}

Sortnorm& Sortnorm::front(std::int32_t offset) { return children[0] = offset, *this; }
Sortnorm& Sortnorm::back(std::int32_t offset) { return children[1] = offset, *this; }
Sortnorm& Sortnorm::pre(std::int32_t offset) { return children[2] = offset, *this; }
Sortnorm& Sortnorm::post(std::int32_t offset) { return children[3] = offset, *this; }
Sortnorm& Sortnorm::on(std::int32_t offset) { return children[4] = offset, *this; }
Sortnorm& Sortnorm::all(std::int32_t offset) {
    for (auto& child : children) child = offset;
    return *this;
}
Sortnorm& Sortnorm::size(std::uint32_t size) { return block_size = size, *this; }
Sortnorm& Sortnorm::fill(std::uint8_t value) { return filler = value, *this; }
Sortnorm& Sortnorm::plane(const Payload& normal_point_reserved) { return plane_fields = normal_point_reserved, *this; }
// This overwrites the block size, so a differing size has to be set after the bounds.
Sortnorm& Sortnorm::bounds(const Payload& box) {
    bounds_fields = box;
    block_size = static_cast<std::uint32_t>(56 + box.size());
    return *this;
}

Submodel& Submodel::name(std::string_view s) {
    name_string = Payload().str(s);
    return *this;
}

Submodel& Submodel::properties(std::string_view s) {
    properties_string = Payload().str(s);
    return *this;
}

Submodel& Submodel::with_translation(std::int32_t type, std::int32_t axis) {
    translation = Translation{type, axis};
    return *this;
}

Submodel& Submodel::with_bsp(const Bsp& b) {
    bsp = b;
    return *this;
}

Submodel& Submodel::with_bsp_size(std::int32_t size) {
    bsp_data_size = size;
    return *this;
}

// The last term covers movement type and axis, the reserved word and the data size, plus 8 bytes
// for a translation. It has to follow the layout of payload(); an untouched submodel gives 60 + 4
// + 4 + 16 = 84.
std::size_t Submodel::bsp_start() const {
    return fixed.size() + name_string.size() + properties_string.size() + (translation ? 24 : 16);
}

Payload Submodel::payload() const {
    Payload p = Payload().append(fixed).append(name_string).append(properties_string);
    p.i32s({movement_type, movement_axis});
    if (translation) p.i32s({translation->type, translation->axis});
    return p.i32(reserved).i32(bsp_data_size.value_or(static_cast<std::int32_t>(bsp.size()))).append(bsp.bytes);
}

}  // namespace bft
