#include "alignment/align_pof.hpp"

#include <algorithm>
#include <cinttypes>
#include <string_view>

#include "alignment/align_state.hpp"
#include "alignment/basic.hpp"
#include "alignment/shield.hpp"
#include "alignment/strings.hpp"
#include "alignment/submodel.hpp"
#include "alignment/version.hpp"
#include "pof/le.hpp"

namespace bf {

namespace {

// Images this large could not be described by the 32-bit size fields once they grow.
constexpr std::uint64_t largest_image = 0xFFFFFFFFull - 0x10000ull;

bool any_version(std::int32_t) { return true; }
bool above_2116(std::int32_t version) { return version > version_fuel_properties; }

struct DispatchEntry {
    std::string_view id;
    bool (*version_test)(std::int32_t);
    ChunkRoutine routine;
};

// Tested in this order (the inspection's table has the same one); the first entry whose ID and version test
// match takes the chunk. A chunk that matches none (a FUEL chunk of version 2116 or below among them) gets basic
// chunk alignment.
constexpr DispatchEntry dispatch_table[] = {
    {"FUEL", above_2116, align_fuel},       {"GLOW", any_version, align_glow},
    {"TXTR", any_version, align_txtr},      {"SPCL", any_version, align_spcl},
    {"DOCK", any_version, align_dock},      {"PATH", any_version, align_path},
    {"OBJ2", any_version, align_submodel},  {"SOBJ", any_version, align_submodel},
    {"SLDC", any_version, align_sldc},      {"PINF", any_version, align_pinf},
    {"SLC2", any_version, copy_slc2},
};

ChunkRoutine choose_routine(std::string_view id, std::int32_t version) {
    for (const auto& entry : dispatch_table)
        if (entry.id == id && entry.version_test(version)) return entry.routine;
    return align_basic;
}

std::optional<Damage> check_size(std::uint64_t size) {
    if (size < file_header_size) return short_file_damage(size);
    if (size > largest_image) return Damage{"FILE", 0, "the file is too large for a POF model", true};
    return std::nullopt;
}

void copy_file_header(AlignState& state, ChunkCursor& cursor) {
    state.raise = judge_version_raise(cursor.in, state.version);
    append_bytes(state.out, fetch_bytes(cursor, 0, file_header_size));
    if (state.raise.raise && !cursor.unreadable) store_i32(state.out.bytes.data() + 4, new_pof_version);
}

// 1 to 7 bytes after the last chunk cannot hold a chunk header: they are carried over as they are.
void copy_tail(AlignState& state, ChunkCursor& cursor) {
    auto tail = fetch_bytes(cursor, cursor.next, static_cast<std::size_t>(bytes_left(cursor)));
    if (cursor.unreadable) return;
    sink_printf(state.sink, "%zu TRAILING %s AFTER THE LAST CHUNK COPIED UNCHANGED.\n", tail.size(),
                tail.size() == 1 ? "BYTE" : "BYTES");
    append_bytes(state.out, tail);
}

std::optional<Damage> align_chunks(AlignState& state, ChunkCursor& cursor) {
    for (;;) {
        Chunk chunk;
        Step step = next_chunk(cursor, chunk);
        if (step == Step::tail) copy_tail(state, cursor);
        if (step != Step::chunk) return std::nullopt;
        if (!chunk.fits) return chunk_past_end_damage(chunk);
        if (auto damage = choose_routine(chunk.id(), state.version)(state, cursor, chunk)) return damage;
        if (cursor.unreadable) return std::nullopt;
        hand_on_when_full(state);
    }
}

// The opening line, the file header, the chunks and the closing line.
std::optional<Damage> run_pass(AlignState& state, ChunkCursor& cursor) {
    sink_printf(state.sink, "POF VERSION: %" PRId32 " | SIZE: %" PRIu64 " | STARTING...\n", state.version,
                cursor.in.size);
    copy_file_header(state, cursor);
    if (auto damage = align_chunks(state, cursor)) return damage;
    if (cursor.unreadable) return std::nullopt;
    if (state.raise.old_numbering)
        sink_printf(state.sink, "VERSION %" PRId32 " RAISED TO %" PRId32 ".\n", state.version, new_pof_version);
    std::uint64_t copied = state.handed_on + state.out.size();
    auto growth = static_cast<long long>(copied) - static_cast<long long>(cursor.in.size);
    sink_printf(state.sink, "FINISHED. NEW SIZE IS: %" PRIu64 " (+%lld)\n\n", copied, growth);
    return std::nullopt;
}

}  // namespace

StreamedResult align_pof(InputSource in, TextSink& sink, OutputDrain drain, ByteWriter& out) {
    StreamedResult result;
    out.bytes.clear();
    if ((result.damage = check_size(in.size))) return result;
    ChunkCursor cursor = chunk_cursor(in, alignment_tail);
    auto header = fetch_bytes(cursor, 0, file_header_size);
    if ((result.unreadable = cursor.unreadable)) return result;
    AlignState state{std::move(out), load_i32(header.data() + 4), sink, drain};
    state.out.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(in.size + 1024, 2 * drain_threshold)));
    result.damage = run_pass(state, cursor);
    if (!result.damage && !cursor.unreadable) hand_on(state);
    result.size = state.handed_on;
    result.unreadable = cursor.unreadable;
    out = std::move(state.out);
    return result;
}

}  // namespace bf
