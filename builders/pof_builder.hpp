// Builds POF models for tests, readably: Model(2117).chunk("TXTR", Payload().i32(1).str("abcde")).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bft {

using Bytes = std::vector<std::uint8_t>;

// Appends `piece` to `out`: a drain into memory, as bf::drain_to<bft::collect>(out).
inline void collect(Bytes& out, std::span<const std::uint8_t> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
}

// A run of little-endian fields.
struct Payload {
    Bytes bytes;

    Payload& i32(std::int32_t v);
    Payload& u32(std::uint32_t v);
    Payload& f32(float v);
    Payload& u8(std::uint8_t v);
    Payload& u16(std::uint16_t v);
    Payload& i32s(std::initializer_list<std::int32_t> values);
    Payload& f32s(std::initializer_list<float> values);
    // Raw text bytes, no length in front.
    Payload& text(std::string_view s);
    // A counted string: its 32-bit length, then its bytes.
    Payload& str(std::string_view s);
    // A counted string whose stored length differs from its text (damaged or odd models).
    Payload& str_with_length(std::int32_t length, std::string_view s);
    Payload& zeros(std::size_t n);
    Payload& fill(std::size_t n, std::uint8_t value);
    Payload& append(const Payload& other);
    Payload& append(std::span<const std::uint8_t> other);

    std::size_t size() const { return bytes.size(); }
};

// A model: the file header, then chunks.
struct Model {
    explicit Model(std::int32_t version, std::string_view signature = "PSPO");

    // A chunk whose size field holds the payload's size.
    Model& chunk(std::string_view id, const Payload& payload);
    // A chunk whose size field says `declared_size`, whatever the payload holds.
    Model& chunk_declared(std::string_view id, std::uint32_t declared_size, const Payload& payload);
    // Raw bytes after the chunks (a short tail, say).
    Model& raw(const Payload& bytes);

    Bytes image() const { return bytes.bytes; }

    Payload bytes;
};

// One chunk as it stands in a file: ID, size and payload.
Bytes chunk_bytes(std::string_view id, const Payload& payload);

std::string to_string(std::span<const std::uint8_t> bytes);
Bytes to_bytes(std::string_view text);

}  // namespace bft
