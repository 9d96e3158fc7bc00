// The one narrow output layer: every notice and report line is appended here and written out in large blocks.
//
// A sink with no stream only collects text, which is how tests capture it exactly. A sink bound to a stream
// flushes itself when its buffer grows large, and its owner flushes it at the end of each model and before any
// wait for a key.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace bf {

struct TextSink {
    std::string text;
    std::FILE* stream = nullptr;  // null: collect only
    bool terminal = false;        // the stream is a terminal (the console clear writes only then)
    bool write_failed = false;    // a flush has failed, so some text is lost
};

#if defined(__MINGW32__)
// libstdc++ has mingw-w64 use its own C99 printf family (%zu, %lld), which GCC checks as gnu_printf; plain
// printf there means the system library's older formats.
#define BF_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__)
#define BF_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define BF_PRINTF_FORMAT(fmt_index, first_arg)
#endif

void sink_printf(TextSink& sink, const char* format, ...) BF_PRINTF_FORMAT(2, 3);
void sink_write(TextSink& sink, std::string_view text);
// Writes the collected text to the stream, if any, and empties the buffer. Returns false when this or any earlier
// flush (the automatic ones of a large buffer included) failed to write.
bool sink_flush(TextSink& sink);

// A sink bound to standard output.
TextSink stdout_sink();

}  // namespace bf
