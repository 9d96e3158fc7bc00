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

}  // namespace bf
