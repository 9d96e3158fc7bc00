#include "alignment/align_pof.hpp"

#include <algorithm>
#include <cinttypes>
#include <string_view>

#include "alignment/align_state.hpp"
#include "alignment/basic_chunks.hpp"
#include "alignment/shield_tree.hpp"
#include "alignment/string_chunks.hpp"
#include "alignment/submodel_chunk.hpp"
#include "alignment/version_raise.hpp"
#include "platform/memory.hpp"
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

// Tested in this order; the first entry whose ID and version test match takes the chunk. A chunk that
// matches none (a FUEL chunk of version 2116 or below among them) gets basic chunk alignment.
constexpr DispatchEntry dispatch_table[] = {
    {"FUEL", above_2116, align_fuel_chunk},      {"GLOW", any_version, align_glow_chunk},
    {"SPCL", any_version, align_spcl_chunk},     {"TXTR", any_version, align_txtr_chunk},
    {"DOCK", any_version, align_dock_chunk},     {"PATH", any_version, align_path_chunk},
    {"SLDC", any_version, align_sldc_chunk},     {"OBJ2", any_version, align_submodel_chunk},
    {"SOBJ", any_version, align_submodel_chunk}, {"PINF", any_version, align_pinf_chunk},
    {"SLC2", any_version, copy_slc2_chunk},
};

ChunkRoutine choose_routine(std::string_view id, std::int32_t version) {
    for (const auto& entry : dispatch_table)
        if (entry.id == id && entry.version_test(version)) return entry.routine;
    return align_basic_chunk;
}

std::optional<Damage> check_size(std::uint64_t size) {
    if (size < file_header_size) return short_file_damage(static_cast<std::size_t>(size));
    if (size > largest_image) return Damage{"FILE", 0, "the file is too large for a POF model", true};
    return std::nullopt;
}

// Output held back before the streamed pass hands it on; chunks are handed on whole.
constexpr std::size_t drain_threshold = std::size_t{1} << 20;

// One walk over the input: where its bytes come from and where the output goes.
struct Walk {
    InputSource in;
    const OutputDrain* drain;  // null: the pass keeps its whole output
    std::size_t handed_on = 0;
    bool unreadable = false;  // the source failed; the walk stops
};

// The `size` bytes of the input from `offset`, valid until the next view; empty once the source has failed.
std::span<const std::uint8_t> view(Walk& walk, std::size_t offset, std::size_t size) {
    if (walk.unreadable) return {};
    auto bytes = walk.in.view(walk.in.context, offset, size);
    walk.unreadable = bytes.size() != size;
    return walk.unreadable ? std::span<const std::uint8_t>{} : bytes;
}

void copy_file_header(AlignState& state, Walk& walk) {
    state.raise = judge_version_raise(walk.in, state.version);
    append_bytes(state.out, view(walk, 0, file_header_size));
    if (state.raise.raise && !walk.unreadable) store_i32(state.out.bytes.data() + 4, new_pof_version);
}

// 1 to 7 bytes after the last chunk cannot hold a chunk header: they are carried over as they are.
void copy_tail(AlignState& state, Walk& walk, std::size_t offset) {
    auto tail = view(walk, offset, static_cast<std::size_t>(walk.in.size - offset));
    if (walk.unreadable) return;
    sink_printf(state.sink, "%zu TRAILING %s AFTER THE LAST CHUNK COPIED UNCHANGED.\n", tail.size(),
                tail.size() == 1 ? "BYTE" : "BYTES");
    append_bytes(state.out, tail);
}

// Frames the chunk at `offset`, which leaves 8 bytes or more, and reads it whole when its payload lies inside the
// input. False when the source failed.
bool read_next_chunk(Walk& walk, std::size_t offset, Chunk& chunk) {
    auto header = view(walk, offset, chunk_header_size);
    if (walk.unreadable) return false;
    chunk = Chunk{};
    chunk.offset = offset;
    read_typechar_and_size(header.data(), chunk.type_char, &chunk.size);
    chunk.fits = chunk.size <= walk.in.size - offset - chunk_header_size;
    if (!chunk.fits) return true;
    auto whole = view(walk, offset, chunk_header_size + chunk.size);
    if (walk.unreadable) return false;
    chunk.payload = whole.subspan(chunk_header_size);
    return true;
}

// Between chunks no routine holds a position in the output, so what is written so far can go.
void hand_on(AlignState& state, Walk& walk) {
    if (!walk.drain || state.out.size() == 0) return;
    walk.drain->write(walk.drain->context, state.out.bytes);
    walk.handed_on += state.out.size();
    state.out.bytes.clear();
}

std::optional<Damage> align_chunks(AlignState& state, Walk& walk) {
    std::size_t offset = file_header_size;
    while (offset < walk.in.size) {
        if (walk.in.size - offset < chunk_header_size) {
            copy_tail(state, walk, offset);
            break;
        }
        Chunk chunk;
        if (!read_next_chunk(walk, offset, chunk)) break;
        if (!chunk.fits) return chunk_past_end_damage(chunk);
        if (auto damage = choose_routine(chunk.id(), state.version)(state, chunk)) return damage;
        if (state.out.size() >= drain_threshold) hand_on(state, walk);
        offset += chunk_header_size + chunk.size;
    }
    return std::nullopt;
}

// The opening line, the file header, the chunks and the closing line.
std::optional<Damage> run_pass(AlignState& state, Walk& walk) {
    sink_printf(state.sink, "POF VERSION: %" PRId32 " | SIZE: %zu | STARTING...\n", state.version,
                static_cast<std::size_t>(walk.in.size));
    copy_file_header(state, walk);
    if (auto damage = align_chunks(state, walk)) return damage;
    if (walk.unreadable) return std::nullopt;
    if (state.raise.old_numbering)
        sink_printf(state.sink, "VERSION %" PRId32 " RAISED TO %" PRId32 ".\n", state.version, new_pof_version);
    std::size_t copied = walk.handed_on + state.out.size();
    auto growth = static_cast<long long>(copied) - static_cast<long long>(walk.in.size);
    sink_printf(state.sink, "FINISHED. NEW SIZE IS: %zu (+%lld)\n\n", copied, growth);
    return std::nullopt;
}

}  // namespace

std::optional<Damage> align_pof_into(std::span<const std::uint8_t> pof_bytes, TextSink& sink, ByteWriter& out) {
    out.bytes.clear();
    if (auto damage = check_size(pof_bytes.size())) return damage;
    AlignState state{std::move(out), load_i32(pof_bytes.data() + 4), sink};
    state.out.bytes.reserve(pof_bytes.size() + pof_bytes.size() / 8 + 1024);
    prefer_huge_pages(state.out.bytes.data(), state.out.bytes.capacity());
    Walk walk{memory_source(pof_bytes), nullptr};
    auto damage = run_pass(state, walk);
    out = std::move(state.out);
    if (damage) out.bytes.clear();
    return damage;
}

AlignResult align_pof(std::span<const std::uint8_t> pof_bytes, TextSink& sink) {
    AlignResult result;
    ByteWriter out;
    result.damage = align_pof_into(pof_bytes, sink, out);
    if (!result.damage) result.aligned_pof = std::move(out.bytes);
    return result;
}

StreamedResult align_source_streamed(InputSource in, TextSink& sink, OutputDrain drain, ByteWriter& out) {
    StreamedResult result;
    out.bytes.clear();
    if (auto damage = check_size(in.size)) {
        result.damage = std::move(damage);
        return result;
    }
    Walk walk{in, &drain};
    auto header = view(walk, 0, file_header_size);
    result.unreadable = walk.unreadable;
    if (result.unreadable) return result;
    AlignState state{std::move(out), load_i32(header.data() + 4), sink};
    state.out.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(in.size + 1024, 2 * drain_threshold)));
    result.damage = run_pass(state, walk);
    if (!result.damage && !walk.unreadable) hand_on(state, walk);
    result.size = walk.handed_on;
    result.unreadable = walk.unreadable;
    out = std::move(state.out);
    return result;
}

StreamedResult align_pof_streamed(std::span<const std::uint8_t> pof_bytes, TextSink& sink, OutputDrain drain) {
    ByteWriter out;
    return align_source_streamed(memory_source(pof_bytes), sink, drain, out);
}

}  // namespace bf
