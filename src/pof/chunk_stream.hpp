// Framing of a POF model: an 8-byte file header (signature, version), then chunks back to back to the end of
// the image. A chunk is a 4-character ID, an unsigned 32-bit payload size, and the payload.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pof/damage.hpp"

namespace bf {

inline constexpr std::size_t file_header_size = 8;
inline constexpr std::size_t chunk_header_size = 8;

// Versions that change what the passes do.
inline constexpr std::int32_t version_radius_first = 2115;     // above: radius follows the submodel number
inline constexpr std::int32_t version_fuel_properties = 2116;  // above: thrusters carry properties
inline constexpr std::int32_t version_with_sldc = 2117;        // raised, tree converted to SLC2
inline constexpr std::int32_t version_with_angles = 2118;      // gun points carry an angle offset
inline constexpr std::int32_t new_pof_version = 2200;          // read as aligned, shield tree in SLC2 form

// n rounded up to a multiple of 4. Computed in 64 bits so that sizes near 2^32 cannot wrap.
inline constexpr std::uint64_t padded_size(std::uint64_t n) { return (n & 3) ? (n & ~std::uint64_t{3}) + 4 : n; }
inline constexpr bool is_aligned(std::uint64_t n) { return (n & 3) == 0; }
// Whether every byte is zero, as the padding the alignment writes is.
inline bool all_zero(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

// Reads the 4 ID bytes at `bytes` into type_char (zero-terminated) and the 32-bit value at bytes + 4 into
// size_int. On the file header this yields the signature and the version. `bytes` must hold 8 bytes.
void read_typechar_and_size(const std::uint8_t* bytes, char* type_char, std::uint32_t* size_int);

// The header of one chunk as the chunk cursor frames it.
struct Chunk {
    char type_char[5];             // the ID, zero-terminated; compares only up to a zero byte
    std::uint32_t size;            // declared payload size
    std::uint64_t offset;          // offset of the chunk header in the image
    bool fits;                     // the declared payload lies inside the image
    std::string_view id() const {  // at most 4 bytes: found in line, as every chunk of every pass asks for it
        return {type_char, static_cast<std::size_t>(std::find(type_char, type_char + 4, '\0') - type_char)};
    }
};

// Where payload offset `at` of `chunk` lies in the image.
inline std::uint64_t image_offset(const Chunk& chunk, std::uint64_t at) {
    return chunk.offset + chunk_header_size + at;
}

// The damage of a fault found inside `chunk`'s payload, at its image offset.
Damage payload_damage(const Chunk& chunk, PayloadFault fault);
// The damage of `chunk` as a whole, at its header.
Damage chunk_damage(const Chunk& chunk, std::string what);

// Every POF model begins with this signature; the engine refuses any file that does not.
inline constexpr char pof_signature[] = "PSPO";

// The damage both passes report for an image that is no POF model: shorter than its file header, or with a file
// header (8 bytes) that does not begin with the signature.
Damage short_file_damage(std::uint64_t image_size);
std::optional<Damage> signature_damage(std::span<const std::uint8_t> header);
// The damage both passes report for a chunk whose declared payload runs past the end of the image.
Damage chunk_past_end_damage(const Chunk& chunk);

}  // namespace bf
