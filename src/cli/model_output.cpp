#include "cli/model_output.hpp"

#include <string>

#include "platform/files.hpp"
#include "platform/text_sink.hpp"

namespace bf {

bool write_aligned_model(std::string_view path, std::span<const std::uint8_t> bytes, TextSink& sink) {
    std::string error;
    if (write_file_atomically(std::filesystem::path(path), bytes, error)) return true;
    sink_printf(sink, "CANT WRITE FILE: %.*s\n", static_cast<int>(path.size()), path.data());
    return false;
}

}  // namespace bf
