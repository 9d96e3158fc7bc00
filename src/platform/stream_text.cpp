/*
 * Sends text out with fwrite or, on Windows, with one writer for consoles and another for
 * everything else.
 */
#include "platform/stream_text.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_console.hpp"
#endif

namespace bf {

bool write_text(std::FILE* stream, std::string_view text) {
#if defined(_WIN32)
    // Output still buffered goes first, to keep its place before this text.
    if (std::fflush(stream) != 0) return false;
    return windows::is_console(stream) ? windows::write_console(stream, text) : windows::write_straight(stream, text);
#else
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
#endif
}

}  // namespace bf
