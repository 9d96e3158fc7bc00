#include "pof/input_source.hpp"

namespace bf {

namespace {

// The context is the image's first byte; a pass fetches only what lies inside the size it was given.
std::span<const std::uint8_t> read_memory(void* image, std::uint64_t offset, std::size_t size) {
    return {static_cast<const std::uint8_t*>(image) + offset, size};
}

}  // namespace

InputSource memory_source(std::span<const std::uint8_t> image) {
    return InputSource{read_memory, const_cast<std::uint8_t*>(image.data()), image.size()};
}

}  // namespace bf
