#include "pof/chunk_stream.hpp"

#include <cstring>

#include "pof/le.hpp"

namespace bf {

void read_typechar_and_size(const std::uint8_t* bytes, char* type_char, std::uint32_t* size_int) {
    std::memcpy(type_char, bytes, 4);
    type_char[4] = '\0';
    *size_int = load_u32(bytes + 4);
}

void read_typeint_and_size(const std::uint8_t* bytes, std::uint32_t* type_int, std::uint32_t* size_int) {
    *type_int = load_u32(bytes);
    *size_int = load_u32(bytes + 4);
}

Chunk read_chunk(std::span<const std::uint8_t> image, std::size_t offset) {
    Chunk chunk{};
    chunk.offset = offset;
    read_typechar_and_size(image.data() + offset, chunk.type_char, &chunk.size);
    std::size_t left = image.size() - offset - chunk_header_size;
    chunk.fits = chunk.size <= left;
    if (chunk.fits) chunk.payload = image.subspan(offset + chunk_header_size, chunk.size);
    return chunk;
}

}  // namespace bf

namespace bf {

Damage short_file_damage(std::size_t image_size) {
    return Damage{"FILE", 0, "the file is " + std::to_string(image_size) + " bytes, shorter than its 8-byte header",
                  true};
}

Damage chunk_past_end_damage(const Chunk& chunk) {
    return Damage{std::string(chunk.id()), chunk.offset,
                  "its payload of " + std::to_string(chunk.size) + " bytes runs past the end of the file"};
}

}  // namespace bf
