#include "model/align_pof.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "alignment/align_state.hpp"
#include "alignment/submodel.hpp"
#include "alignment/version.hpp"
#include "model/chunk_registry.hpp"
#include "pof/le.hpp"
#include "run/batch.hpp"

namespace bf {

namespace {

// Images this large could not be described by the 32-bit size fields once they grow.
constexpr std::uint64_t largest_image = 0xFFFFFFFFull - 0x10000ull;

std::optional<Damage> check_size(std::uint64_t size) {
    if (size < file_header_size) return short_file_damage(size);
    if (size > largest_image) return Damage{"FILE", 0, "the file is too large for a POF model", DamageScope::file};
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
    sink_pieces(state.sink, tail.size(), tail.size() == 1 ? " TRAILING BYTE" : " TRAILING BYTES",
                " AFTER THE LAST CHUNK COPIED UNCHANGED.\n");
    append_bytes(state.out, tail);
}

// ---- runs of submodel chunks on several threads ----
//
// A submodel chunk is aligned from its own bytes alone, so a run of them is read in groups that workers align
// while the next groups are read; each group's output and notices are then taken in order, and the run stops at
// the first damaged chunk, as the walk of one thread would.

constexpr std::size_t group_least = std::size_t{256} << 10;  // bytes of a group, unless the run ends first
// What a group's memory is made with, so that a group of small chunks fills it without growing: its bytes, and its
// output, which the padding and the grown vertex data make a little larger.
constexpr std::size_t group_room = group_least + (std::size_t{64} << 10);
constexpr std::size_t group_output_room = group_room + group_room / 4;

// A chunk of a group: where its bytes (header and payload) lie in the group.
struct HeldChunk {
    Chunk chunk;
    std::size_t at;
};

// Consecutive submodel chunks one worker aligns, and the memory its output and its BSP walks work in. A spare
// group keeps that memory for the next one.
struct Group {
    std::vector<std::uint8_t> bytes;
    std::vector<HeldChunk> chunks;
    ByteWriter out;
    BspScratch bsp;
};

// What came of a group: the output and lines up to the first damaged chunk, and its damage, or up to the first
// chunk whose walks draw on the model's reserve (`resume`), which the pass's thread aligns from there on.
struct AlignedGroup {
    TextSink lines;
    std::optional<Damage> damage;
    std::size_t resume;
    bool left_unaligned = false;
    std::string leftover{};
};

bool is_submodel(const Chunk& chunk) { return chunk.id() == "OBJ2" || chunk.id() == "SOBJ"; }

// A held chunk as the input, at the offsets it has in the image.
struct HeldInput {
    const std::uint8_t* bytes;
    std::uint64_t offset;  // the image offset of bytes[0]
};

std::span<const std::uint8_t> fetch_held(const HeldInput& h, std::uint64_t offset, std::size_t size) {
    return {h.bytes + (offset - h.offset), size};
}

// Reads the chunk's bytes into the group. False when the source failed.
bool hold_in_group(ChunkCursor& cursor, const Chunk& chunk, Group& group) {
    auto bytes = fetch_bytes(cursor, chunk.offset, chunk_header_size + std::size_t{chunk.size});
    if (cursor.unreadable) return false;
    if (group.bytes.capacity() == 0) group.bytes.reserve(group_room);
    group.chunks.push_back({chunk, group.bytes.size()});
    group.bytes.insert(group.bytes.end(), bytes.begin(), bytes.end());
    return true;
}

// Aligns held chunk `i` of the group.
std::optional<Damage> align_held(AlignState& state, const Group& group, std::size_t i) {
    const HeldChunk& held = group.chunks[i];
    HeldInput input{group.bytes.data() + held.at, held.chunk.offset};
    std::uint64_t end = held.chunk.offset + chunk_header_size + held.chunk.size;
    ChunkCursor cursor = chunk_cursor(source_of<fetch_held>(input, end), alignment_tail);
    return align_submodel(state, cursor, held.chunk);
}

AlignedGroup align_group(const AlignState& state, Group& group) {
    AlignedGroup done{worker_sink(state.sink), {}, group.chunks.size()};
    AlignState local{std::move(group.out), state.version, done.lines, {}, state.raise};
    local.out.bytes.clear();
    local.out.bytes.reserve(group_output_room);
    local.bsp = &group.bsp;
    local.has_reserve = false;
    for (std::size_t i = 0; i < group.chunks.size() && !done.damage; ++i) {
        std::size_t out_before = local.out.size(), lines_before = done.lines.text.size();
        done.damage = align_held(local, group, i);
        if (local.needs_reserve) {
            local.out.bytes.resize(out_before);
            done.lines.text.resize(lines_before);
            done.resume = i;
            break;
        }
    }
    done.left_unaligned = local.left_unaligned;
    done.leftover = std::move(local.leftover);
    group.out = std::move(local.out);
    return done;
}

// The groups of a pass's runs, with the memory of groups already taken kept for the next ones.
class SubmodelRuns {
    // Takes a group's lines and output in order, and aligns what the worker left to this thread; false at a
    // damaged chunk.
    bool commit(Group& group, AlignedGroup& done) {
        pass_on(state_.sink, done.lines);
        if (state_.leftover.empty()) state_.leftover = std::move(done.leftover);
        state_.left_unaligned = state_.left_unaligned || done.left_unaligned;
        if (done.damage) damage_ = done.damage;
        if (!done.damage) {
            hand_on(state_);
            std::swap(state_.out, group.out);
            hand_on(state_);
        }
        for (std::size_t i = done.resume; i < group.chunks.size() && !damage_; ++i) {
            damage_ = align_held(state_, group, i);
            hand_on_when_full(state_);
        }
        spares_.push_back(std::move(group));
        return !damage_;
    }
    auto take() {
        return [this](Group& group, AlignedGroup& done) { return commit(group, done); };
    }

public:
    explicit SubmodelRuns(AlignState& state)
        : state_(state), stream_(state.workers, std::size_t{state.workers} + 2, [this](Group& group) {
              return align_group(state_, group);
          }) {}

    // Reads the chunk into the group being filled, and hands the group in when it is full. False when the source
    // failed or a chunk before was damaged.
    bool hold(ChunkCursor& cursor, const Chunk& chunk) {
        if (!hold_in_group(cursor, chunk, filling_)) return false;
        return filling_.bytes.size() < group_least || hand_in();
    }

    // Takes every group handed in, and the one being filled: afterwards the output holds the run in order.
    std::optional<Damage> finish() {
        if (!filling_.chunks.empty()) hand_in();
        stream_.flush(take());
        return std::exchange(damage_, std::nullopt);
    }

private:
    bool hand_in() {
        Group next = spare();
        std::swap(next, filling_);
        return stream_.push(std::move(next), take());
    }

    Group spare() {
        if (spares_.empty()) return {};
        Group group = std::move(spares_.back());
        spares_.pop_back();
        group.bytes.clear();
        group.chunks.clear();
        return group;
    }

    AlignState& state_;
    OrderedStream<Group, AlignedGroup> stream_;
    Group filling_;
    std::vector<Group> spares_;
    std::optional<Damage> damage_;
};

// The chunks in order, runs of submodel chunks handed to `runs` when there are any.
std::optional<Damage> walk_chunks(AlignState& state, ChunkCursor& cursor, SubmodelRuns* runs) {
    for (;;) {
        Chunk chunk;
        Step step = next_chunk(cursor, chunk);
        if (step == Step::chunk && chunk.fits && runs && is_submodel(chunk) && runs->hold(cursor, chunk)) continue;
        // Whatever the run holds goes out before anything after it.
        if (auto damage = runs ? runs->finish() : std::nullopt) return damage;
        if (cursor.unreadable) return std::nullopt;
        if (step == Step::tail) copy_tail(state, cursor);
        if (step != Step::chunk) return std::nullopt;
        if (!chunk.fits) return chunk_past_end_damage(chunk);
        if (auto damage = chunk_kind(chunk.id(), state.version).align(state, cursor, chunk)) return damage;
        if (cursor.unreadable) return std::nullopt;
        hand_on_when_full(state);
    }
}

// Only a model with workers of its own has runs to hand them: a batch's model, one of thousands, makes none, nor
// the room for one, which was cleared for every model.
std::optional<Damage> align_chunks(AlignState& state, ChunkCursor& cursor) {
    if (state.workers <= 1) return walk_chunks(state, cursor, nullptr);
    SubmodelRuns runs(state);
    return walk_chunks(state, cursor, &runs);
}

void print_opening_line(TextSink& sink, std::int32_t version, std::uint64_t size) {
    sink_pieces(sink, "POF VERSION: ", version, " | SIZE: ", size, " | STARTING...\n");
}

void print_closing_line(TextSink& sink, std::uint64_t size, long long growth) {
    sink_pieces(sink, "FINISHED. NEW SIZE IS: ", size, " (+", growth, ")\n");
}

// Hands on what is left, then prints the drain's closing lines and the blank line that ends the model's lines.
void close_output(AlignState& state) {
    hand_on(state);
    if (state.drain.close) sink_write(state.sink, state.drain.close(state.drain.context));
    sink_write(state.sink, "\n");
}

// The opening line, the file header, the chunks and the closing line.
std::optional<Damage> run_pass(AlignState& state, ChunkCursor& cursor) {
    print_opening_line(state.sink, state.version, cursor.in.size);
    copy_file_header(state, cursor);
    if (auto damage = align_chunks(state, cursor)) return damage;
    if (cursor.unreadable) return std::nullopt;
    if (state.raise.old_numbering)
        sink_pieces(state.sink, "VERSION ", state.version, " RAISED TO ", new_pof_version, ".\n");
    std::uint64_t copied = state.handed_on + state.out.size();
    auto growth = static_cast<long long>(copied) - static_cast<long long>(cursor.in.size);
    print_closing_line(state.sink, copied, growth);
    return std::nullopt;
}

}  // namespace

StreamedResult align_pof(InputSource in, TextSink& sink, OutputDrain drain, ByteWriter& out, unsigned workers,
                         BspScratch* bsp) {
    if (!bsp) {  // lists of its own for a caller that keeps none, apart: room for them was cleared for every model
        BspScratch own;
        return align_pof(in, sink, drain, out, workers, &own);
    }
    StreamedResult result;
    out.bytes.clear();
    if ((result.damage = check_size(in.size))) return result;
    ChunkCursor cursor = chunk_cursor(in, alignment_tail);
    auto header = fetch_bytes(cursor, 0, file_header_size);
    if ((result.unreadable = cursor.unreadable)) return result;
    if ((result.damage = signature_damage(header))) return result;
    AlignState state{std::move(out), load_i32(header.data() + 4), sink, drain};
    result.version = state.version;
    state.workers = workers;
    state.out.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(in.size + 1024, 2 * drain_threshold)));
    state.bsp = bsp;
    result.damage = run_pass(state, cursor);
    if (!result.damage && !cursor.unreadable) close_output(state);
    result.size = state.handed_on;
    result.unreadable = cursor.unreadable;
    result.left_unaligned = state.left_unaligned;
    result.raised = state.raise.raise;
    result.leftover = std::move(state.leftover);
    out = std::move(state.out);
    return result;
}

}  // namespace bf
