/*
 * Writes text through stdio; a short count from fwrite means failure.
 */
#include "platform/stream_text.hpp"

namespace bf {

bool write_text(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace bf
