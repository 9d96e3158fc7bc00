/*
 * Gathers output in a sink's buffer and hands it to the stream in large blocks. The appending
 * functions drop their text when the sink discards; otherwise they add to `text` and flush once it
 * has grown large. Error lines skip that buffer and go straight to the error stream, or into
 * `errors` when there is none. A worker fills a sink without streams, which pass_on later empties
 * into another sink. A failed flush leaves a lasting mark, which report_lost_output turns into an
 * error line.
 */
#include "platform/text_sink.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/console.hpp"
#include "platform/stream_text.hpp"

namespace bf {

namespace {

constexpr std::size_t flush_threshold = 1 << 16;

void flush_if_large(TextSink& sink) {
    if (sink.stream && sink.text.size() >= flush_threshold) sink_flush(sink);
}

bool is_control_byte(unsigned char c) { return (c < 32 && c != '\t' && c != '\n') || c == 127; }

// Bytes from 128 up pass unchanged, so UTF-8 stays whole. Escape, byte 27, becomes \x1b: 27 >> 4
// is 1 and 27 & 0xF is 11, the digit b.
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (!is_control_byte(c)) {
            out += ch;
            continue;
        }
        out += "\\x";
        out += hex_digits[c >> 4];
        out += hex_digits[c & 0xF];
    }
}

}  // namespace

void sink_printf(TextSink& sink, const char* format, ...) {
    if (sink.discard) return;
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up `args`; a second pass over the same arguments needs its own
    // copy.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // `n` leaves out the terminating null: 511 characters still fit the array, 512 take the second
    // pass.
    if (static_cast<std::size_t>(n) < sizeof small) {
        sink.text.append(small, static_cast<std::size_t>(n));
    } else {
        std::size_t at = sink.text.size();
        // One byte more than the text, for the null vsnprintf writes; the second resize takes it
        // off again.
        sink.text.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(sink.text.data() + at, static_cast<std::size_t>(n) + 1, format, again);
        sink.text.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
    flush_if_large(sink);
}

void sink_write(TextSink& sink, std::string_view text) {
    if (sink.discard) return;
    sink.text.append(text);
    flush_if_large(sink);
}

void sink_outside(TextSink& sink, std::string_view text) {
    if (sink.discard) return;
    if (sink.terminal)
        append_escaped(sink.text, text);
    else
        sink.text.append(text);
    flush_if_large(sink);
}

std::string outside_text(const TextSink& sink, std::string_view text) {
    if (!sink.terminal) return std::string(text);
    std::string shown;
    append_escaped(shown, text);
    return shown;
}

bool sink_flush(TextSink& sink) {
    if (sink.stream && !sink.text.empty()) {
        // Cleared so that a failure which sets no errno is reported as EIO, not as some older
        // error.
        errno = 0;
        bool ok = write_text(sink.stream, sink.text);
        // Only the first failure records its reason; later ones leave it as it is.
        if ((std::fflush(sink.stream) != 0 || !ok) && !sink.write_failed) {
            sink.write_failed = true;
            sink.write_error = std::strerror(errno != 0 ? errno : EIO);
        }
    }
    // Emptied after a failure too, so no text is written twice. A sink without a stream keeps what
    // it collected.
    if (sink.stream) sink.text.clear();
    return !sink.write_failed;
}

void sink_error_line(TextSink& sink, std::string_view line) {
    if (line.empty()) return;
    if (!sink.error_stream) {
        sink.errors += line;
        return;
    }
    // The collected output goes first, so the error line appears after the text that came before
    // it.
    sink_flush(sink);
    (void)write_text(sink.error_stream, line);
    (void)std::fflush(sink.error_stream);
}

std::string named_line(std::string_view head, std::string_view name, std::string_view what) {
    std::string line(head);
    line += name;
    line += ": ";
    line += what;
    line += '\n';
    return line;
}

void sink_os_error(TextSink& sink, std::string_view path, std::string_view reason) {
    if (!reason.empty()) sink_error_line(sink, named_line("brickfitter: ", path, reason));
}

TextSink worker_sink(const TextSink& main) {
    TextSink sink;
    // Outside text must be escaped as the worker appends it: pass_on copies it through sink_write,
    // which escapes nothing.
    sink.terminal = main.terminal;
    sink.discard = main.discard;
    return sink;
}

void pass_on(TextSink& to, TextSink& from) {
    sink_write(to, from.text);
    sink_error_line(to, from.errors);
    from.text.clear();
    from.errors.clear();
}

void report_lost_output(TextSink& sink) {
    if (sink.write_failed) sink_os_error(sink, "standard output", sink.write_error);
}

TextSink stdout_sink() {
    TextSink sink;
    sink.stream = stdout;
    sink.terminal = stdout_is_terminal();
    sink.error_stream = stderr;
    return sink;
}

}  // namespace bf
