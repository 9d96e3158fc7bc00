// The workers' half of the repack: each takes a batch of entries, reads its members in one piece, aligns its
// models into the batch's arena and places its other members, and hands back runs of finished entries.
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/archive_repack.hpp"
#include "cli/output.hpp"
#include "cli/tally.hpp"

namespace bf {

namespace {

// Members below this are copied next to the models around them: the system writes a few long stretches much
// faster than many short ones, and the writer's thread is the one that has no time to spare.
constexpr std::size_t gathered_below = 4096;

// Where a member the worker holds lies: in the batch's piece when it was read with it and is not small, else
// copied to the arena.
Placed place_member(RepackedBatch& batch, std::span<const std::uint8_t> member) {
    const std::uint8_t* start = batch.bytes.bytes.data();
    if (member.size() >= gathered_below && batch.bytes.read && member.data() >= start &&
        member.data() < start + batch.bytes.bytes.size())
        return {false, static_cast<std::size_t>(member.data() - start), member.size()};
    Placed placed{true, batch.arena.size(), member.size()};
    append_bytes(batch.arena, member);
    return placed;
}

// Adds an entry's bytes to the run, after the bytes before them when they lie right behind those.
void add_data(RepackedRun& run, Placed p) {
    if (!run.data.empty()) {
        Placed& last = run.data.back();
        if (last.in_arena == p.in_arena && last.at + last.size == p.at) {
            last.size += p.size;
            return;
        }
    }
    if (p.size != 0) run.data.push_back(p);
}

// A model a worker holds, aligned into the batch's arena; one the pass refuses is carried over as it was.
void align_in_worker(Repack& r, std::size_t i, RepackedBatch& batch, RepackedRun& run, ModelBuffers& buffers) {
    const vp_index_entry& entry = r.in.index[i];
    const std::string_view name = entry_name(entry);  // found once: its end is searched for
    std::optional<TextSink> quiet;  // only where models print no lines: made for every model, it cost each one
    if (r.chosen) quiet.emplace().discard = true;
    TextSink& lines = quiet ? *quiet : run.lines;
    print_model_count_line(lines, r.numbers[i], r.total, name);
    std::span<const std::uint8_t> member;
    MemberRead read = member_of(r.reader, batch.bytes, entry, buffers.member, member);
    if (read != MemberRead::ok) {
        print_member_problem(run.lines, r.in, entry, read);
        count_problem(run.tally, read);
        record_problem(r, run.lines, i, read);
        return;
    }
    std::size_t start = batch.arena.size();
    ModelContext model(memory_source(member), name, r.in.stream.name, buffers);
    AlignRun aligned = align_model(model, lines, drain_to<append_bytes>(batch.arena));
    ModelOutcome outcome = aligned.outcome;
    Placed placed{true, start, batch.arena.size() - start};
    if (!wrote(outcome)) {
        batch.arena.bytes.resize(start);
        placed = place_member(batch, member);
    }
    count_alignment(run.tally, outcome, entry.filesize, placed.size);
    record_aligned(r, run.lines, i, aligned);
    add_data(run, placed);
    add_vp_run_entry(run.vp, name, static_cast<std::uint32_t>(placed.size),
                     wrote(outcome) ? r.member_stamp : entry.timestamp);
}

// Another member a worker holds: copied as it is, or left out with its damage line.
void copy_in_worker(Repack& r, std::size_t i, RepackedBatch& batch, RepackedRun& run, GrowingBuffer& member_buffer) {
    const vp_index_entry& entry = r.in.index[i];
    std::span<const std::uint8_t> member;
    MemberRead read =
        entry.filesize == 0 ? MemberRead::ok : member_of(r.reader, batch.bytes, entry, member_buffer, member);
    if (read != MemberRead::ok) {
        print_member_problem(run.lines, r.in, entry, read);
        run.other_failed = true;
        return;
    }
    if (entry.filesize != 0) add_data(run, place_member(batch, member));
    record_kept(r, run.lines, i);
    add_vp_run_entry(run.vp, entry_name(entry), entry.filesize, entry.timestamp, r.chosen ? entry.offset : 0);
}

// A fresh batch, with the piece and the arena of a spare when there is one.
RepackedBatch take_spare(Repack& r) {
    std::unique_ptr<RepackedBatch> spare;
    {
        std::lock_guard hold(r.spare_lock);
        if (r.spares.empty()) return {};
        spare = std::move(r.spares.back());
        r.spares.pop_back();
    }
    RepackedBatch batch;
    batch.piece = std::move(spare->piece);
    batch.arena = std::move(spare->arena);
    batch.arena.bytes.clear();
    return batch;
}

// The run entry `i` of a batch ending at `end` goes to: the worker's last one, or a new one after an entry left to
// the committer, with room for the records of the batch's entries left.
RepackedRun& run_for(Repack& r, RepackedBatch& batch, std::size_t i, std::size_t end, bool by_worker) {
    if (batch.runs.empty() || !batch.runs.back().by_worker || !by_worker) {
        RepackedRun& run = batch.runs.emplace_back();
        run.by_worker = by_worker;
        run.begin = i;
        if (by_worker) {
            run.lines = worker_sink(r.sink);
            run.vp.records.bytes.reserve((end - i) * vp_entry_size);
        }
    }
    RepackedRun& run = batch.runs.back();
    run.end = i + 1;
    return run;
}

// Room in the arena for the batch's models as aligned, which grow by a few bytes a chunk, and its small members.
// Left to grow by doubling, an arena would keep up to twice what it holds, and a spare keeps the most it ever
// held. A spare too small is grown by a quarter more than the batch needs, so that the batches after it, about
// as large, find room in it instead of fresh memory.
void reserve_arena(const Repack& r, EntryBatch batch, ByteWriter& arena) {
    std::uint64_t models = 0, small = 0;
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        const vp_index_entry& entry = r.in.index[i];
        if (!held_by_worker(r.in, entry, worker_limit)) continue;
        if (aligned_here(r, i))
            models += entry.filesize;
        else if (entry.filesize < gathered_below)
            small += entry.filesize;
    }
    auto needed = static_cast<std::size_t>(models + models / 16 + small + 4096);
    if (arena.bytes.capacity() < needed) arena.bytes.reserve(needed + needed / 4);
}

// Whether members are written from where they lie in the batch's piece, which must then wait for the writer.
bool written_from_piece(const RepackedBatch& batch) {
    for (const RepackedRun& run : batch.runs)
        for (const Placed& p : run.data)
            if (!p.in_arena) return true;
    return false;
}

// Whether every entry of the batch is carried over as it is and their bytes, some in all, lie back to back inside
// the file, from `start` to `end`.
bool carried_whole(const Repack& r, EntryBatch batch, std::uint64_t& start, std::uint64_t& end) {
    bool first = true;
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        const vp_index_entry& entry = r.in.index[i];
        if (aligned_here(r, i)) return false;
        if (entry.filesize == 0) continue;
        if (!held_by_worker(r.in, entry, worker_limit) || (!first && entry.offset != end)) return false;
        if (first) start = entry.offset;
        first = false;
        end = std::uint64_t{entry.offset} + entry.filesize;
    }
    return !first;
}

// The batch as one run of records, its bytes left where they lie for the system to copy.
RepackedBatch carried_batch(Repack& r, EntryBatch batch, std::uint64_t start) {
    RepackedBatch done;
    RepackedRun& run = run_for(r, done, batch.begin, batch.end, true);
    run.end = batch.end;
    run.from_input = start;
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        const vp_index_entry& entry = r.in.index[i];
        add_vp_run_entry(run.vp, entry_name(entry), entry.filesize, entry.timestamp, r.chosen ? entry.offset : 0);
    }
    return done;
}

}  // namespace

std::vector<bool> kernel_batches(const Repack& r, const std::vector<EntryBatch>& batches) {
    constexpr std::uint64_t stretch_least = std::uint64_t{8} << 20;
    std::vector<bool> by_kernel(batches.size());
    std::size_t first = 0;
    std::uint64_t stretch_start = 0, stretch_end = 0;
    bool open = false;
    auto close = [&](std::size_t last) {
        if (open && stretch_end - stretch_start >= stretch_least)
            std::fill(by_kernel.begin() + static_cast<std::ptrdiff_t>(first),
                      by_kernel.begin() + static_cast<std::ptrdiff_t>(last), true);
        open = false;
    };
    for (std::size_t b = 0; b < batches.size(); ++b) {
        std::uint64_t start = 0, end = 0;
        bool carried = carried_whole(r, batches[b], start, end);
        if (!carried || start != stretch_end) close(b);
        if (!carried) continue;
        if (!open) {
            open = true;
            first = b;
            stretch_start = start;
        }
        stretch_end = end;
    }
    close(batches.size());
    return by_kernel;
}

// A worker holds one set of model buffers for the whole batch: a lease for each model would have the workers
// queue for the pool once a model, and archives of small members hold tens of thousands. The batch is read into
// the set's piece, and goes with the batch only when members are written from it: a batch of small members and
// models, all copied into the arena, leaves it to the worker's next batch instead of taking fresh memory.
RepackedBatch repack_in_worker(Repack& r, EntryBatch batch, bool by_kernel) {
    std::uint64_t start = 0, end = 0;
    if (by_kernel && r.kernel_copies.load(std::memory_order_relaxed) && carried_whole(r, batch, start, end))
        return carried_batch(r, batch, start);
    auto buffers = r.pool->take();
    RepackedBatch done = take_spare(r);
    done.bytes = load_batch(r.reader, batch, worker_limit, false, buffers->piece);
    reserve_arena(r, batch, done.arena);
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        const vp_index_entry& entry = r.in.index[i];
        bool model = aligned_here(r, i);
        bool by_worker = held_by_worker(r.in, entry, worker_limit) || (!model && entry.filesize == 0);
        RepackedRun& run = run_for(r, done, i, batch.end, by_worker);
        if (!by_worker) continue;
        if (model)
            align_in_worker(r, i, done, run, *buffers);
        else
            copy_in_worker(r, i, done, run, buffers->member);
    }
    if (written_from_piece(done))
        std::swap(done.piece, buffers->piece);
    else
        done.bytes = {};  // they lay in the worker's piece, which its next batch is read into
    return done;
}

}  // namespace bf
