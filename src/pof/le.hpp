// Little-endian loads and stores at any byte address.
//
// Model images are unaligned by definition, so every multi-byte field goes through std::memcpy: never a cast
// pointer. On a big-endian host the bytes are swapped after the copy.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace bf {

inline std::uint32_t swap_bytes(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline std::uint64_t swap_bytes(std::uint64_t v) {
    return (std::uint64_t{swap_bytes(static_cast<std::uint32_t>(v))} << 32) |
           swap_bytes(static_cast<std::uint32_t>(v >> 32));
}

template <class T>
inline T load_le(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = swap_bytes(value);
    return value;
}

template <class T>
inline void store_le(std::uint8_t* p, T value) {
    if constexpr (std::endian::native == std::endian::big) value = swap_bytes(value);
    std::memcpy(p, &value, sizeof value);
}

inline std::uint32_t load_u32(const std::uint8_t* p) { return load_le<std::uint32_t>(p); }
inline std::uint64_t load_u64(const std::uint8_t* p) { return load_le<std::uint64_t>(p); }
inline std::int32_t load_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(load_u32(p)); }
inline float load_f32(const std::uint8_t* p) { return std::bit_cast<float>(load_u32(p)); }
inline void store_u32(std::uint8_t* p, std::uint32_t v) { store_le(p, v); }
inline void store_i32(std::uint8_t* p, std::int32_t v) { store_le(p, static_cast<std::uint32_t>(v)); }

}  // namespace bf
