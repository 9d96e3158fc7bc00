/*
 * Formats a tally as the text line that ends a batch. Each function fills a fixed buffer through
 * `snprintf`, which cuts rather than overruns, and reads the clock at that moment for the elapsed
 * time. The view and align lines may be followed by a second line, the case hint.
 */
#include "cli/summary.hpp"

#include <cinttypes>
#include <cstdio>

namespace bf {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Names that differ from a model name only in letter case find no model: the user is told why.
std::string case_hint(const Tally& tally) {
    // With nothing to hint at, the empty text leaves the summary a single line.
    if (tally.other_case == 0) return "";
    char line[160];
    // One entry reads "1 entry holds", three read "3 entries hold".
    std::snprintf(line, sizeof line,
                  "%" PRIu64 " %s \".pof\" in another letter case; model names are matched case-sensitively\n",
                  tally.other_case, tally.other_case == 1 ? "entry holds" : "entries hold");
    return line;
}

}  // namespace

std::string view_summary_line(const Tally& t) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%" PRIu64 " models: %" PRIu64 " aligned, %" PRIu64 " unaligned, %" PRIu64 " damaged, %" PRIu64
                  " unreadable (%.2f s)\n",
                  t.models, t.aligned, t.unaligned, t.damaged, t.unreadable, seconds_since(t.start));
    return line + case_hint(t);
}

std::string align_summary_line(const Tally& t) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "%" PRIu64 " models: %" PRIu64 " written, %" PRIu64 " left unaligned, %" PRIu64 " damaged, %" PRIu64
                  " unreadable, %" PRIu64 " unwritable; %" PRIu64 " -> %" PRIu64 " bytes (%.2f s)\n",
                  t.models, t.written, t.left_unaligned, t.damaged, t.unreadable, t.unwritable, t.bytes_in, t.bytes_out,
                  seconds_since(t.start));
    return line + case_hint(t);
}

std::string mod_summary_line(const Tally& t, std::uint64_t files, std::uint64_t archives) {
    // Eight counts of 20 digits and the fixed words take 279 characters, which leaves about 40 for
    // the time; a longer wording needs a larger buffer.
    char line[320];
    std::snprintf(line, sizeof line,
                  "%" PRIu64 " models in %" PRIu64 " files and %" PRIu64 " archives: %" PRIu64 " aligned, %" PRIu64
                  " already aligned, %" PRIu64 " damaged or left unaligned, %" PRIu64 " unreadable, %" PRIu64
                  " unwritable (%.2f s)\n",
                  t.models, files, archives, t.written, t.aligned, t.damaged, t.unreadable, t.unwritable,
                  seconds_since(t.start));
    // No case hint is added here, unlike in the other two lines, so `other_case` goes unmentioned.
    return line;
}

}  // namespace bf
