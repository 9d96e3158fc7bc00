// The one line a batch ends with on standard error, so that standard output keeps exactly its report.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bf {

// What became of the models of a batch.
struct Tally {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::uint64_t models = 0;
    std::uint64_t aligned = 0, unaligned = 0;                       // view and check
    std::uint64_t written = 0, left_unaligned = 0, unwritable = 0;  // align
    std::uint64_t damaged = 0, unreadable = 0;
    std::uint64_t bytes_in = 0, bytes_out = 0;  // align: the models written, as read and as written
    std::uint64_t other_case = 0;               // folder entries that hold ".pof" in another letter case only
};

// "<n> models: <a> aligned, <u> unaligned, <d> damaged, <c> unreadable (<t> s)\n", and the case hint
std::string view_summary_line(const Tally& tally);
// "<n> models: <w> written, <l> left unaligned, <d> damaged, <c> unreadable, <f> unwritable; <in> -> <out> bytes
// (<t> s)\n", and the case hint
std::string align_summary_line(const Tally& tally);
// "<n> models in <f> files and <a> archives: <w> aligned, <p> already aligned, <d> damaged or left unaligned, <c>
// unreadable, <u> unwritable (<t> s)\n": a mod aligned in place, `written` its aligned and `aligned` those that
// passed already.
std::string mod_summary_line(const Tally& tally, std::uint64_t files, std::uint64_t archives);

}  // namespace bf
