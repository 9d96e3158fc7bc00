#include "platform/stream_text.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_console.hpp"
#endif

namespace bf {

bool write_text(std::FILE* stream, std::string_view text) {
#if defined(_WIN32)
    if (windows::is_console(stream)) return std::fflush(stream) == 0 && windows::write_console(stream, text);
#endif
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace bf
