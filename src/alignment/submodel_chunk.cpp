#include "alignment/submodel_chunk.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "alignment/basic_chunks.hpp"
#include "alignment/bsp_tree_check.hpp"
#include "pof/le.hpp"
#include "pof/submodel_layout.hpp"

namespace bf {

namespace {

constexpr std::uint64_t largest_payload = 0xFFFFFFFFull;

// The bytes inserted by the grown DEFPOINTS blocks up to and including the one starting at payload offset `at`.
struct Growth {
    std::size_t at;
    std::uint64_t inserted;
};

// A SORTNORM block as read (payload offset) and as written (offset in the output).
struct SortnormCopy {
    std::size_t in_at;
    std::size_t out_at;
};

struct BspWalk {
    AlignState& state;
    const Chunk& chunk;
    std::vector<Growth> growth;  // in walk order, so sorted by `at`
    std::vector<SortnormCopy> sortnorms;
    std::uint64_t inserted = 0;
};

std::uint64_t image_offset(const Chunk& chunk, std::size_t payload_at) {
    return chunk.offset + chunk_header_size + payload_at;
}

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

// Why the walk cannot take the bytes at `at` as a block, or nothing when it can.
std::optional<std::string> junk_reason(std::span<const std::uint8_t> p, std::size_t at) {
    std::size_t left = p.size() - at;
    if (left < bsp_end_word_size) return "THE CHUNK ENDS INSIDE THE BLOCK HEADER";
    std::uint32_t type = load_u32(p.data() + at);
    if (type == bsp_end_block) return std::nullopt;
    if (left < bsp_block_header_size) return "THE CHUNK ENDS INSIDE THE BLOCK HEADER";
    std::uint32_t size = load_u32(p.data() + at + 4);
    if (size < bsp_block_header_size) return "BLOCK SIZE " + std::to_string(size) + " IS BELOW 8";
    if (size > left)
        return "BLOCK SIZE " + std::to_string(size) + " RUNS PAST THE END OF THE CHUNK (" + std::to_string(left) +
               " BYTES LEFT)";
    if (type != bsp_defpoints || is_aligned(size)) return std::nullopt;
    if (size < defpoints_fields_end)
        return "DEFPOINTS BLOCK OF " + std::to_string(size) + " BYTES IS TOO SHORT FOR ITS VERTEX OFFSET";
    std::int32_t vertex_offset = load_i32(p.data() + at + defpoints_vertex_offset_field);
    if (vertex_offset < static_cast<std::int32_t>(defpoints_fields_end) ||
        static_cast<std::uint32_t>(vertex_offset) > size)
        return "DEFPOINTS VERTEX OFFSET " + std::to_string(vertex_offset) + " LIES OUTSIDE 20 TO " +
               std::to_string(size);
    return std::nullopt;
}

// Carries the rest of the chunk over as it is, from the block the walk could not take.
void copy_junk(BspWalk& walk, std::size_t at, const std::string& reason) {
    auto rest = walk.chunk.payload.subspan(at);
    std::string type = rest.size() < 4 ? std::string("NONE") : std::to_string(load_u32(rest.data()));
    sink_printf(walk.state.sink, "%s BSP DATA AT OFFSET %llu (BLOCK TYPE %s) COPIED UNCHANGED: %s.\n",
                walk.chunk.type_char, static_cast<unsigned long long>(image_offset(walk.chunk, at)), type.c_str(),
                reason.c_str());
    append_bytes(walk.state.out, rest);
}

// A tree whose child offsets cannot be trusted cannot be corrected when blocks grow, so the whole BSP data is
// carried over as it is, like junk.
void copy_broken_tree(BspWalk& walk, std::size_t bsp_start, const PayloadFault& fault) {
    sink_printf(walk.state.sink, "%s BSP DATA COPIED UNCHANGED: THE SORTNORM TREE BREAKS AT OFFSET %llu: %s.\n",
                walk.chunk.type_char, static_cast<unsigned long long>(image_offset(walk.chunk, fault.at)),
                fault.what.c_str());
    append_bytes(walk.state.out, walk.chunk.payload.subspan(bsp_start));
}

// Pads a DEFPOINTS block of unaligned size by moving its vertex data up by the growth. The gap this opens in
// front of the vertex data keeps what a plain copy of the block would leave there: the block's own bytes at
// those offsets, or zeros past its end.
void align_defpoints(BspWalk& walk, std::size_t at, std::span<const std::uint8_t> block) {
    ByteWriter& out = walk.state.out;
    sink_write(walk.state.sink, "BSP DEFPOINTS DATA ALIGNED.\n");
    std::size_t size = block.size();
    std::size_t padded = padded_size(size);
    std::size_t growth = padded - size;
    auto vertex_offset = static_cast<std::size_t>(load_i32(block.data() + defpoints_vertex_offset_field));
    std::size_t kept = std::min(growth, size - vertex_offset);
    std::size_t out_at = out.size();
    append_bytes(out, block.first(vertex_offset));
    append_bytes(out, block.subspan(vertex_offset, kept));
    append_zeros(out, growth - kept);
    append_bytes(out, block.subspan(vertex_offset));
    patch_u32(out, out_at + defpoints_size_field, static_cast<std::uint32_t>(padded));
    patch_u32(out, out_at + defpoints_vertex_offset_field, static_cast<std::uint32_t>(vertex_offset + growth));
    walk.inserted += growth;
    walk.growth.push_back({at, walk.inserted});
}

// Walks the BSP data block by block to the end of the chunk. End blocks are taken as their 4-byte type word.
void align_bsp_blocks(BspWalk& walk, std::size_t from) {
    auto p = walk.chunk.payload;
    for (std::size_t at = from; at < p.size();) {
        if (auto reason = junk_reason(p, at)) {
            copy_junk(walk, at, *reason);
            return;
        }
        std::uint32_t type = load_u32(p.data() + at);
        if (type == bsp_end_block) {
            append_bytes(walk.state.out, p.subspan(at, bsp_end_word_size));
            at += bsp_end_word_size;
            continue;
        }
        auto block = p.subspan(at, load_u32(p.data() + at + 4));
        if (type == bsp_defpoints && !is_aligned(block.size())) {
            align_defpoints(walk, at, block);
        } else {
            if (type == bsp_sortnorm && block.size() >= sortnorm_fields_end)
                walk.sortnorms.push_back({at, walk.state.out.size()});
            append_bytes(walk.state.out, block);
        }
        at += block.size();
    }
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
    if (walk.growth.empty()) return;
    std::uint8_t* out = walk.state.out.bytes.data();
    for (const SortnormCopy& s : walk.sortnorms) {
        auto before_block = static_cast<std::int64_t>(inserted_before(walk.growth, static_cast<std::int64_t>(s.in_at)));
        for (std::size_t i = 0; i < sortnorm_child_count; ++i) {
            std::uint8_t* field = out + s.out_at + sortnorm_children_field + 4 * i;
            std::int32_t child = load_i32(field);
            if (child == 0) continue;
            std::int64_t target = static_cast<std::int64_t>(s.in_at) + child;
            auto change = static_cast<std::int64_t>(inserted_before(walk.growth, target)) - before_block;
            store_u32(field, static_cast<std::uint32_t>(child) + static_cast<std::uint32_t>(change));
        }
    }
}

}  // namespace

std::optional<Damage> align_submodel_chunk(AlignState& state, const Chunk& chunk) {
    SubmodelHead head = read_submodel_head(chunk.payload, state.version);
    if (head.fault) return chunk_damage(chunk, image_offset(chunk, head.fault->at), head.fault->what);

    std::size_t payload_start = append_chunk_header(state.out, chunk, 0) + 4;
    append_bytes(state.out, head.fixed);
    append_padded_string(state, head.name, false);
    append_padded_string(state, head.properties, true);
    std::size_t bsp_size_field = state.out.size() + head.fields.size() - submodel_bsp_size_width;
    append_bytes(state.out, head.fields);

    BspWalk walk{state, chunk, {}, {}, 0};
    if (auto fault = check_bsp_tree(chunk.payload, head.bsp_start))
        copy_broken_tree(walk, head.bsp_start, *fault);
    else
        align_bsp_blocks(walk, head.bsp_start);
    correct_sortnorm_offsets(walk);
    // Readers load exactly the stated BSP data size, so it grows with the blocks.
    std::uint32_t bsp_size = load_u32(state.out.bytes.data() + bsp_size_field);
    patch_u32(state.out, bsp_size_field, bsp_size + static_cast<std::uint32_t>(walk.inserted));

    std::size_t written = state.out.size() - payload_start;
    std::uint64_t padded = padded_size(written);
    if (padded > largest_payload)
        return chunk_damage(chunk, chunk.offset,
                            "its aligned payload of " + std::to_string(padded) + " bytes would not fit a 32-bit size");
    append_zeros(state.out, padded - written);
    patch_u32(state.out, payload_start - 4, static_cast<std::uint32_t>(padded));
    return std::nullopt;
}

}  // namespace bf
