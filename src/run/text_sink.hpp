// The one narrow output layer: every notice and report line is appended here and written out in large blocks.
//
// A sink with no stream only collects text, which is how tests capture it exactly. A sink bound to a stream
// flushes itself when its buffer grows large, and its owner flushes it at the end of each model and before any
// wait for a key.
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "platform/printf_format.hpp"
#include "platform/system_error.hpp"

namespace bf {

class ProgressLine;

struct TextSink {
    std::string text;
    std::FILE* stream = nullptr;  // null: collect only
    bool terminal = false;        // the stream is a terminal: the console clear writes, outside text is escaped
    bool discard = false;         // text is dropped as it comes: a pass run for its verdict alone
    SystemFailure write_failure;  // why the first failed flush failed: some text is lost
    // The system's reasons for failures, one line each: written at once to `error_stream`, or collected in
    // `errors` when there is none.
    std::FILE* error_stream = nullptr;
    std::string errors;
    ProgressLine* progress = nullptr;  // a progress line standard error's lines are written around
};

void sink_printf(TextSink& sink, const char* format, ...) BF_PRINTF_FORMAT(2, 3);
void sink_write(TextSink& sink, std::string_view text);
// A line for a program to read (JSON): kept when `discard` drops the text of a run whose output is for a program.
void sink_json(TextSink& sink, std::string_view line);

// An integer in decimal, as printf writes it. For the lines every model prints, which printf would spend more
// on than the rest of a small model's pass.
template <std::integral T>
void sink_number(TextSink& sink, T value);

// A number as printf's "%.<decimals>f" writes it in the C locale, NaN and the infinities as nan, -nan, inf and
// -inf: the same bytes on every system, where C libraries differ in the sign of a NaN.
struct FixedText {
    char text[328];  // the largest double with 6 decimals and its sign, and a null
    std::size_t size;
};
FixedText fixed_text(double value, int decimals);
// The same number among the pieces of a line, written straight into it.
struct Fixed {
    double value;
    int decimals;
};

// Text from outside the program, among the pieces of a line: appended as sink_outside appends it.
struct OutsideText {
    std::string_view text;
};

// The most bytes each piece of a line takes, and the piece written at `out`, returning where it ends. A line's
// room is found once for all its pieces, which are then written one after another into it: a small model prints
// thousands of pieces, and growing the text for each would cost more than the pass spends on them.
inline std::size_t piece_most(const TextSink&, std::string_view text) { return text.size(); }
template <std::size_t N>
constexpr std::size_t piece_most(const TextSink&, const char (&)[N]) {
    return N - 1;  // a literal, its size known without a search for its end
}
std::size_t piece_most(const TextSink& sink, Fixed number);
std::size_t piece_most(const TextSink& sink, OutsideText text);
template <std::integral T>
constexpr std::size_t piece_most(const TextSink&, T) {
    return std::numeric_limits<T>::digits10 + 2;  // every digit and a sign
}

inline char* put_piece(char* out, const TextSink&, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}
template <std::size_t N>
char* put_piece(char* out, const TextSink&, const char (&text)[N]) {
    return std::copy(text, text + (N - 1), out);
}
char* put_piece(char* out, const TextSink& sink, Fixed number);
char* put_piece(char* out, const TextSink& sink, OutsideText text);
template <std::integral T>
char* put_piece(char* out, const TextSink&, T value) {
    return std::to_chars(out, out + std::numeric_limits<T>::digits10 + 2, value).ptr;
}

// Writes a sink bound to a stream out once its text has grown large.
void flush_if_large(TextSink& sink);

// A line of at most this many bytes is put together on the stack and appended in one piece: growing the text by
// the most its pieces could take would fill that room first, and shrinking it again is a second call.
inline constexpr std::size_t line_room = 256;

// The pieces one after another: text as it is, integers in decimal, Fixed numbers, outside text escaped as
// it must be. The report's lines are put together so, not through printf, which would spend more on a chunk's
// line than the pass spends on its chunk. A longer line is written straight into room at the end of the text.
template <class... Pieces>
void sink_pieces(TextSink& sink, const Pieces&... pieces) {
    if (sink.discard) return;
    const std::size_t most = (piece_most(sink, pieces) + ...);
    if (most <= line_room) {
        char line[line_room];
        char* out = line;
        ((out = put_piece(out, sink, pieces)), ...);
        sink.text.append(line, static_cast<std::size_t>(out - line));
    } else {
        const std::size_t at = sink.text.size();
        sink.text.resize(at + most);
        char* out = sink.text.data() + at;
        ((out = put_piece(out, sink, pieces)), ...);
        sink.text.resize(static_cast<std::size_t>(out - sink.text.data()));
    }
    flush_if_large(sink);
}

template <std::integral T>
void sink_number(TextSink& sink, T value) {
    sink_pieces(sink, value);
}

// Text that comes from outside the program: a model's chunk IDs, strings and PINF text, names in an archive,
// names from the file system and the command line. On a terminal, control bytes are shown as \xHH with lower-case
// hex digits, so that no file can send the terminal a control sequence: bytes below 32 other than tab and
// newline, byte 127, bytes 128 to 159 that are not part of a well-formed UTF-8 sequence, and the two bytes of each
// sequence for U+0080 to U+009F (C2 9B shows as \xc2\x9b). Anywhere else the text is kept byte for byte.
void sink_outside(TextSink& sink, std::string_view text);
// One piece of a longer outside text: the start of a UTF-8 sequence that the piece ends inside is held in `held`
// and judged with the next piece. After the last piece, sink_outside(sink, held) shows what is left.
void sink_outside_piece(TextSink& sink, std::string& held, std::string_view piece);
// The text as sink_outside would append it, for a line that sink_printf puts together.
std::string outside_text(const TextSink& sink, std::string_view text);
// Writes the collected text to the stream, if any, and empties the buffer. Returns false when this or any earlier
// flush (the automatic ones of a large buffer included) failed to write.
bool sink_flush(TextSink& sink);

// "brickfitter: <path>: <reason>\n" beside the message the sink has, which is flushed first so that the two
// come out in order on a terminal. No line when the failure has no reason.
void sink_os_error(TextSink& sink, std::string_view path, const SystemError& failure);
// The same for a failure that may be none (a source that could not tell why it failed): no line then.
void sink_os_error(TextSink& sink, std::string_view path, const SystemFailure& failure);

// "<head><name>: <what>\n", the shape of every line that names a file and what is wrong with it.
std::string named_line(std::string_view head, std::string_view name, std::string_view what);

// One line for standard error (a summary, say), after the sink's text so far: written to `error_stream`, or
// collected in `errors` when there is none.
void sink_error_line(TextSink& sink, std::string_view line);

// A sink that collects what one model of a batch prints, for `main` to print later in its turn: outside text is
// escaped as it would be on `main`.
TextSink worker_sink(const TextSink& main);
// Appends what `from` collected to `to`, its reasons to `to`'s standard error, and empties `from`.
void pass_on(TextSink& to, TextSink& from);
// Where a sink that collects had got to: the text and reasons of many models collected one after another in one
// sink, so that each does not grow a buffer of its own, are passed on a model at a time between marks.
struct SinkMark {
    std::size_t text = 0, errors = 0;
};
inline SinkMark sink_mark(const TextSink& sink) { return {sink.text.size(), sink.errors.size()}; }
// Passes on to `to` what `from` collected from `at` to `end` (a large part written to `to`'s stream straight from
// where it lies, after `to`'s text), its reasons to `to`'s standard error, and moves `at` to `end`.
void pass_on_part(TextSink& to, const TextSink& from, SinkMark& at, SinkMark end);

// After a failed flush: "brickfitter: standard output: <reason>\n". Call once, at the end of the run.
void report_lost_output(TextSink& sink);

// A sink bound to standard output, its reasons to standard error.
TextSink stdout_sink();

}  // namespace bf
