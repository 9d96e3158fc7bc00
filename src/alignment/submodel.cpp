#include "alignment/submodel.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "alignment/basic.hpp"
#include "alignment/bsp_tree_check.hpp"
#include "pof/le.hpp"
#include "pof/submodel.hpp"

namespace bf {

namespace {

constexpr std::uint64_t largest_payload = 0xFFFFFFFFull;

struct BspWalk {
    AlignState& state;
    const Chunk& chunk;
    std::span<const std::uint8_t> payload;
    BspScratch& scratch;
    std::uint64_t inserted = 0;
};

// A counted string with its length rounded up and zero bytes behind its text. An empty properties string
// becomes four zero bytes, since readers expect some text there.
void append_padded_string(AlignState& state, const CountedString& s, bool pad_empty) {
    auto length = static_cast<std::uint32_t>(s.length);
    auto padded = static_cast<std::uint32_t>(padded_size(length));
    if (length == 0 && pad_empty) padded = 4;
    if (padded != length) sink_write(state.sink, "OBJ DATA ALIGNED.\n");
    append_u32(state.out, padded);
    append_bytes(state.out, s.text);
    append_zeros(state.out, padded - length);
}

// Why the walk cannot take the block as it stands, in the words of the warning, `left` bytes before the end.
std::string flaw_reason(const TopBlock& b, std::size_t left) {
    std::string size = std::to_string(b.size);
    switch (b.flaw) {
        case BlockFlaw::none:
        case BlockFlaw::header_cut: break;
        case BlockFlaw::size_below_header: return "BLOCK SIZE " + size + " IS BELOW 8";
        case BlockFlaw::past_end:
            return "BLOCK SIZE " + size + " RUNS PAST THE END OF THE CHUNK (" + std::to_string(left) + " BYTES LEFT)";
        case BlockFlaw::defpoints_too_short:
            return "DEFPOINTS BLOCK OF " + size + " BYTES IS TOO SHORT FOR ITS VERTEX OFFSET";
        case BlockFlaw::vertex_offset_outside:
            return "DEFPOINTS VERTEX OFFSET " + std::to_string(b.vertex_offset) + " LIES OUTSIDE 20 TO " + size;
    }
    return "THE CHUNK ENDS INSIDE THE BLOCK HEADER";
}

// Carries the rest of the chunk over as it is, from the block the walk could not take.
void copy_junk(BspWalk& walk, const TopBlock& b) {
    auto rest = walk.payload.subspan(b.at);
    std::string type = rest.size() < 4 ? std::string("NONE") : std::to_string(b.type);
    sink_printf(walk.state.sink, "%s BSP DATA AT OFFSET %llu (BLOCK TYPE %s) COPIED UNCHANGED: %s.\n",
                walk.chunk.type_char, static_cast<unsigned long long>(image_offset(walk.chunk, b.at)), type.c_str(),
                flaw_reason(b, rest.size()).c_str());
    append_bytes(walk.state.out, rest);
}

// A tree whose child offsets cannot be trusted cannot be corrected when blocks grow, so the whole BSP data is
// carried over as it is, like junk.
void copy_broken_tree(BspWalk& walk, std::size_t bsp_start, const PayloadFault& fault) {
    sink_printf(walk.state.sink, "%s BSP DATA COPIED UNCHANGED: THE SORTNORM TREE BREAKS AT OFFSET %llu: %s.\n",
                walk.chunk.type_char, static_cast<unsigned long long>(image_offset(walk.chunk, fault.at)),
                fault.what.c_str());
    append_bytes(walk.state.out, walk.payload.subspan(bsp_start));
}

// Pads a DEFPOINTS block of unaligned size by moving its vertex data up by the growth. The gap this opens in
// front of the vertex data keeps what a plain copy of the block would leave there: the block's own bytes at
// those offsets, or zeros past its end.
void align_defpoints(BspWalk& walk, const TopBlock& b) {
    ByteWriter& out = walk.state.out;
    sink_write(walk.state.sink, "BSP DEFPOINTS DATA ALIGNED.\n");
    auto block = walk.payload.subspan(b.at, b.size);
    std::size_t padded = padded_size(b.size);
    std::size_t growth = padded - b.size;
    auto vertex_offset = static_cast<std::size_t>(b.vertex_offset);
    std::size_t kept = std::min(growth, b.size - vertex_offset);
    std::size_t out_at = out.size();
    append_bytes(out, block.first(vertex_offset));
    append_bytes(out, block.subspan(vertex_offset, kept));
    append_zeros(out, growth - kept);
    append_bytes(out, block.subspan(vertex_offset));
    patch_u32(out, out_at + defpoints_size_field, static_cast<std::uint32_t>(padded));
    patch_u32(out, out_at + defpoints_vertex_offset_field, static_cast<std::uint32_t>(vertex_offset + growth));
    walk.inserted += growth;
    walk.scratch.growth.push_back({b.at, walk.inserted});
}

// Copies the blocks of the top-level walk. Blocks copied as they are go out in runs, one copy per run; a
// DEFPOINTS block that grows or a flawed block ends a run.
void align_bsp_blocks(BspWalk& walk, std::size_t from) {
    std::size_t run = from;  // where the run of blocks not yet copied begins
    auto copy_run = [&](std::size_t to) { append_bytes(walk.state.out, walk.payload.subspan(run, to - run)); };
    for (const TopBlock& b : walk.scratch.top) {
        if (b.flaw != BlockFlaw::none) {
            copy_run(b.at);
            return copy_junk(walk, b);
        }
        if (b.type == bsp_defpoints && !is_aligned(b.size)) {
            copy_run(b.at);
            align_defpoints(walk, b);
            run = b.at + b.size;
        } else if (b.type == bsp_sortnorm && b.size >= sortnorm_fields_end) {
            walk.scratch.sortnorms.push_back({b.at, walk.state.out.size() + (b.at - run)});
        }
    }
    copy_run(walk.payload.size());
}

// Bytes inserted in front of payload offset `x`: by the grown blocks that start before it.
std::uint64_t inserted_before(const std::vector<Growth>& growth, std::int64_t x) {
    auto after = std::partition_point(growth.begin(), growth.end(),
                                      [x](const Growth& g) { return static_cast<std::int64_t>(g.at) < x; });
    return after == growth.begin() ? 0 : std::prev(after)->inserted;
}

// A child offset counts from its SORTNORM block; it changes by the bytes inserted between the block and the
// list it points to, in either direction.
void correct_sortnorm_offsets(BspWalk& walk) {
    const auto& growth = walk.scratch.growth;
    if (growth.empty()) return;
    std::uint8_t* out = walk.state.out.bytes.data();
    for (const SortnormCopy& s : walk.scratch.sortnorms) {
        auto before_block = static_cast<std::int64_t>(inserted_before(growth, static_cast<std::int64_t>(s.in_at)));
        for (std::size_t i = 0; i < sortnorm_child_count; ++i) {
            std::uint8_t* field = out + s.out_at + sortnorm_children_field + 4 * i;
            std::int32_t child = load_i32(field);
            if (child == 0) continue;
            std::int64_t target = static_cast<std::int64_t>(s.in_at) + child;
            auto change = static_cast<std::int64_t>(inserted_before(growth, target)) - before_block;
            store_u32(field, static_cast<std::uint32_t>(child) + static_cast<std::uint32_t>(change));
        }
    }
}

// The BSP data from `bsp_start` on: the tree checked, then the blocks copied or carried over whole.
std::uint64_t align_bsp_data(AlignState& state, const Chunk& chunk, std::span<const std::uint8_t> payload,
                             std::size_t bsp_start) {
    BspScratch& scratch = state.bsp;
    scratch.growth.clear();
    scratch.sortnorms.clear();
    walk_bsp_top_level(payload, bsp_start, scratch.top);
    BspWalk walk{state, chunk, payload, scratch};
    if (auto fault = check_bsp_tree(payload, bsp_start, scratch.top, scratch.reached))
        copy_broken_tree(walk, bsp_start, *fault);
    else
        align_bsp_blocks(walk, bsp_start);
    correct_sortnorm_offsets(walk);
    return walk.inserted;
}

}  // namespace

std::optional<Damage> align_submodel(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    auto payload = hold_payload(cursor, chunk);
    if (cursor.unreadable) return std::nullopt;
    SubmodelHead head = read_submodel_head(payload, state.version);
    if (head.fault) return payload_damage(chunk, *head.fault);

    std::size_t payload_start = append_chunk_header(state.out, chunk, 0) + 4;
    append_bytes(state.out, head.fixed);
    append_padded_string(state, head.name, false);
    append_padded_string(state, head.properties, true);
    std::size_t bsp_size_field = state.out.size() + head.fields.size() - submodel_bsp_size_width;
    append_bytes(state.out, head.fields);
    std::uint64_t inserted = align_bsp_data(state, chunk, payload, head.bsp_start);
    // Readers load exactly the stated BSP data size, so it grows with the blocks.
    std::uint32_t bsp_size = load_u32(state.out.bytes.data() + bsp_size_field);
    patch_u32(state.out, bsp_size_field, bsp_size + static_cast<std::uint32_t>(inserted));

    std::size_t written = state.out.size() - payload_start;
    std::uint64_t padded = padded_size(written);
    if (padded > largest_payload)
        return chunk_damage(chunk,
                            "its aligned payload of " + std::to_string(padded) + " bytes would not fit a 32-bit size");
    append_zeros(state.out, padded - written);
    patch_u32(state.out, payload_start - 4, static_cast<std::uint32_t>(padded));
    return std::nullopt;
}

}  // namespace bf
