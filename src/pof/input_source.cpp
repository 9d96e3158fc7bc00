#include "pof/input_source.hpp"

namespace bf {

namespace {

std::span<const std::uint8_t> read_memory(void* image, std::uint64_t offset, std::size_t size) {
    return static_cast<std::span<const std::uint8_t>*>(image)->subspan(static_cast<std::size_t>(offset), size);
}

}  // namespace

InputSource memory_source(std::span<const std::uint8_t>& image) {
    return InputSource{read_memory, &image, image.size()};
}

}  // namespace bf
