// Builds the records of the string-bearing chunks readably, either as they stand in an input model or, with
// Form::padded, as the alignment pass must write them (every counted string padded with zeros to a multiple
// of 4). Lists that the tool never interprets (glow points, spline path and turret entries) are filled with
// distinct non-zero bytes, so that a copy that drops or moves them shows.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "builders/pof_builder.hpp"

namespace bft {

enum class Form { as_is, padded };

// A counted string; padded: its length rounded up to a multiple of 4 and zero bytes behind the text.
Payload counted(std::string_view text, Form form = Form::as_is);

// A record count, then the records.
Payload records(std::initializer_list<Payload> list);

Payload thruster(std::string_view properties, std::int32_t glows, Form form = Form::as_is);

struct GlowBankFields {
    std::int32_t disp_time = 0, on_time = 0, off_time = 0, parent = 0, lod = 0, type = 0;
};
Payload glow_bank(GlowBankFields fields, std::string_view properties, std::int32_t glow_points,
                  Form form = Form::as_is);

Payload texture(std::string_view name, Form form = Form::as_is);

Payload special_point(std::string_view name, std::string_view properties, std::array<float, 4> position_radius,
                      Form form = Form::as_is);

using DockPointValues = std::array<float, 6>;  // position x, y, z, normal x, y, z
Payload dock(std::string_view properties, std::int32_t spline_paths, std::vector<DockPointValues> points,
             Form form = Form::as_is);

struct PathVertexValues {
    float x, y, z, radius;
    std::int32_t turrets = 0;
};
Payload path(std::string_view name, std::string_view properties, std::vector<PathVertexValues> vertices,
             Form form = Form::as_is);

// `n` entries of `entry_size` bytes of distinct non-zero filler.
Payload filler(std::size_t n, std::size_t entry_size);

}  // namespace bft
