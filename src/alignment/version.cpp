#include "alignment/version.hpp"

#include <algorithm>
#include <string_view>

#include "pof/chunk_cursor.hpp"
#include "pof/reader.hpp"

namespace bf {

namespace {

constexpr std::size_t point_size = 24;  // position and normal, three 32-bit floats each

// A count read from the cursor, or -1 when it runs past the payload or is negative.
std::int64_t next_count(ByteReader& reader) {
    if (!reader.need(4)) return -1;
    return reader.i32();
}

// What the look finds in the chunks.
struct Marks {
    bool holds_slc2 = false;
    bool holds_sldc = false;
    bool points_24 = true;  // every GPNT and MPNT chunk seen reads as 24-byte points
};

bool is_point_chunk(std::string_view id) { return id == "GPNT" || id == "MPNT"; }

// The payload bytes the look needs of a chunk of a 2118 model: all of a point chunk.
std::size_t bytes_to_look_at(std::string_view id, std::uint32_t size) { return is_point_chunk(id) ? size : 0; }

void mark_chunk(Marks& marks, std::string_view id, std::span<const std::uint8_t> payload) {
    if (id == "SLC2") marks.holds_slc2 = true;
    if (id == "SLDC") marks.holds_sldc = true;
    if (is_point_chunk(id) && !holds_24_byte_points(payload)) marks.points_24 = false;
}

// Walks the chunk headers from the first chunk to the end of the framing, reading the point chunks a 2118 model
// needs looked at. Stops at a chunk that runs past the end or a source that fails.
Marks look_at_chunks(InputSource in, bool read_payloads, std::uint64_t from = file_header_size) {
    Marks marks;
    ChunkCursor cursor = chunk_cursor(in, alignment_tail);
    cursor.next = from;
    Chunk chunk;
    while (next_chunk(cursor, chunk) == Step::chunk && chunk.fits) {
        std::size_t wanted = read_payloads ? bytes_to_look_at(chunk.id(), chunk.size) : 0;
        auto payload = fetch_payload(cursor, chunk, 0, wanted);
        if (cursor.unreadable) break;
        mark_chunk(marks, chunk.id(), payload);
    }
    return marks;
}

}  // namespace

bool holds_24_byte_points(std::span<const std::uint8_t> payload) {
    ByteReader reader{payload};
    std::int64_t banks = next_count(reader);
    if (banks < 0) return false;
    for (std::int64_t bank = 0; bank < banks; ++bank) {
        std::int64_t points = next_count(reader);
        if (points < 0 || !reader.need(static_cast<std::uint64_t>(points) * point_size)) return false;
        reader.take(static_cast<std::size_t>(points) * point_size);
    }
    return reader.remaining() <= 3;
}

bool slc2_after(InputSource in, std::uint64_t offset) { return look_at_chunks(in, false, offset).holds_slc2; }

VersionRaise judge_version_raise(InputSource in, std::int32_t version) {
    VersionRaise result;
    if (version == version_with_sldc) {
        result.raise = true;
        result.slc2_known = false;
        return result;
    }
    if (version != version_with_angles) return result;
    bool old_candidate = true;
    Marks marks = look_at_chunks(in, old_candidate);
    result.holds_slc2 = marks.holds_slc2;
    result.old_numbering = old_candidate && marks.points_24 && (marks.holds_slc2 || !marks.holds_sldc);
    result.raise = !old_candidate || result.old_numbering;
    return result;
}

}  // namespace bf
