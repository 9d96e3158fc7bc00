/*
 * Serialises numbers, text and chunks into growing byte vectors from which test models are
 * assembled. The wider integers, floats and counted strings reduce to single bytes pushed lowest
 * first, so the output doesn't depend on the host's byte order. The append methods return the
 * object itself, so calls chain and their order is the layout of the file.
 */
#include "builders/pof_builder.hpp"

#include <bit>
#include <cstring>

namespace bft {

Payload& Payload::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
Payload& Payload::i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
// The float's bit pattern is stored, not its value converted to an integer: 1.0f becomes
// 0x3F800000, written as 00 00 80 3F.
Payload& Payload::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
Payload& Payload::u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
}
Payload& Payload::u16(std::uint16_t v) {
    return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8));
}
Payload& Payload::i32s(std::initializer_list<std::int32_t> values) {
    for (auto v : values) i32(v);
    return *this;
}
Payload& Payload::f32s(std::initializer_list<float> values) {
    for (auto v : values) f32(v);
    return *this;
}
Payload& Payload::text(std::string_view s) {
    for (char c : s) bytes.push_back(static_cast<std::uint8_t>(c));
    return *this;
}
// The length counts the text alone, and neither terminator nor padding follows: "abcde" takes 4 +
// 5 = 9 bytes, leaving the next field unaligned.
Payload& Payload::str(std::string_view s) { return i32(static_cast<std::int32_t>(s.size())).text(s); }
Payload& Payload::str_with_length(std::int32_t length, std::string_view s) { return i32(length).text(s); }
Payload& Payload::zeros(std::size_t n) { return fill(n, 0); }
Payload& Payload::fill(std::size_t n, std::uint8_t value) {
    bytes.insert(bytes.end(), n, value);
    return *this;
}
Payload& Payload::append(const Payload& other) { return append(other.bytes); }
Payload& Payload::append(std::span<const std::uint8_t> other) {
    bytes.insert(bytes.end(), other.begin(), other.end());
    return *this;
}

// The signature is cut or zero-padded to four bytes, so the header is 8 bytes whatever is passed:
// "PS" gets two zeros before the version.
Model::Model(std::int32_t version, std::string_view signature) {
    bytes.text(signature.substr(0, 4));
    bytes.zeros(4 - std::min<std::size_t>(4, signature.size()));
    bytes.i32(version);
}

Model& Model::chunk(std::string_view id, const Payload& payload) {
    return chunk_declared(id, static_cast<std::uint32_t>(payload.size()), payload);
}

// A longer ID is cut to four bytes but a shorter one isn't padded, so pass four characters to keep
// the size field in place.
Model& Model::chunk_declared(std::string_view id, std::uint32_t declared_size, const Payload& payload) {
    bytes.text(id.substr(0, 4)).u32(declared_size).append(payload);
    return *this;
}

Model& Model::raw(const Payload& more) {
    bytes.append(more);
    return *this;
}

Bytes chunk_bytes(std::string_view id, const Payload& payload) {
    return Payload().text(id.substr(0, 4)).u32(static_cast<std::uint32_t>(payload.size())).append(payload).bytes;
}

std::string to_string(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace bft
