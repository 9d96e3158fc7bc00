#include "pof/input_source.hpp"

#include <cstring>

namespace bf {

namespace {

// The context is the image's first byte; a pass fetches only what lies inside the size it was given.
std::span<const std::uint8_t> read_memory(void* image, std::uint64_t offset, std::size_t size) {
    return {static_cast<const std::uint8_t*>(image) + offset, size};
}

}  // namespace

bool read_into(const InputSource& in, std::uint64_t offset, std::span<std::uint8_t> into) {
    if (into.empty()) return true;
    if (in.read_into) return in.read_into(in.context, offset, into);
    const std::span<const std::uint8_t> bytes = fetch(in, offset, into.size());
    if (bytes.size() != into.size()) return false;
    std::memcpy(into.data(), bytes.data(), bytes.size());
    return true;
}

InputSource memory_source(std::span<const std::uint8_t> image) {
    return InputSource{read_memory, const_cast<std::uint8_t*>(image.data()), image.size()};
}

}  // namespace bf
