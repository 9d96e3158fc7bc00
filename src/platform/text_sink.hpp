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
    bool terminal = false;        // the stream is a terminal: the console clear writes, outside text is escaped
    bool write_failed = false;    // a flush has failed, so some text is lost
    bool discard = false;         // text is dropped as it comes: a pass run for its verdict alone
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

// Text that comes from outside the program: a model's chunk IDs, strings and PINF text, names in an archive,
// names from the file system and the command line. On a terminal, bytes below 32 other than tab and newline,
// and byte 127, are shown as \xHH with lower-case hex digits, so that no file can send the terminal a control
// sequence; anywhere else the text is kept byte for byte.
void sink_outside(TextSink& sink, std::string_view text);
// The text as sink_outside would append it, for a line that sink_printf puts together.
std::string outside_text(const TextSink& sink, std::string_view text);
// Writes the collected text to the stream, if any, and empties the buffer. Returns false when this or any earlier
// flush (the automatic ones of a large buffer included) failed to write.
bool sink_flush(TextSink& sink);

// A sink bound to standard output.
TextSink stdout_sink();

}  // namespace bf
