/*
 * Decodes the 8-byte header shape shared by the file and its chunks, and builds the damage reports
 * for broken framing.
 */
#include "pof/chunk_stream.hpp"

#include <cstring>

#include "pof/le.hpp"

namespace bf {

void read_typechar_and_size(const std::uint8_t* bytes, char* type_char, std::uint32_t* size_int) {
    std::memcpy(type_char, bytes, 4);
    // The fifth byte ends the ID, so the array must hold 5 characters.
    type_char[4] = '\0';
    *size_int = load_u32(bytes + 4);
}

Damage payload_damage(const Chunk& chunk, PayloadFault fault) {
    // Payload offsets become image offsets: a fault at 4 in a chunk whose header is at 100 is
    // reported at 112.
    return Damage{std::string(chunk.id()), image_offset(chunk, fault.at), std::move(fault.what)};
}

Damage chunk_damage(const Chunk& chunk, std::string what) {
    return Damage{std::string(chunk.id()), chunk.offset, std::move(what)};
}

Damage short_file_damage(std::uint64_t image_size) {
    return Damage{"FILE", 0, "it is " + std::to_string(image_size) + " bytes, shorter than the 8-byte file header",
                  DamageScope::not_a_model};
}

std::optional<Damage> signature_damage(std::span<const std::uint8_t> header) {
    // The size less 1 leaves out the literal's terminating zero, so 4 bytes are compared and the
    // header must hold at least that many.
    if (std::memcmp(header.data(), pof_signature, sizeof pof_signature - 1) == 0) return std::nullopt;
    return Damage{"FILE", 0, "it does not begin with PSPO", DamageScope::not_a_model};
}

Damage chunk_past_end_damage(const Chunk& chunk) {
    return Damage{std::string(chunk.id()), chunk.offset,
                  "its payload of " + std::to_string(chunk.size) + " bytes runs past the end of the file"};
}

}  // namespace bf
