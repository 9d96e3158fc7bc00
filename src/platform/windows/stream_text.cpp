/*
 * Writes text past the stream's buffer, which is flushed first so that earlier output keeps its
 * place.
 */
#include "platform/stream_text.hpp"

#include "platform/windows/win32_console.hpp"

namespace bf {

bool write_text(std::FILE* stream, std::string_view text) {
    if (std::fflush(stream) != 0) return false;
    return windows::is_console(stream) ? windows::write_console(stream, text) : windows::write_straight(stream, text);
}

}  // namespace bf
