// What every report routine of the inspection pass shares.
//
// Report routines print their lines to the sink and return their unaligned count. When a routine finds its
// chunk damaged it prints what it could read, then one damage line, and counts the damage, so that the
// verdict is UNALIGNED; `damaged` tells the driver to end with a failure status.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pof/chunk_cursor.hpp"
#include "pof/damage.hpp"
#include "pof/submodel_walks.hpp"
#include "run/text_sink.hpp"

namespace bf {

struct Report {
    TextSink& sink;
    std::string_view file_name;  // named in damage lines
    std::int32_t version = 0;    // the model's version, once its header is read
    bool header_read = false;    // the file header was read and signed as a model's
    bool damaged = false;
    bool unreadable = false;         // the source failed part-way; the report stops where it was
    std::optional<Damage> damage{};  // the first damage found
    // The work the submodel reports' BSP walks may spend beyond their chunks' own share, shared by the whole
    // model so that its report ends promptly however many hostile trees it holds.
    BspReserve bsp_reserve{};
    // A report of chunks on a worker, which knows nothing of what the chunks before drew: its walks get their
    // chunk's own share alone, and one that reaches it marks its chunk for the model's own thread.
    bool has_reserve = true;
    bool needs_reserve = false;
    unsigned workers = 1;  // threads for runs of submodel chunks
};

// Prints the damage line and marks the report damaged. Returns 1, the damage's share of the unaligned count.
std::int32_t report_damage(Report& report, const Damage& damage);

// The alignment marks that complete judged lines.
inline constexpr std::string_view mark_aligned = "(Aligned)\n";
inline constexpr std::string_view mark_unaligned = "(Warning: Unaligned)\n";

// The marks as the last piece of their line, so that the line is put together at once: "(Aligned)" or
// "(Warning: Unaligned)" for a string length; "(Aligned)" or "(Warning: Unaligned, <what> size should be
// <padded>)" for a size, `what` being "chunk" for chunks and blocks, "string" for a submodel's strings.
struct StringMark {
    std::int32_t length;
};
struct SizeMark {
    std::uint32_t size;
    std::string_view what = "chunk";
};
std::size_t piece_most(const TextSink& sink, StringMark mark);
char* put_piece(char* out, const TextSink& sink, StringMark mark);
std::size_t piece_most(const TextSink& sink, SizeMark mark);
char* put_piece(char* out, const TextSink& sink, SizeMark mark);
// What a mark adds to the unaligned count.
inline std::int32_t unaligned_by(StringMark mark) { return (mark.length & 3) == 0 ? 0 : 1; }
inline std::int32_t unaligned_by(SizeMark mark) { return is_aligned(mark.size) ? 0 : 1; }

// A text as a report shows it: up to its first zero byte, at most `limit` bytes (a padded string shows without
// its trailing zeros; the length printed beside it is always the stored one).
std::string_view shown_text(std::span<const std::uint8_t> text, std::size_t limit);

// A report routine, as the inspection pass's dispatch calls it.
// It holds the payload through the cursor or pulls it in pieces; a source that fails leaves the cursor unreadable.
using ReportRoutine = std::int32_t (*)(Report& report, ChunkCursor& cursor, const Chunk& chunk, std::int32_t version);

}  // namespace bf
