#include "alignment/align_pof.hpp"

#include <algorithm>
#include <cinttypes>
#include <string_view>

#include "alignment/align_state.hpp"
#include "alignment/basic_chunks.hpp"
#include "alignment/shield_tree.hpp"
#include "alignment/string_chunks.hpp"
#include "alignment/submodel_chunk.hpp"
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

std::optional<Damage> check_image(std::span<const std::uint8_t> image) {
    if (image.size() < file_header_size) return short_file_damage(image.size());
    if (image.size() > largest_image) return Damage{"FILE", 0, "the file is too large for a POF model", true};
    return std::nullopt;
}

void copy_file_header(AlignState& state, std::span<const std::uint8_t> image) {
    append_bytes(state.out, image.first(file_header_size));
    if (state.version == version_with_sldc) store_i32(state.out.bytes.data() + 4, new_pof_version);
}

// 1 to 7 bytes after the last chunk cannot hold a chunk header: they are carried over as they are.
void copy_tail(AlignState& state, std::span<const std::uint8_t> tail) {
    sink_printf(state.sink, "%zu TRAILING BYTES AFTER THE LAST CHUNK COPIED UNCHANGED.\n", tail.size());
    append_bytes(state.out, tail);
}

// Output held back before the streamed pass hands it on; chunks are handed on whole.
constexpr std::size_t drain_threshold = std::size_t{1} << 20;

struct Drained {
    const OutputDrain* drain;  // null: the pass keeps its whole output
    std::size_t handed_on = 0;
};

// Between chunks no routine holds a position in the output, so what is written so far can go.
void hand_on(AlignState& state, Drained& drained) {
    if (!drained.drain || state.out.size() == 0) return;
    drained.drain->write(drained.drain->context, state.out.bytes);
    drained.handed_on += state.out.size();
    state.out.bytes.clear();
}

std::optional<Damage> align_chunks(AlignState& state, std::span<const std::uint8_t> image, Drained& drained) {
    std::size_t offset = file_header_size;
    while (offset < image.size()) {
        if (image.size() - offset < chunk_header_size) {
            copy_tail(state, image.subspan(offset));
            break;
        }
        Chunk chunk = read_chunk(image, offset);
        if (!chunk.fits) return chunk_past_end_damage(chunk);
        if (auto damage = choose_routine(chunk.id(), state.version)(state, chunk)) return damage;
        if (state.out.size() >= drain_threshold) hand_on(state, drained);
        offset += chunk_header_size + chunk.size;
    }
    return std::nullopt;
}

// The opening line, the file header, the chunks and the closing line.
std::optional<Damage> run_pass(AlignState& state, std::span<const std::uint8_t> image, Drained& drained) {
    sink_printf(state.sink, "POF VERSION: %" PRId32 " | SIZE: %zu | STARTING...\n", state.version, image.size());
    copy_file_header(state, image);
    if (auto damage = align_chunks(state, image, drained)) return damage;
    std::size_t copied = drained.handed_on + state.out.size();
    auto growth = static_cast<long long>(copied) - static_cast<long long>(image.size());
    sink_printf(state.sink, "FINISHED. NEW SIZE IS: %zu (+%lld)\n\n", copied, growth);
    return std::nullopt;
}

}  // namespace

AlignResult align_pof(std::span<const std::uint8_t> pof_bytes, TextSink& sink) {
    AlignResult result;
    if (auto damage = check_image(pof_bytes)) {
        result.damage = std::move(damage);
        return result;
    }
    AlignState state{ByteWriter{}, load_i32(pof_bytes.data() + 4), sink};
    state.out.bytes.reserve(pof_bytes.size() + pof_bytes.size() / 8 + 1024);
    prefer_huge_pages(state.out.bytes.data(), state.out.bytes.capacity());
    Drained whole{nullptr};
    result.damage = run_pass(state, pof_bytes, whole);
    if (!result.damage) result.aligned_pof = std::move(state.out.bytes);
    return result;
}

StreamedResult align_pof_streamed(std::span<const std::uint8_t> pof_bytes, TextSink& sink, OutputDrain drain) {
    StreamedResult result;
    if (auto damage = check_image(pof_bytes)) {
        result.damage = std::move(damage);
        return result;
    }
    AlignState state{ByteWriter{}, load_i32(pof_bytes.data() + 4), sink};
    state.out.bytes.reserve(std::min(pof_bytes.size() + 1024, 2 * drain_threshold));
    Drained drained{&drain};
    result.damage = run_pass(state, pof_bytes, drained);
    if (!result.damage) hand_on(state, drained);
    result.size = drained.handed_on;
    return result;
}

}  // namespace bf
