#include "pof/chunk_stream.hpp"

#include <cstring>

#include "pof/le.hpp"

namespace bf {

void read_typechar_and_size(const std::uint8_t* bytes, char* type_char, std::uint32_t* size_int) {
    std::memcpy(type_char, bytes, 4);
    type_char[4] = '\0';
    *size_int = load_u32(bytes + 4);
}

Damage payload_damage(const Chunk& chunk, PayloadFault fault) {
    return Damage{std::string(chunk.id()), image_offset(chunk, fault.at), std::move(fault.what)};
}

Damage chunk_damage(const Chunk& chunk, std::string what) {
    return Damage{std::string(chunk.id()), chunk.offset, std::move(what)};
}

Damage short_file_damage(std::uint64_t image_size) {
    return Damage{"FILE", 0, "the file is " + std::to_string(image_size) + " bytes, shorter than its 8-byte header",
                  true};
}

Damage chunk_past_end_damage(const Chunk& chunk) {
    return Damage{std::string(chunk.id()), chunk.offset,
                  "its payload of " + std::to_string(chunk.size) + " bytes runs past the end of the file"};
}

}  // namespace bf
