// Writing an aligned model out, shared by the file and folder drivers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bf {

struct TextSink;

// Writes `bytes` to `path` through a temporary file and a rename, so that no half-written model is ever left
// behind. When the file cannot be written prints "CANT WRITE FILE: <path>\n" and returns false.
bool write_aligned_model(std::string_view path, std::span<const std::uint8_t> bytes, TextSink& sink);

}  // namespace bf
