// JSON Lines for programs that read a run's results: one object per line, every string valid UTF-8 and escaped as
// JSON requires, whatever bytes a name holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bf {

// Appends `bytes` as a JSON string, quotes included. Well-formed UTF-8 is kept; a byte that is not part of a
// well-formed sequence becomes the code point U+DC00 + the byte (U+DC80 to U+DCFF, the surrogate escape that
// programs reading file names use), written `\udcHH`; control characters are `\u00HH`, quote and backslash
// escaped, so that any name gives a line a JSON parser takes and the bytes can be had back from it.
void append_json_string(std::string& out, std::string_view bytes);

// What a run says of one model.
struct JsonModel {
    std::string_view path;                    // the file, or the archive a member is in
    std::optional<std::string_view> member;   // the member's path inside the archive
    bool lz41 = false;                        // stored in an LZ41 container
    std::string_view verdict;                 // in the words of the form (aligned, would_align, written ...)
    std::optional<std::int64_t> version_in;   // the model's version, when its header could be read
    std::optional<std::int64_t> version_out;  // what is or would be written
    std::optional<std::uint64_t> bytes_in;    // as stored
    std::optional<std::uint64_t> bytes_out;   // as written
    std::optional<std::string_view> reason;   // why it is not what the form makes of a sound model
};

// {"path": ..., "member": ..., "container": "plain" | "lz41", "verdict": ..., "version": [in, out],
// "bytes": [in, out], "reason": ...}, and a newline.
std::string json_model_line(const JsonModel& model);

// A failure that belongs to no model (an archive that is not one, a folder that cannot be listed):
// {"path": ..., "member": null, "verdict": ..., "reason": ...}, and a newline.
std::string json_failure_line(std::string_view path, std::string_view verdict, std::string_view reason);

// One count of a summary under the name its line prints it by.
struct JsonCount {
    std::string_view name;
    std::uint64_t value = 0;
};

// {"summary": {<counts>..., "bytes_in": ..., "bytes_out": ..., "seconds": ...}}, and a newline.
std::string json_summary_line(std::span<const JsonCount> counts, std::uint64_t bytes_in, std::uint64_t bytes_out,
                              double seconds);

}  // namespace bf
