/*
 * Builds each record as one string, field by field, and returns it with its newline for the caller
 * to print. Keys and text values go through append_json_string, which uses the UTF-8 check to
 * decide whether bytes are copied or escaped. The field helpers end with a comma and a space, so
 * the last field of an object has to be written without them.
 */
#include "cli/json_lines.hpp"

#include <charconv>

#include "run/text_sink.hpp"

namespace bf {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0: no overlong forms, no surrogates,
// nothing past U+10FFFF.
std::size_t utf8_sequence(std::string_view bytes) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative.
    auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The bounds test comes first, so a sequence cut off by the end of the text yields 0 and
    // nothing is read past it.
    auto continues = [&](std::size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
    // Needs at least one byte; append_json_string calls only while some are left.
    unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    // Leads C0 and C1 are left out because they could only encode values below 0x80, which take
    // one byte.
    if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continues(1) || !continues(2)) return 0;
        // E0 9F BF would be U+07FF, which fits in two bytes.
        if (lead == 0xE0 && at(1) < 0xA0) return 0;   // overlong
        // ED A0 80 would be U+D800, the first surrogate.
        if (lead == 0xED && at(1) >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continues(1) || !continues(2) || !continues(3)) return 0;
        if (lead == 0xF0 && at(1) < 0x90) return 0;   // overlong
        // F4 90 80 80 would be U+110000.
        if (lead == 0xF4 && at(1) >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

void append_escape(std::string& out, unsigned code) {
    const char* hex = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
}

template <class Integer>
void append_number(std::string& out, Integer value) {
    // The longest 64-bit values take 20 characters, sign included, so to_chars can't run out of
    // room and its error code needs no test.
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

template <typename T, typename Append>
void append_or_null(std::string& out, const std::optional<T>& value, Append append) {
    if (value)
        append(out, *value);
    else
        out += "null";
}

void append_key(std::string& out, std::string_view key) {
    append_json_string(out, key);
    out += ": ";
}

// "<key>": <the text>, and the comma that precedes the next field.
void append_text_field(std::string& out, std::string_view key, std::string_view text) {
    append_key(out, key);
    append_json_string(out, text);
    out += ", ";
}

void append_number_field(std::string& out, std::string_view key, std::uint64_t value) {
    append_key(out, key);
    append_number(out, value);
    out += ", ";
}

// "<key>": [<as read>, <as written>], each a number or null.
template <class Integer>
void append_pair(std::string& out, std::string_view key, std::optional<Integer> read, std::optional<Integer> written) {
    append_key(out, key);
    out += '[';
    // The function template is passed as a value, so its type argument has to be spelled out.
    append_or_null(out, read, append_number<Integer>);
    out += ", ";
    append_or_null(out, written, append_number<Integer>);
    out += "], ";
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes) {
    out += '"';
    while (!bytes.empty()) {
        auto byte = static_cast<unsigned char>(bytes.front());
        std::size_t length = utf8_sequence(bytes);
        if (length == 0) {
            // Only bytes from 0x80 up get here, as lower ones always form a sequence of one. Byte
            // E9 becomes 0xDC00 + 0xE9 = 0xDCE9. A single byte is consumed, so the one after it is
            // examined afresh and may start a valid sequence.
            append_escape(out, 0xDC00u + byte);
            length = 1;
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            append_escape(out, byte);
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    out += '"';
}

std::string json_model_line(const JsonModel& model) {
    std::string line = "{";
    append_text_field(line, "path", model.path);
    append_key(line, "member");
    append_or_null(line, model.member, append_json_string);
    line += ", ";
    append_text_field(line, "container", model.lz41 ? "lz41" : "plain");
    append_text_field(line, "verdict", model.verdict);
    append_pair(line, "version", model.version_in, model.version_out);
    append_pair(line, "bytes", model.bytes_in, model.bytes_out);
    // The last field, hence no helper that adds a comma.
    append_key(line, "reason");
    append_or_null(line, model.reason, append_json_string);
    return line + "}\n";
}

std::string json_failure_line(std::string_view path, std::string_view verdict, std::string_view reason) {
    std::string line = "{";
    append_text_field(line, "path", path);
    line += "\"member\": null, ";
    append_text_field(line, "verdict", verdict);
    append_key(line, "reason");
    append_json_string(line, reason);
    return line + "}\n";
}

std::string json_summary_line(std::span<const JsonCount> counts, std::uint64_t bytes_in, std::uint64_t bytes_out,
                              double seconds) {
    std::string line = "{\"summary\": {";
    // Each count brings its own trailing comma and bytes_in always follows, so an empty span still
    // gives valid JSON.
    for (const JsonCount& count : counts) append_number_field(line, count.name, count.value);
    append_number_field(line, "bytes_in", bytes_in);
    append_number_field(line, "bytes_out", bytes_out);
    append_key(line, "seconds");
    // A negative duration is written as zero.
    line += fixed_text(seconds < 0 ? 0.0 : seconds, 3).text;
    return line + "}}\n";
}

}  // namespace bf
