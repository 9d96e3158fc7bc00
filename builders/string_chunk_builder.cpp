/*
 * Composes the byte images of string-bearing records by chaining calls on a Payload. Each builder
 * returns its own Payload, which can be handed to records() to form a list. Strings go through
 * counted(), so the Form passed in decides only their padding; numbers and filler entries are the
 * same in both forms.
 */
#include "builders/string_chunk_builder.hpp"

namespace bft {

namespace {

// A negative count (a damaged record) gets no entries.
std::size_t entries(std::int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

}  // namespace

// Text of 5 bytes gets pad 3: a count of 8, the text, three zeros. Empty text and lengths already
// divisible by 4 come out the same in both forms.
Payload counted(std::string_view text, Form form) {
    if (form == Form::as_is || text.size() % 4 == 0) return Payload().str(text);
    std::size_t pad = 4 - text.size() % 4;
    return Payload().i32(static_cast<std::int32_t>(text.size() + pad)).text(text).zeros(pad);
}

Payload records(std::initializer_list<Payload> list) {
    Payload p;
    p.i32(static_cast<std::int32_t>(list.size()));
    for (const auto& record : list) p.append(record);
    return p;
}

// Bytes cycle through 0x41 to 0x75. As 53 shares no factor with 4 or 28, neighbouring entries
// differ: the second 28-byte entry starts with 0x5D.
Payload filler(std::size_t n, std::size_t entry_size) {
    Payload p;
    for (std::size_t i = 0; i < n * entry_size; ++i) p.u8(static_cast<std::uint8_t>(0x41 + i % 53));
    return p;
}

// The count is written as given, so -1 appears in the record while no entries follow it.
Payload thruster(std::string_view properties, std::int32_t glows, Form form) {
    return Payload().i32(glows).append(counted(properties, form)).append(filler(entries(glows), 28));
}

Payload glow_bank(GlowBankFields f, std::string_view properties, std::int32_t glow_points, Form form) {
    return Payload()
        .i32s({f.disp_time, f.on_time, f.off_time, f.parent, f.lod, f.type, glow_points})
        .append(counted(properties, form))
        .append(filler(entries(glow_points), 28));
}

Payload texture(std::string_view name, Form form) { return counted(name, form); }

Payload special_point(std::string_view name, std::string_view properties, std::array<float, 4> position_radius,
                      Form form) {
    Payload p = counted(name, form).append(counted(properties, form));
    for (float v : position_radius) p.f32(v);
    return p;
}

Payload dock(std::string_view properties, std::int32_t spline_paths, std::vector<DockPointValues> points, Form form) {
    Payload p = counted(properties, form).i32(spline_paths).append(filler(entries(spline_paths), 4));
    p.i32(static_cast<std::int32_t>(points.size()));
    for (const auto& point : points)
        for (float v : point) p.f32(v);
    return p;
}

Payload path(std::string_view name, std::string_view properties, std::vector<PathVertexValues> vertices, Form form) {
    Payload p = counted(name, form).append(counted(properties, form));
    p.i32(static_cast<std::int32_t>(vertices.size()));
    // Each vertex carries its own turret list, so vertices vary in length: 20 bytes plus 4 per
    // turret.
    for (const auto& v : vertices)
        p.f32s({v.x, v.y, v.z, v.radius}).i32(v.turrets).append(filler(entries(v.turrets), 4));
    return p;
}

}  // namespace bft
