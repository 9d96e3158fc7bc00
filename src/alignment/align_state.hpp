// The state every chunk routine of the alignment pass shares, and the routine contract.
//
// A routine is handed one chunk whose declared payload lies wholly inside the input, and the cursor that framed
// it, through which it holds the payload whole or pulls it in pieces. It appends its output chunk (or chunks) to
// `out`, header included, with each size field holding the payload bytes actually written; it prints only its
// alignment notices. The chunk loop then resumes the input at the declared end of the chunk, whatever the
// routine's walk of the records says, so trailing bytes never get read as a header. A routine that finds the
// chunk damaged returns a Damage and the whole model is refused; one whose source fails leaves the cursor
// unreadable and the pass stops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alignment/version.hpp"
#include "pof/byte_writer.hpp"
#include "pof/chunk_cursor.hpp"
#include "pof/damage.hpp"
#include "pof/shield.hpp"
#include "pof/submodel.hpp"
#include "pof/submodel_walks.hpp"
#include "run/text_sink.hpp"

namespace bf {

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

// An item the output's walks find unaligned, at an output payload offset: a block's size or a DEFPOINTS vertex
// offset.
struct Leftover {
    std::size_t at;
    bool vertex_offset;
    std::uint32_t type;
    std::uint32_t value;  // the size, or the vertex offset
};

// The walks of the lists of a SORTNORM block of the input's top level, and the unaligned blocks they met:
// `items` from `items_begin` to `items_end`.
struct InputTree {
    WalkedTree tree;
    std::size_t items_begin, items_end;
};

// What the walk of one submodel's BSP data works in, kept from one chunk to the next so that it allocates only
// while its lists grow.
struct BspScratch {
    std::vector<TopBlock> top;
    std::vector<bool> on_path;   // the report's walks' marks, all clear between chunks
    std::vector<Growth> growth;  // in walk order, so sorted by `at`
    std::vector<SortnormCopy> sortnorms;
    std::vector<Leftover> leftovers;
    std::vector<InputTree> trees;  // in walk order, so sorted by payload offset
    std::vector<Leftover> items;   // the input's blocks of unaligned size in child lists, at input payload offsets
    std::size_t changed_end = 0;   // the input's bytes from here on are written unchanged, shifted
};

// Output held back before it is handed on.
inline constexpr std::size_t drain_threshold = std::size_t{1} << 20;

struct AlignState {
    ByteWriter out;        // the output not yet handed on
    std::int32_t version;  // the input version, before it is raised
    TextSink& sink;        // notices go here
    OutputDrain drain;     // where the output goes
    VersionRaise raise{};  // whether the version is raised, and with it the shield tree replaced
    std::uint64_t handed_on = 0;
    BspScratch* bsp = nullptr;  // the lists of the BSP walk, the pass's caller's or a group's: kept, not moved
    SldcTree sldc{};            // the tree being converted, its node list kept for the next model
    unsigned workers = 1;       // threads for runs of submodel chunks
    bool seen_slc2 = false;     // an SLC2 chunk was copied: a later SLDC chunk is replaced by it
    // The model's reserves of BSP walk work, as the report of the input and of the output would draw on them.
    // A worker aligning a group of submodel chunks has none: a chunk whose walks would draw on them is left to
    // the pass's own thread, which knows what the chunks before it drew (`needs_reserve`).
    BspReserve input_reserve{}, output_reserve{};
    bool has_reserve = true;
    bool needs_reserve = false;
    // Items the inspection would still find unaligned in the output, or damage it would find there: each has
    // had its warning line; `leftover` is the first STAYS UNALIGNED line without its full stop.
    bool left_unaligned = false;
    std::string leftover{};
};

// Prints the warning about an item the output keeps unaligned ("... STAYS UNALIGNED: ...\n"), and counts the
// model left unaligned.
inline void warn_stays_unaligned(AlignState& state, std::string line) {
    sink_outside(state.sink, line);
    state.left_unaligned = true;
    if (state.leftover.empty()) state.leftover = line.substr(0, line.size() - 2);
}

using ChunkRoutine = std::optional<Damage> (*)(AlignState& state, ChunkCursor& cursor, const Chunk& chunk);

// Hands on what is written so far. Only where no routine holds a position in `out`.
inline void hand_on(AlignState& state) {
    if (state.out.size() == 0) return;
    state.handed_on += state.out.size();
    hand_over(state.drain, state.out.bytes);
}

// Hands on once the held output passes the threshold.
inline void hand_on_when_full(AlignState& state) {
    if (state.out.size() >= drain_threshold) hand_on(state);
}

}  // namespace bf
