#include "alignment/submodel.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "alignment/basic.hpp"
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

// The walks as the input's report takes them: their verdict, and what the lists of each SORTNORM block of the top
// level came to, for the output's walks.
struct InputWatch {
    BspScratch& bsp;

    void top_block(std::size_t, const BspBlock&, std::uint32_t) {}
    void defpoints(std::size_t, const DefpointsFields&) {}
    void list_block(std::size_t at, std::int32_t, const BspBlock& b, std::uint32_t) {
        bsp.items.push_back({at, false, b.type, b.size});
    }
    void fault(const PayloadFault&) {}
    void tree_walked(const WalkedTree& tree) {
        bsp.trees.push_back({tree, bsp.trees.empty() ? 0 : bsp.trees.back().items_end, bsp.items.size()});
    }
};

// Where the output holds the input's bytes unchanged: from input payload offset `from` on, `shift` bytes further.
struct KeptBytes {
    bool kept;
    std::size_t from, shift;
};

// The walks as the output's report would take them: every item it would find unaligned. The lists of a SORTNORM
// block of the top level that lies in the input's bytes kept, whose walks read nothing in front of them, walk as
// they did in the input, and are taken from there.
struct LeftoverWatch {
    std::vector<Leftover>& found;
    const BspScratch& input;
    KeptBytes kept;

    void top_block(std::size_t at, const BspBlock& b, std::uint32_t) {
        if (!is_aligned(b.size)) found.push_back({at, false, b.type, b.size});
    }
    void defpoints(std::size_t at, const DefpointsFields& d) {
        auto offset = static_cast<std::uint32_t>(d.vertex_offset);
        if (!is_aligned(offset)) found.push_back({at, true, 0, offset});
    }
    void list_block(std::size_t at, std::int32_t, const BspBlock& b, std::uint32_t) {
        found.push_back({at, false, b.type, b.size});
    }
    void fault(const PayloadFault&) {}
    bool take_tree(std::size_t at, std::uint64_t left, WalkedTree& tree) {
        if (!kept.kept || at < kept.from + kept.shift) return false;
        std::size_t in_at = at - kept.shift;
        auto known = std::partition_point(input.trees.begin(), input.trees.end(),
                                          [&](const InputTree& t) { return t.tree.at < in_at; });
        if (known == input.trees.end() || known->tree.at != in_at || known->tree.work > left) return false;
        for (std::size_t i = known->items_begin; i < known->items_end; ++i) {
            Leftover item = input.items[i];
            item.at += kept.shift;
            found.push_back(item);
        }
        tree = known->tree;
        return true;
    }
};

// A counted string with its length rounded up and zero bytes behind its text. An empty properties string
// becomes four zero bytes, since readers expect some text there.
void append_padded_string(AlignState& state, const CountedString& s, bool pad_empty) {
    auto length = static_cast<std::uint32_t>(s.length);
    auto padded = static_cast<std::uint32_t>(padded_size(length));
    if (length == 0 && pad_empty) padded = 4;
    if (padded != length) sink_write(state.sink, "OBJ DATA ALIGNED.\n");
    append_counted(state.out, s.text, padded);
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

// The report's words for where its walks stop, as the alignment's warnings put them: in capitals.
std::string in_capitals(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Carries the rest of the chunk over as it is, from payload offset `at`, where the walk cannot go on.
void copy_junk(BspWalk& walk, std::size_t at, const std::string& reason) {
    auto rest = walk.payload.subspan(at);
    std::string type = rest.size() < 4 ? std::string("NONE") : std::to_string(load_u32(rest.data()));
    sink_pieces(walk.state.sink, OutsideText{walk.chunk.type_char}, " BSP DATA AT OFFSET ",
                static_cast<std::uint64_t>(image_offset(walk.chunk, at)), " (BLOCK TYPE ", type,
                ") COPIED UNCHANGED: ", reason, ".\n");
    append_bytes(walk.state.out, rest);
}

// A tree whose walks break cannot have its child offsets corrected when blocks grow, so the whole BSP data is
// carried over as it is. `at` is an image offset.
void copy_unchanged_bsp(BspWalk& walk, std::size_t bsp_start, std::uint64_t at, const std::string& what) {
    sink_pieces(walk.state.sink, OutsideText{walk.chunk.type_char},
                " BSP DATA COPIED UNCHANGED: THE SORTNORM TREE BREAKS AT OFFSET ", at, ": ", what, ".\n");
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
    walk.scratch.changed_end = std::max(walk.scratch.changed_end, b.at + b.size);
}

// Copies the blocks of the top-level walk. Blocks copied as they are go out in runs, one copy per run; a
// DEFPOINTS block that grows or a flawed block ends a run. From `junk` on, where the report's walk stops at the
// top level, the rest is carried over as it is.
void align_bsp_blocks(BspWalk& walk, std::size_t from, const std::optional<PayloadFault>& junk) {
    std::size_t run = from;  // where the run of blocks not yet copied begins
    auto copy_run = [&](std::size_t to) { append_bytes(walk.state.out, walk.payload.subspan(run, to - run)); };
    for (const TopBlock& b : walk.scratch.top) {
        if (junk && b.at >= junk->at) break;
        if (b.flaw != BlockFlaw::none) {
            copy_run(b.at);
            return copy_junk(walk, b.at, flaw_reason(b, walk.payload.size() - b.at));
        }
        if (b.type == bsp_defpoints && !is_aligned(b.size)) {
            copy_run(b.at);
            align_defpoints(walk, b);
            run = b.at + b.size;
        } else if (b.type == bsp_sortnorm && b.size >= sortnorm_fields_end) {
            walk.scratch.sortnorms.push_back({b.at, walk.state.out.size() + (b.at - run)});
        }
    }
    if (!junk) return copy_run(walk.payload.size());
    copy_run(junk->at);
    copy_junk(walk, junk->at, in_capitals(junk->what));
}

// Bytes inserted in front of payload offset `x`: by the grown blocks that start before it. Most offsets lie behind
// the last of them, mostly the one block of vertices in front of the tree.
std::uint64_t inserted_before(const std::vector<Growth>& growth, std::int64_t x) {
    if (static_cast<std::int64_t>(growth.back().at) < x) return growth.back().inserted;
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
            if (change == 0) continue;
            store_u32(field, static_cast<std::uint32_t>(child) + static_cast<std::uint32_t>(change));
            walk.scratch.changed_end = std::max(walk.scratch.changed_end, s.in_at + sortnorm_fields_end);
        }
    }
}

// The bound of a walk over `size` payload bytes; without the model's reserve (in a group's worker), the chunk's
// own share alone, and a walk that reaches it is left to the pass's thread.
std::uint64_t walk_bound(const AlignState& state, const BspReserve& reserve, std::size_t size) {
    return state.has_reserve ? bsp_bound(reserve, size) : bsp_own_work(size);
}

bool lacks_reserve(AlignState& state, const BspWalked& walked) {
    if (state.has_reserve || !walked.out_of_work) return false;
    state.needs_reserve = true;
    return true;
}

// Writes the BSP data from `bsp_start` on as the report of the input judged it (`input`): a tree whose walks
// break is carried over whole, a top level whose walk stops is carried over from there, and everything before
// is aligned. Returns the bytes inserted.
std::uint64_t align_bsp_data(AlignState& state, const Chunk& chunk, std::span<const std::uint8_t> payload,
                             std::size_t bsp_start, const BspWalked& input) {
    BspScratch& scratch = *state.bsp;
    scratch.growth.clear();
    scratch.sortnorms.clear();
    scratch.changed_end = 0;
    BspWalk walk{state, chunk, payload, scratch};
    if (input.fault && input.in_tree) {
        copy_unchanged_bsp(walk, bsp_start, image_offset(chunk, input.fault->at), in_capitals(input.fault->what));
        return 0;
    }
    walk_bsp_top_level(payload, bsp_start, scratch.top);
    align_bsp_blocks(walk, bsp_start, input.fault);
    correct_sortnorm_offsets(walk);
    return walk.inserted;
}

// Where output payload offsets, taken in increasing order, came from in the input's payload: the head grew by
// `head_growth` (the BSP data starts at `bsp_out` in the output), the grown blocks in front of them as `growth`
// says.
struct InputOffsets {
    const std::vector<Growth>& growth;
    std::size_t head_growth, bsp_out;
    std::size_t next = 0;
    std::uint64_t inserted = 0;

    std::size_t operator()(std::size_t at) {
        if (at < bsp_out) return at;
        for (; next < growth.size() && growth[next].at + head_growth + inserted < at; ++next)
            inserted = growth[next].inserted;
        return static_cast<std::size_t>(at - head_growth - inserted);
    }
};

// One warning for every item the output's walks found unaligned, in payload order.
void warn_leftovers(AlignState& state, const Chunk& chunk, std::size_t head_growth, std::size_t bsp_out) {
    std::vector<Leftover>& found = state.bsp->leftovers;
    auto key = [](const Leftover& l) { return std::pair(l.at, l.vertex_offset); };
    std::sort(found.begin(), found.end(), [&](const Leftover& a, const Leftover& b) { return key(a) < key(b); });
    found.erase(
        std::unique(found.begin(), found.end(), [&](const Leftover& a, const Leftover& b) { return key(a) == key(b); }),
        found.end());
    InputOffsets input_offset{state.bsp->growth, head_growth, bsp_out};
    for (const Leftover& l : found) {
        std::string line = std::string(chunk.id()) + " BSP DATA AT OFFSET " +
                           std::to_string(image_offset(chunk, input_offset(l.at))) + " STAYS UNALIGNED: ";
        line += l.vertex_offset ? "DEFPOINTS VERTEX OFFSET " + std::to_string(l.value)
                                : "BLOCK TYPE " + std::to_string(l.type) + " OF SIZE " + std::to_string(l.value);
        warn_stays_unaligned(state, line + ".\n");
    }
}

// Brings the payload written from `payload_start` to a multiple of 4 and writes its size into the header.
std::optional<Damage> close_payload(AlignState& state, const Chunk& chunk, std::size_t payload_start) {
    std::size_t written = state.out.size() - payload_start;
    std::uint64_t padded = padded_size(written);
    if (padded > largest_payload)
        return chunk_damage(chunk,
                            "its aligned payload of " + std::to_string(padded) + " bytes would not fit a 32-bit size");
    append_zeros(state.out, padded - written);
    patch_u32(state.out, payload_start - 4, static_cast<std::uint32_t>(padded));
    return std::nullopt;
}

// The walks of the output payload from `payload_start`, as the report of the output would take them; what they
// find unaligned is kept in the scratch.
BspWalked walk_output(AlignState& state, std::size_t payload_start, std::size_t bsp_out, KeptBytes kept) {
    auto payload = std::span<const std::uint8_t>(state.out.bytes).subspan(payload_start);
    state.bsp->leftovers.clear();
    LeftoverWatch watch{state.bsp->leftovers, *state.bsp, kept};
    return walk_bsp_data(payload, bsp_out, walk_bound(state, state.output_reserve, payload.size()), state.bsp->on_path,
                         watch);
}

// When the aligned chunk's walks would break (`output`), the chunk is written as it came, only its payload's end
// padded: a child list may lead anywhere, into the strings that grew too. Returns where its BSP data starts.
std::size_t copy_unchanged_chunk(AlignState& state, const Chunk& chunk, std::span<const std::uint8_t> payload,
                                 const SubmodelHead& head, std::size_t payload_start, std::size_t bsp_out,
                                 const BspWalked& output) {
    std::size_t at_in = InputOffsets{state.bsp->growth, bsp_out - head.bsp_start, bsp_out}(output.fault->at);
    state.out.bytes.resize(payload_start - chunk_header_size);
    state.bsp->growth.clear();
    warn_stays_unaligned(state, std::string(chunk.id()) + " CHUNK AT OFFSET " + std::to_string(chunk.offset) +
                                    " COPIED UNCHANGED: ALIGNED, ITS SORTNORM TREE WOULD BREAK AT OFFSET " +
                                    std::to_string(image_offset(chunk, at_in)) + ": " +
                                    in_capitals(output.fault->what) + ".\n");
    append_chunk_header(state.out, chunk, static_cast<std::uint32_t>(padded_size(payload.size())));
    append_bytes(state.out, payload);
    append_zeros(state.out, padded_size(payload.size()) - payload.size());
    return head.bsp_start;
}

// Whether the output's walks stop where those of the input did not: a child list that no longer leads where it
// did once blocks grew, which a hostile tree can make (a list starting inside a block).
bool breaks_when_aligned(const BspWalked& input, const BspWalked& output) {
    return output.fault && (!input.fault || (output.in_tree && !input.in_tree));
}

}  // namespace

std::optional<Damage> align_submodel(AlignState& state, ChunkCursor& cursor, const Chunk& chunk) {
    auto payload = hold_payload(cursor, chunk);
    if (cursor.unreadable) return std::nullopt;
    SubmodelHead head = read_submodel_head(payload, state.version);
    if (head.fault) return payload_damage(chunk, *head.fault);
    state.bsp->trees.clear();
    state.bsp->items.clear();
    InputWatch watch{*state.bsp};
    BspWalked input = walk_bsp_data(payload, head.bsp_start, walk_bound(state, state.input_reserve, payload.size()),
                                    state.bsp->on_path, watch);
    if (lacks_reserve(state, input)) return std::nullopt;

    std::size_t payload_start = append_chunk_header(state.out, chunk, 0) + 4;
    append_bytes(state.out, head.fixed);
    append_padded_string(state, head.name, false);
    append_padded_string(state, head.properties, true);
    std::size_t bsp_size_field = state.out.size() + head.fields.size() - submodel_bsp_size_width;
    append_bytes(state.out, head.fields);
    std::size_t bsp_out = state.out.size() - payload_start;  // where the BSP data starts in the output payload
    std::uint64_t inserted = align_bsp_data(state, chunk, payload, head.bsp_start, input);
    // Readers load exactly the stated BSP data size, so it grows with the blocks.
    std::uint32_t bsp_size = load_u32(state.out.bytes.data() + bsp_size_field);
    patch_u32(state.out, bsp_size_field, bsp_size + static_cast<std::uint32_t>(inserted));
    if (auto damage = close_payload(state, chunk, payload_start)) return damage;

    // The grown blocks and the child offsets raised lie in front of every tree's lists in most models: those walk
    // in the output as they did in the input. Strings that grew change the head, which a list led back into it
    // reads too.
    const std::size_t changed_end = std::max(state.bsp->changed_end, bsp_out != head.bsp_start ? head.bsp_start : 0);
    KeptBytes kept{!state.bsp->trees.empty() && changed_end <= input.lowest_tree, input.lowest_tree,
                   bsp_out - head.bsp_start + static_cast<std::size_t>(inserted)};
    BspWalked output = walk_output(state, payload_start, bsp_out, kept);
    if (breaks_when_aligned(input, output)) {
        bsp_out = copy_unchanged_chunk(state, chunk, payload, head, payload_start, bsp_out, output);
        output = walk_output(state, payload_start, bsp_out, KeptBytes{false, 0, 0});
    }
    if (lacks_reserve(state, output)) return std::nullopt;
    draw_on_reserve(state.input_reserve, payload.size(), input.spent);
    draw_on_reserve(state.output_reserve, state.out.size() - payload_start, output.spent);
    warn_leftovers(state, chunk, bsp_out - head.bsp_start, bsp_out);
    if (output.fault) state.left_unaligned = true;
    return std::nullopt;
}

}  // namespace bf
