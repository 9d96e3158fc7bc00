// Where a pass reads a model from: a file read a window at a time, an archive member or an image in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/system_error.hpp"
#include "pof/bound_call.hpp"

namespace bf {

// `size` bytes, walked from the front. `fetch` gives the `size` bytes from `offset` on (never past the end, never
// none), valid until its next call, or fewer when they cannot be read; `failure`, when the source has it, then
// says why (a failure of the system, or a file cut short while it was read). `read_into`, when the source has it,
// reads the bytes from `offset` on straight into the caller's memory, filling `into` (never past the end): true
// when it did, else `failure` says why, as for a fetch.
struct InputSource {
    std::span<const std::uint8_t> (*fetch)(void* context, std::uint64_t offset, std::size_t size);
    void* context;
    std::uint64_t size;
    SystemFailure (*failure)(void* context) = nullptr;
    bool (*read_into)(void* context, std::uint64_t offset, std::span<std::uint8_t> into) = nullptr;
};

// `object`'s `size` bytes as a source: `Fetch` gives them, `Failure` (if given) says why it gave fewer, `ReadInto`
// (if given) reads them into the caller's memory. Each is a member function of T or a free function taking a T& first.
template <auto Fetch, auto Failure = nullptr, auto ReadInto = nullptr, class T>
InputSource source_of(T& object, std::uint64_t size) {
    InputSource in{&bound_call<Fetch, T, std::span<const std::uint8_t>, std::uint64_t, std::size_t>, &object, size};
    if constexpr (given<Failure>) in.failure = &bound_call<Failure, T, SystemFailure>;
    if constexpr (given<ReadInto>)
        in.read_into = &bound_call<ReadInto, T, bool, std::uint64_t, std::span<std::uint8_t>>;
    return in;
}

inline std::span<const std::uint8_t> fetch(const InputSource& in, std::uint64_t offset, std::size_t size) {
    return in.fetch(in.context, offset, size);
}

// Fills `into` with the bytes from `offset` on: read straight into it where the source can, else fetched and copied,
// so that a caller keeping the bytes copies them only where it must. False when they could not all be read.
bool read_into(const InputSource& in, std::uint64_t offset, std::span<std::uint8_t> into);

// Why the source's last fetch gave fewer bytes, as far as it can tell.
inline SystemFailure failure_of(const InputSource& in) { return in.failure ? in.failure(in.context) : SystemFailure{}; }

// An image in memory as a source: every fetch is a part of it, and none fails. The bytes must outlive the source.
InputSource memory_source(std::span<const std::uint8_t> image);

}  // namespace bf
