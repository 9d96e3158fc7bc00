#include "run/text_sink.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "platform/console.hpp"
#include "platform/stream_text.hpp"
#include "run/progress.hpp"

namespace bf {

namespace {

constexpr std::size_t flush_threshold = 1 << 16;

bool is_control_byte(unsigned char c) { return (c < 32 && c != '\t' && c != '\n') || c == 127; }

// The length of the well-formed UTF-8 sequence of two or more bytes that `text` begins with (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0; `cut` is set when the text ends inside what could still be one.
std::size_t utf8_sequence(std::string_view text, bool& cut) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range; the later ones are 80 to BF
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (i == text.size()) {
            cut = true;
            return 0;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
    }
    return n;
}

char* put_hex(char* out, unsigned char c) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    *out++ = '\\';
    *out++ = 'x';
    *out++ = hex_digits[c >> 4];
    *out++ = hex_digits[c & 0xF];
    return out;
}

// At most this many bytes for each byte of the text: \xHH.
constexpr std::size_t escaped_most = 4;

// C0 controls and DEL; the C1 controls, as bytes 80 to 9F outside any UTF-8 sequence (the 8-bit CSI 9B, say)
// and as the code points U+0080 to U+009F, which terminals reading UTF-8 take as controls too. Well-formed
// sequences of other code points, and other bytes above 127, are kept.
char* put_escaped(char* out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        bool cut = false;
        const std::size_t n = c < 0x80 ? 0 : utf8_sequence(text.substr(i), cut);
        if (n == 0) {
            if (is_control_byte(c) || (c >= 0x80 && c <= 0x9F))
                out = put_hex(out, c);
            else
                *out++ = text[i];
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {  // U+0080 to U+009F
            out = put_hex(out, c);
            out = put_hex(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out = std::copy_n(text.data() + i, n, out);
            i += n;
        }
    }
    return out;
}

// How many bytes at the end of `text` begin a UTF-8 sequence that the text ends inside.
std::size_t cut_sequence_tail(std::string_view text) {
    for (std::size_t k = 1; k <= 3 && k <= text.size(); ++k) {
        bool cut = false;
        utf8_sequence(text.substr(text.size() - k), cut);
        if (cut) return k;
    }
    return 0;
}

}  // namespace

void flush_if_large(TextSink& sink) {
    if (sink.stream && sink.text.size() >= flush_threshold) sink_flush(sink);
}

void sink_printf(TextSink& sink, const char* format, ...) {
    if (sink.discard) return;
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        sink.text.append(small, static_cast<std::size_t>(n));
    } else {
        std::size_t at = sink.text.size();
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

void sink_json(TextSink& sink, std::string_view line) {
    sink.text.append(line);
    flush_if_large(sink);
}

namespace {

constexpr std::uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// The exact value times 10^decimals, rounded to the nearest integer and a tie to the even one, as printf rounds,
// for the numbers a model's floats give: at most 44 significant bits, and no smaller than 2^-63 apart. False for
// any other, which the general conversion takes.
bool scaled_exactly(double magnitude, int decimals, std::uint64_t& scaled) {
    // magnitude = mantissa * 2^exponent, taken from the bits: a finite double, subnormal or not.
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const auto biased = static_cast<int>(bits >> 52);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0) mantissa |= std::uint64_t{1} << 52;
    if (mantissa == 0) {
        scaled = 0;
        return true;
    }
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    exponent += zeros;
    const std::uint64_t scale = powers_of_ten[decimals];
    if (mantissa > UINT64_MAX >> 20) return false;  // 10^6 < 2^20: no product overflows
    std::uint64_t n = mantissa * scale;
    if (exponent >= 0) {
        if (exponent >= 64 || n > (UINT64_MAX >> exponent)) return false;
        scaled = n << exponent;
        return true;
    }
    if (exponent < -63) return false;
    const int shift = -exponent;
    std::uint64_t whole = n >> shift, rest = n & ((std::uint64_t{1} << shift) - 1),
                  half = std::uint64_t{1} << (shift - 1);
    scaled = whole + (rest + (whole & 1) > half ? 1 : 0);  // above the half, or on it with an odd whole
    return true;
}

// The most bytes of a number's text: a sign, the digits before the point (16 at most below 10^16, 309 for any
// double), the point and the decimals.
std::size_t fixed_most(double value, int decimals) {
    return 2 + (std::fabs(value) < 1e16 ? 16 : 309) + static_cast<std::size_t>(decimals);
}

// The digits of `scaled`, at least one before the point, and the point `decimals` from the end.
inline char* put_scaled(char* out, std::uint64_t scaled, std::uint64_t scale, int decimals) {
    out = std::to_chars(out, out + 20, scaled / scale).ptr;
    *out = '.';
    std::uint64_t fraction = scaled % scale;
    for (int i = decimals; i > 0; --i, fraction /= 10) out[i] = static_cast<char>('0' + fraction % 10);
    return out + 1 + decimals;
}

char* put_fixed(char* out, double value, int decimals) {
    const bool negative = std::signbit(value);
    if (std::isnan(value) || std::isinf(value)) {
        const std::string_view word = std::isnan(value) ? (negative ? "-nan" : "nan") : (negative ? "-inf" : "inf");
        return std::copy(word.begin(), word.end(), out);
    }
    std::uint64_t scaled = 0;
    if (decimals < 1 || decimals > 6 || !scaled_exactly(std::fabs(value), decimals, scaled))
        return std::to_chars(out, out + fixed_most(value, decimals), value, std::chars_format::fixed, decimals).ptr;
    if (negative) *out++ = '-';
    // The report's numbers take two decimals: their scale is a constant, which spares a division.
    return decimals == 2 ? put_scaled(out, scaled, 100, 2) : put_scaled(out, scaled, powers_of_ten[decimals], decimals);
}

}  // namespace

FixedText fixed_text(double value, int decimals) {
    FixedText fixed;
    char* end = put_fixed(fixed.text, value, decimals);
    *end = '\0';
    fixed.size = static_cast<std::size_t>(end - fixed.text);
    return fixed;
}

std::size_t piece_most(const TextSink&, Fixed number) { return fixed_most(number.value, number.decimals); }

char* put_piece(char* out, const TextSink&, Fixed number) { return put_fixed(out, number.value, number.decimals); }

std::size_t piece_most(const TextSink& sink, OutsideText text) {
    return sink.terminal ? escaped_most * text.text.size() : text.text.size();
}

char* put_piece(char* out, const TextSink& sink, OutsideText text) {
    return sink.terminal ? put_escaped(out, text.text) : std::copy(text.text.begin(), text.text.end(), out);
}

void sink_outside(TextSink& sink, std::string_view text) { sink_pieces(sink, OutsideText{text}); }

void sink_outside_piece(TextSink& sink, std::string& held, std::string_view piece) {
    std::string joined;
    if (!held.empty()) {
        joined = held;
        joined += piece;
        piece = joined;
    }
    const std::size_t cut = cut_sequence_tail(piece);
    sink_outside(sink, piece.substr(0, piece.size() - cut));
    held.assign(piece.substr(piece.size() - cut));
}

std::string outside_text(const TextSink& sink, std::string_view text) {
    if (!sink.terminal) return std::string(text);
    std::string shown(escaped_most * text.size(), '\0');
    shown.resize(static_cast<std::size_t>(put_escaped(shown.data(), text) - shown.data()));
    return shown;
}

namespace {

// Writes text to the sink's stream, keeping the first failure.
void write_out(TextSink& sink, std::string_view text) {
    errno = 0;
    bool ok = write_text(sink.stream, text);
    if ((std::fflush(sink.stream) != 0 || !ok) && !sink.write_failure)
        sink.write_failure = system_error(errno != 0 ? errno : EIO);
}

}  // namespace

bool sink_flush(TextSink& sink) {
    if (sink.stream && !sink.text.empty()) write_out(sink, sink.text);
    if (sink.stream) sink.text.clear();
    return !sink.write_failure;
}

void sink_error_line(TextSink& sink, std::string_view line) {
    if (line.empty()) return;
    if (!sink.error_stream) {
        sink.errors += line;
        return;
    }
    sink_flush(sink);
    if (sink.progress) sink.progress->hide();
    (void)write_text(sink.error_stream, line);
    (void)std::fflush(sink.error_stream);
    if (sink.progress) sink.progress->show();
}

std::string named_line(std::string_view head, std::string_view name, std::string_view what) {
    std::string line(head);
    line += name;
    line += ": ";
    line += what;
    line += '\n';
    return line;
}

void sink_os_error(TextSink& sink, std::string_view path, const SystemError& failure) {
    if (!failure.reason.empty()) sink_error_line(sink, named_line("brickfitter: ", path, failure.reason));
}

void sink_os_error(TextSink& sink, std::string_view path, const SystemFailure& failure) {
    if (failure) sink_os_error(sink, path, *failure);
}

TextSink worker_sink(const TextSink& main) {
    TextSink sink;
    sink.terminal = main.terminal;
    sink.discard = main.discard;
    return sink;
}

void pass_on(TextSink& to, TextSink& from) {
    // What `from` kept it kept by its own rule: a worker's sink drops text as its main one does, and keeps JSON.
    to.text.append(from.text);
    flush_if_large(to);
    sink_error_line(to, from.errors);
    from.text.clear();
    from.errors.clear();
}

void pass_on_part(TextSink& to, const TextSink& from, SinkMark& at, SinkMark end) {
    const std::string_view part = std::string_view(from.text).substr(at.text, end.text - at.text);
    if (to.stream && part.size() >= flush_threshold) {
        sink_flush(to);  // what came before goes first; the part is written from where it lies, not copied
        write_out(to, part);
    } else {
        to.text.append(part);
        flush_if_large(to);
    }
    sink_error_line(to, std::string_view(from.errors).substr(at.errors, end.errors - at.errors));
    at = end;
}

void report_lost_output(TextSink& sink) {
    if (sink.write_failure) sink_os_error(sink, "standard output", *sink.write_failure);
}

TextSink stdout_sink() {
    TextSink sink;
    sink.stream = stdout;
    sink.terminal = stdout_is_terminal();
    sink.error_stream = stderr;
    return sink;
}

}  // namespace bf
