// The growing output image of the alignment pass.
//
// The output is appended to and grows as needed, so no input can overrun it; pad bytes are appended as explicit
// zeros rather than left to a pre-filled buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pof/bound_call.hpp"
#include "pof/le.hpp"

namespace bf {

struct ByteWriter {
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }
};

inline void append_bytes(ByteWriter& w, std::span<const std::uint8_t> s) {
    w.bytes.insert(w.bytes.end(), s.begin(), s.end());
}

inline void append_zeros(ByteWriter& w, std::size_t n) { w.bytes.resize(w.bytes.size() + n, 0); }

// `n` zero bytes appended, for the caller to fill in: one growth for a field or record of several parts, where an
// insert for each part would cost more than writing them.
inline std::uint8_t* append_room(ByteWriter& w, std::size_t n) {
    const std::size_t at = w.bytes.size();
    w.bytes.resize(at + n);
    return w.bytes.data() + at;
}

inline void append_u32(ByteWriter& w, std::uint32_t v) { store_u32(append_room(w, 4), v); }

// A counted string padded to `padded` bytes: the count, the text, then zero bytes up to `padded`.
inline void append_counted(ByteWriter& w, std::span<const std::uint8_t> text, std::uint32_t padded) {
    std::uint8_t* at = append_room(w, 4 + std::size_t{padded});
    store_u32(at, padded);
    std::copy(text.begin(), text.end(), at + 4);
}

inline void append_i32(ByteWriter& w, std::int32_t v) { append_u32(w, static_cast<std::uint32_t>(v)); }

// Where a pass hands its output on, in order, in pieces. A drain that can keep a piece whole takes it with `give`,
// leaving in its place an empty vector whose memory may be reused, so that the piece is not copied again.
struct OutputDrain {
    void (*write)(void* context, std::span<const std::uint8_t> bytes);
    void* context;
    void (*give)(void* context, std::vector<std::uint8_t>& bytes) = nullptr;
    // Called once all is handed on: the lines the drain adds to the pass's report behind its closing line (a
    // container its own size, say), or none.
    std::string (*close)(void* context) = nullptr;
};

// A drain into `object`: `Write` takes each piece, `Give` (if given) a piece it may keep, `Close` (if given) gives
// the drain's closing lines. Each is a member function of T or a free function taking a T& first.
template <auto Write, auto Give = nullptr, auto Close = nullptr, class T>
OutputDrain drain_to(T& object) {
    OutputDrain drain{&bound_call<Write, T, void, std::span<const std::uint8_t>>, &object};
    if constexpr (given<Give>) drain.give = &bound_call<Give, T, void, std::vector<std::uint8_t>&>;
    if constexpr (given<Close>) drain.close = &bound_call<Close, T, std::string>;
    return drain;
}

// A drain that drops what it is handed.
inline OutputDrain discarding_drain() {
    return OutputDrain{[](void*, std::span<const std::uint8_t>) {}, nullptr};
}

// Hands `bytes` on.
inline void drain_write(const OutputDrain& drain, std::span<const std::uint8_t> bytes) {
    drain.write(drain.context, bytes);
}

// Hands the bytes on and empties them.
inline void hand_over(const OutputDrain& drain, std::vector<std::uint8_t>& bytes) {
    if (drain.give) return drain.give(drain.context, bytes);
    drain_write(drain, bytes);
    bytes.clear();
}

// Rewrites a 32-bit field already written, such as a chunk's size once its payload is complete.
inline void patch_u32(ByteWriter& w, std::size_t at, std::uint32_t v) { store_u32(w.bytes.data() + at, v); }

}  // namespace bf
