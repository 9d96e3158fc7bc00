// A bounds-checked cursor over a byte span.
//
// need(n) compares n with what remains, never pos + n with the end, so sizes near 2^32 cannot wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pof/le.hpp"

namespace bf {

struct ByteReader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;

    std::size_t remaining() const { return bytes.size() - pos; }
    bool need(std::uint64_t n) const { return n <= remaining(); }
    const std::uint8_t* here() const { return bytes.data() + pos; }

    // Callers check need() first; these only read and advance.
    std::uint32_t u32() {
        std::uint32_t v = load_u32(here());
        pos += 4;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::span<const std::uint8_t> take(std::size_t n) {
        auto s = bytes.subspan(pos, n);
        pos += n;
        return s;
    }
};

struct CountedString {
    std::int32_t length = 0;
    std::span<const std::uint8_t> text;
};

// How a counted string (a signed 32-bit length, then that many bytes of text) read.
enum class StringRead { ok, no_length, negative_length, past_end };

// Reads the counted string at the reader. On success the reader has moved past it; otherwise it stays at the
// length field, and `out.length` holds the length when it was there to read.
inline StringRead read_counted_string(ByteReader& in, CountedString& out) {
    if (!in.need(4)) return StringRead::no_length;
    out.length = load_i32(in.here());
    if (out.length < 0) return StringRead::negative_length;
    if (4 + static_cast<std::uint64_t>(out.length) > in.remaining()) return StringRead::past_end;
    in.pos += 4;
    out.text = in.take(static_cast<std::size_t>(out.length));
    return StringRead::ok;
}

}  // namespace bf
