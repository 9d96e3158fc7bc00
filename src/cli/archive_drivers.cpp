// The archive drivers: the repack with aligned models, the listing and the scan. Each opens the archive the user
// named, refuses an output that is the input, runs, and maps what became of the models to a status.
//
// Models are read from the archive one at a time (it is one stream) and worked on by a pool of workers; their
// lines and their place in a new archive follow index order. Members larger than a worker may hold are handled by
// the committing thread itself, a piece at a time, so memory stays bounded whatever the archive holds.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/archive_members.hpp"
#include "cli/drivers.hpp"
#include "cli/model_jobs.hpp"
#include "cli/output.hpp"
#include "cli/summary.hpp"
#include "inspection/view_pof.hpp"
#include "platform/batch.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "platform/pool.hpp"
#include "platform/streams.hpp"
#include "platform/text_sink.hpp"
#include "vp/vp_archive.hpp"

namespace bf {

namespace {

constexpr std::size_t copy_piece = std::size_t{4} << 20;     // other members are copied this much at a time
constexpr std::uint64_t worker_limit = worker_member_limit;  // larger members are streamed by the committer

// The number each model entry shows in its "FILE n/m" line, by index position (0 for other entries), and m.
struct ModelNumbers {
    std::vector<std::uint32_t> of;
    std::uint32_t total = 0;
};

ModelNumbers number_models(const VpIndex& index) {
    ModelNumbers m{std::vector<std::uint32_t>(index.size(), 0), 0};
    for (std::size_t i = 0; i < index.size(); ++i)
        if (is_model_entry(index[i])) m.of[i] = ++m.total;
    return m;
}

// ---- the repack ----

struct HeldLines {
    TextSink lines;
    std::uint64_t after;  // the data end before its batch
    Tally tally;          // its models, counted once its lines go out
};

struct RepackedBatch;

struct Repack {
    const VpArchive& in;
    std::string_view out;  // the new archive's name, for messages
    TextSink& sink;
    VpWriter writer;
    MemberReader reader;
    std::vector<std::uint32_t> numbers;
    std::uint32_t total = 0;
    GrowingBuffer piece;   // the committer's piece of a member being copied or streamed
    ModelBuffers buffers;  // the committer's, for models too large for a worker
    Tally tally;
    bool write_failed = false;
    bool other_failed = false;                 // a member other than a model could not be carried over
    std::uint64_t batch_end = vp_header_size;  // the data end after the batch committed last
    Pool<ModelBuffers>* pool = nullptr;        // the workers' model buffers
    // The lines of batches whose data are written while the next ones are taken: each goes out once the data
    // before its batch are known to be written, so that a failed write is reported right after the lines of the
    // batch it struck, whatever the timing.
    std::deque<HeldLines> held{};
    // Committed batches, written, for the next ones to take their memory: no fresh pages for each. They are
    // handed back as they are, since the writer's thread, which hands most of them back, has no time to spare.
    std::mutex spare_lock{};
    std::vector<std::unique_ptr<RepackedBatch>> spares{};
};

// Where bytes of a batch lie: in its arena (aligned models, small members, and members read on their own) or in
// its piece of the input.
struct Placed {
    bool in_arena = false;
    std::size_t at = 0, size = 0;
};

// Consecutive entries of a batch that a worker finished whole, or one entry left to the committer (`by_worker`
// false): a member too large for a worker, or one that does not lie inside the file. A worker's run holds the
// entries' lines, their bytes in the new archive and their index records, so that the committer takes it at once.
struct RepackedRun {
    bool by_worker = false;
    std::size_t begin = 0, end = 0;  // its entries in the index
    TextSink lines;
    std::vector<Placed> data;  // the entries' bytes, back to back
    VpRun vp;                  // its records; `parts` is filled when it is committed
    Tally tally;               // its models
    bool other_failed = false;
};

// A batch's members as read and as made: nothing is copied out of the piece that need not be.
struct RepackedBatch {
    GrowingBuffer piece;  // what `bytes` lies in, when members are written from there
    BatchBytes bytes;
    ByteWriter arena;
    std::vector<RepackedRun> runs;  // covering the batch's entries in order
};

std::span<const std::uint8_t> bytes_of(const RepackedBatch& batch, const Placed& p) {
    if (p.in_arena) return std::span<const std::uint8_t>(batch.arena.bytes).subspan(p.at, p.size);
    return batch.bytes.bytes.subspan(p.at, p.size);
}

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

void print_write_failure(Repack& r, const std::string& error) {
    sink_printf(r.sink, "CANT WRITE VP FILE: %s\n", outside_text(r.sink, r.out).c_str());
    sink_os_error(r.sink, r.out, error);
    r.write_failed = true;
}

bool append(Repack& r, std::span<const std::uint8_t> data, const vp_index_entry& entry, std::uint32_t timestamp) {
    VpAppend result = write_vp_file(r.writer, data, entry_name(entry), timestamp);
    if (!result.ok) print_write_failure(r, result.error);
    return result.ok;
}

void append_to_buffer(void* out, std::span<const std::uint8_t> bytes) {
    append_bytes(*static_cast<ByteWriter*>(out), bytes);
}

void count_model(Tally& tally, const vp_index_entry& entry, ModelOutcome outcome, std::uint64_t out) {
    ++tally.models;
    if (!wrote(outcome)) {
        ++tally.damaged;
        return;
    }
    tally.bytes_in += entry.filesize;
    tally.bytes_out += out;
    ++(outcome == ModelOutcome::aligned ? tally.written : tally.left_unaligned);
}

void add_tally(Tally& to, const Tally& from) {
    to.models += from.models;
    to.written += from.written;
    to.left_unaligned += from.left_unaligned;
    to.damaged += from.damaged;
    to.unreadable += from.unreadable;
    to.bytes_in += from.bytes_in;
    to.bytes_out += from.bytes_out;
}

// Copies the entry's bytes a piece at a time. A piece that cannot be read names the member, which is then left
// out. False when the write failed and the repack must stop.
bool copy_member(Repack& r, const vp_index_entry& entry) {
    VpMember copy = begin_vp_member(r.writer);
    for (std::uint64_t done = 0; done < entry.filesize;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(copy_piece, entry.filesize - done));
        std::span<const std::uint8_t> piece;
        if (!read_archive_at(r.reader, entry.offset + done, n, r.piece, piece)) {
            print_member_problem(r.sink, r.in, entry, MemberRead::unreadable);
            drop_vp_member(r.writer, copy);
            r.other_failed = true;
            return true;
        }
        VpAppend result = append_vp_member(r.writer, copy, piece);
        if (!result.ok) {
            print_write_failure(r, result.error);
            return false;
        }
        done += n;
    }
    end_vp_member(r.writer, copy, entry_name(entry), entry.timestamp);
    return true;
}

// Every other entry keeps its name, size and time. Whatever bytes it names are copied when they lie inside
// the file, stored member or not; an entry whose bytes run past the end is named and left out.
bool repack_other(Repack& r, const vp_index_entry& entry) {
    if (entry.filesize == 0) return append(r, {}, entry, entry.timestamp);
    if (member_fits(r.in, entry)) return copy_member(r, entry);
    print_member_problem(r.sink, r.in, entry, MemberRead::past_end);
    r.other_failed = true;
    return true;
}

struct StreamedMember {
    Repack* r;
    VpMember member;
    std::string error;
};

void append_to_member(void* context, std::span<const std::uint8_t> bytes) {
    auto& s = *static_cast<StreamedMember*>(context);
    if (!s.error.empty()) return;
    VpAppend result = append_vp_member(s.r->writer, s.member, bytes);
    if (!result.ok) s.error = result.error;
}

// A model too large for a worker: aligned by the committer straight from the archive into the new one. A model
// the pass refuses is copied over as it was instead.
bool repack_large_model(Repack& r, const vp_index_entry& entry, std::size_t i) {
    print_model_count_line(r.sink, r.numbers[i], r.total, entry_name(entry));
    if (!member_fits(r.in, entry)) {
        print_member_problem(r.sink, r.in, entry, MemberRead::past_end);
        count_problem(r.tally, MemberRead::past_end);
        return true;
    }
    MemberWindow window;
    InputSource source = open_member_source(r.reader, entry, r.buffers.input, window);
    StreamedMember streamed{&r, begin_vp_member(r.writer), {}};
    AlignRun run = align_model(source, entry_name(entry), r.sink, {append_to_member, &streamed}, r.buffers);
    if (!streamed.error.empty()) {
        print_write_failure(r, streamed.error);
        return false;
    }
    if (wrote(run.outcome)) {
        end_vp_member(r.writer, streamed.member, entry_name(entry), getUnixTime());
        count_model(r.tally, entry, run.outcome, run.size_out);
        return true;
    }
    drop_vp_member(r.writer, streamed.member);
    if (run.outcome == ModelOutcome::unreadable) {
        print_member_problem(r.sink, r.in, entry, MemberRead::unreadable);
        count_problem(r.tally, MemberRead::unreadable);
        return true;
    }
    count_model(r.tally, entry, run.outcome, entry.filesize);
    return copy_member(r, entry);
}

// A model a worker holds, aligned into the batch's arena; one the pass refuses is carried over as it was.
void align_in_worker(Repack& r, std::size_t i, RepackedBatch& batch, RepackedRun& run, ModelBuffers& buffers) {
    const vp_index_entry& entry = r.in.index[i];
    print_model_count_line(run.lines, r.numbers[i], r.total, entry_name(entry));
    std::span<const std::uint8_t> member;
    MemberRead read = member_of(r.reader, batch.bytes, entry, buffers.member, member);
    if (read != MemberRead::ok) {
        print_member_problem(run.lines, r.in, entry, read);
        count_problem(run.tally, read);
        return;
    }
    std::size_t start = batch.arena.size();
    ModelOutcome outcome =
        align_model(memory_source(member), entry_name(entry), run.lines, {append_to_buffer, &batch.arena}, buffers)
            .outcome;
    Placed placed{true, start, batch.arena.size() - start};
    if (!wrote(outcome)) {
        batch.arena.bytes.resize(start);
        placed = place_member(batch, member);
    }
    count_model(run.tally, entry, outcome, placed.size);
    add_data(run, placed);
    add_vp_run_entry(run.vp, entry_name(entry), static_cast<std::uint32_t>(placed.size),
                     wrote(outcome) ? getUnixTime() : entry.timestamp);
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
    add_vp_run_entry(run.vp, entry_name(entry), entry.filesize, entry.timestamp);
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

// The run the entry goes to: the worker's last one, or a new one after an entry left to the committer.
RepackedRun& run_for(Repack& r, RepackedBatch& batch, std::size_t i, bool by_worker) {
    if (batch.runs.empty() || !batch.runs.back().by_worker || !by_worker) {
        RepackedRun& run = batch.runs.emplace_back();
        run.by_worker = by_worker;
        run.begin = i;
        if (by_worker) run.lines = worker_sink(r.sink);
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
        if (r.numbers[i] != 0)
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

// A worker holds one set of model buffers for the whole batch: a lease for each model would have the workers
// queue for the pool once a model, and archives of small members hold tens of thousands. The batch is read into
// the set's piece, and goes with the batch only when members are written from it: a batch of small members and
// models, all copied into the arena, leaves it to the worker's next batch instead of taking fresh memory.
RepackedBatch repack_in_worker(Repack& r, EntryBatch batch) {
    auto buffers = r.pool->take();
    RepackedBatch done = take_spare(r);
    done.bytes = load_batch(r.reader, batch, worker_limit, false, buffers->piece);
    reserve_arena(r, batch, done.arena);
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        const vp_index_entry& entry = r.in.index[i];
        bool model = r.numbers[i] != 0;
        bool by_worker = held_by_worker(r.in, entry, worker_limit) || (!model && entry.filesize == 0);
        RepackedRun& run = run_for(r, done, i, by_worker);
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

// A batch the new archive's writer may still be reading from; its memory goes back to the spares afterwards.
using KeptBatch = std::shared_ptr<RepackedBatch>;

KeptBatch keep_batch(Repack& r, RepackedBatch&& batch) {
    return KeptBatch(new RepackedBatch(std::move(batch)), [&r](RepackedBatch* kept) {
        std::lock_guard hold(r.spare_lock);
        r.spares.emplace_back(kept);
    });
}

// Passes on the held lines whose batch's predecessors are written: all of them when `wait`, else those known so
// far. False, with the failure printed and the lines after it dropped, when a write before them failed. The
// summary counts the models whose lines went out, as a run that stopped at the failure would.
bool release_lines(Repack& r, bool wait) {
    while (!r.held.empty()) {
        HeldLines& front = r.held.front();
        std::optional<VpAppend> known =
            wait ? settle_vp_writes_to(r.writer, front.after) : vp_writes_known_to(r.writer, front.after);
        if (!known) break;
        if (!known->ok) {
            r.held.clear();
            print_write_failure(r, known->error);
            return false;
        }
        pass_on(r.sink, front.lines);
        add_tally(r.tally, front.tally);
        r.held.pop_front();
    }
    sink_flush(r.sink);
    return true;
}

// An entry left to the committer is repacked here, its writes settled so that a failure is reported with it.
bool commit_here(Repack& r, std::size_t i) {
    if (!release_lines(r, true)) return false;
    const vp_index_entry& entry = r.in.index[i];
    bool model = r.numbers[i] != 0;
    bool ok = model ? repack_large_model(r, entry, i) : repack_other(r, entry);
    if (ok) {
        VpAppend settled = settle_vp_writes(r.writer);
        if (!settled.ok) print_write_failure(r, settled.error);
        ok = settled.ok;
    }
    if (model) sink_flush(r.sink);
    return ok;
}

// A worker's run goes to the new archive at once, its data written from where the worker left them.
bool commit_run(Repack& r, const KeptBatch& batch, RepackedRun& run) {
    if (!run.by_worker) return commit_here(r, run.begin);
    r.held.push_back({std::move(run.lines), r.batch_end, run.tally});
    r.other_failed = r.other_failed || run.other_failed;
    for (const Placed& p : run.data) run.vp.parts.push_back(bytes_of(*batch, p));
    VpAppend result = write_vp_run(r.writer, run.vp, [batch] {});
    if (!result.ok && release_lines(r, true)) print_write_failure(r, result.error);
    return result.ok;
}

// What one worker holds: a set of model buffers, and two batches (the one it works on and one of those waiting
// for the committer or the writer) of about a megabyte each as read and as written, one of which may hold the
// largest member a worker holds.
std::uint64_t held_per_worker(const VpArchive& in, const std::vector<std::uint32_t>& numbers) {
    std::uint64_t largest_model = 0, largest_member = 0;
    for (std::size_t i = 0; i < in.index.size(); ++i) {
        if (!held_by_worker(in, in.index[i], worker_limit)) continue;
        largest_member = std::max<std::uint64_t>(largest_member, in.index[i].filesize);
        if (numbers[i] != 0) largest_model = std::max<std::uint64_t>(largest_model, in.index[i].filesize);
    }
    return buffers_for(largest_model) + 4 * (std::uint64_t{1} << 20) + largest_member;
}

// Batches taken ahead of the last commit: two more than the sets (one worker each), and, when batches are smaller
// than the megabyte `held_per_worker` counts each as, as many more as the same memory holds (up to four times the
// sets), so that a batch waiting for its turn to be committed does not leave the workers idle.
std::size_t batches_ahead(const VpIndex& index, std::size_t batches, std::size_t sets) {
    std::uint64_t bytes = 0;
    for (const vp_index_entry& entry : index) bytes += entry.filesize;
    std::uint64_t mean = bytes / std::max<std::size_t>(batches, 1) + 1;
    std::uint64_t fit = (sets + 2) * (std::uint64_t{1} << 20) / mean;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, sets + 2, 4 * sets + 2));
}

void repack_entries(Repack& r, const Options& options) {
    std::vector<EntryBatch> batches = batch_entries(r.in.index);
    unsigned workers = batch_workers(options.threads);
    std::size_t sets = sets_within(batch_buffers_budget, held_per_worker(r.in, r.numbers), workers);
    Pool<ModelBuffers> pool(sets);
    r.pool = &pool;
    // Each worker holds a set while it works on a batch, so there are no more workers than sets.
    run_in_order<RepackedBatch>(
        batches.size(), static_cast<unsigned>(sets), [&](std::size_t b) { return repack_in_worker(r, batches[b]); },
        [&](std::size_t, RepackedBatch& done) {
            if (!release_lines(r, false)) return false;
            KeptBatch batch = keep_batch(r, std::move(done));
            bool go_on = true;
            for (std::size_t k = 0; k < batch->runs.size() && go_on; ++k) go_on = commit_run(r, batch, batch->runs[k]);
            r.batch_end = r.writer.index_offset;
            return go_on;
        },
        batches_ahead(r.in.index, batches.size(), sets));
    if (!r.write_failed) release_lines(r, true);
}

int repack_status(const Repack& r) {
    if (r.write_failed) return status_failed;
    return r.tally.left_unaligned + r.tally.damaged + r.tally.unreadable > 0 || r.other_failed ? status_failed
                                                                                               : status_ok;
}

}  // namespace

int align_vp_pofs(std::string_view archive_in, std::string_view archive_out, const Options& options, TextSink& sink) {
    OpenArchive open;
    if (!open_archive(archive_in, sink, open)) return status_failed;
    if (same_archive(archive_in, archive_out)) {
        sink_write(sink, "In and out VP files cant be the same.");
        return status_failed;
    }
    clear_console(sink);
    const VpArchive& in = open.archive;
    if (in.check != VpCheck::sound) {
        print_vp_check(sink, in);
        return status_failed;
    }
    ModelNumbers models = number_models(in.index);
    Repack r{in, archive_out, sink, {}, {in, {}}, std::move(models.of), models.total, {}, {}, {}, false, false};
    std::string error;
    // The new archive is about as long as the old: its blocks are reserved at once, the rest given back at the end.
    if (!start_vp_archive(path_from_utf8(archive_out), r.writer, error, in.length)) {
        sink_write(sink, "Unable to write VP file to that location.");
        sink_os_error(sink, archive_out, error);
        return status_failed;
    }
    r.writer.version = repacked_vp_version(in.header.version);
    repack_entries(r, options);
    if (r.write_failed) {
        abandon_vp_archive(r.writer);
    } else if (!finish_vp_archive(r.writer, error)) {
        print_write_failure(r, error);
    }
    // Nothing of an archive that could not be written was written: every model of it is unwritable.
    if (r.write_failed) {
        Tally lost;
        lost.start = r.tally.start;
        lost.models = lost.unwritable = r.total;
        r.tally = lost;
    }
    if (!options.quiet) sink_error_line(sink, align_summary_line(r.tally));
    return repack_status(r);
}

// ---- the listing ----

namespace {

int as_signed(std::uint32_t v) { return static_cast<std::int32_t>(v); }

void print_header_line(TextSink& sink, const VpHeader& h) {
    sink_printf(sink, "%s|v:%d|index:%d|files:%d\n", outside_text(sink, h.header).c_str(), as_signed(h.version),
                as_signed(h.index_offset), as_signed(h.num_files));
}

void print_entry_line(TextSink& sink, std::uint32_t number, std::uint32_t num_files, const vp_index_entry& e) {
    sink_printf(sink, "File: %d/%d | Offset: %d | Size: %d | Name: %s | Time: %d\n", as_signed(number),
                as_signed(num_files), as_signed(e.offset), as_signed(e.filesize),
                outside_text(sink, entry_name(e)).c_str(), as_signed(e.timestamp));
}

}  // namespace

int view_vp_files(std::string_view archive_name, TextSink& sink) {
    OpenArchive open;
    if (!open_archive(archive_name, sink, open)) return status_failed;
    const VpArchive& archive = open.archive;
    if (archive.check == VpCheck::not_vp || archive.check == VpCheck::short_header) {
        print_vp_check(sink, archive);
        return status_failed;
    }
    print_header_line(sink, archive.header);
    int status = status_ok;
    std::uint32_t number = 1;
    for (const vp_index_entry& entry : archive.index) {
        print_entry_line(sink, number++, archive.header.num_files, entry);
        if (member_past_end(archive, entry)) {
            print_member_problem(sink, archive, entry, MemberRead::past_end);
            status = status_failed;
        }
    }
    if (archive.check != VpCheck::sound) {
        print_vp_check(sink, archive);
        status = status_failed;
    }
    return status;
}

int probe_vp(std::string_view archive, TextSink& sink) {
    OpenArchive open;
    return open_archive(archive, sink, open) ? status_ok : status_failed;
}

// ---- the scan ----

namespace {

struct Scan {
    const VpArchive& archive;
    TextSink& sink;
    bool pause;
    MemberReader reader;
    std::vector<std::uint32_t> numbers;
    std::uint32_t total = 0;
    ModelBuffers buffers;                // the committer's
    Pool<ModelBuffers>* pool = nullptr;  // the workers'
    Tally tally;
    bool failed = false;
};

struct ScannedModel {
    bool by_worker = false;
    TextSink lines;
    MemberRead read = MemberRead::ok;
    InspectRun run{};
};

// The report and the named verdict of one model.
InspectRun scan_model(const VpArchive& archive, TextSink& lines, const vp_index_entry& entry, InputSource source,
                      ModelBuffers& buffers) {
    InspectRun run = inspect_model(source, entry_name(entry), lines, buffers);
    if (run.unreadable)
        print_member_problem(lines, archive, entry, MemberRead::unreadable);
    else
        print_named_verdict(lines, entry_name(entry), run.unaligned);
    return run;
}

struct ScannedBatch {
    std::vector<ScannedModel> entries;  // one per entry of the batch
};

ScannedModel scan_in_worker(Scan& s, std::size_t i, const BatchBytes& batch, ModelBuffers& buffers) {
    const vp_index_entry& entry = s.archive.index[i];
    ScannedModel m{true, worker_sink(s.sink), MemberRead::ok, {}};
    print_model_count_line(m.lines, s.numbers[i], s.total, entry_name(entry));
    std::span<const std::uint8_t> member;
    m.read = member_of(s.reader, batch, entry, buffers.member, member);
    if (m.read != MemberRead::ok) {
        print_member_problem(m.lines, s.archive, entry, m.read);
        return m;
    }
    std::span<const std::uint8_t> image = member;
    m.run = scan_model(s.archive, m.lines, entry, memory_source(image), buffers);
    return m;
}

ScannedBatch scan_batch_in_worker(Scan& s, EntryBatch batch) {
    auto buffers = s.pool->take();
    BatchBytes bytes = load_batch(s.reader, batch, worker_limit, true, buffers->piece);
    ScannedBatch done;
    done.entries.resize(batch.end - batch.begin);
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        const vp_index_entry& entry = s.archive.index[i];
        if (is_model_entry(entry) && held_by_worker(s.archive, entry, worker_limit))
            done.entries[i - batch.begin] = scan_in_worker(s, i, bytes, *buffers);
    }
    return done;
}

// A model too large for a worker, or any model of a scan that pauses: inspected by the committer itself.
ScannedModel scan_here(Scan& s, std::size_t i) {
    const vp_index_entry& entry = s.archive.index[i];
    ScannedModel m;
    print_model_count_line(s.sink, s.numbers[i], s.total, entry_name(entry));
    if (!member_fits(s.archive, entry)) {
        m.read = MemberRead::past_end;
        print_member_problem(s.sink, s.archive, entry, m.read);
        return m;
    }
    MemberWindow window;
    m.run =
        scan_model(s.archive, s.sink, entry, open_member_source(s.reader, entry, s.buffers.input, window), s.buffers);
    return m;
}

void count_scan(Tally& tally, const ScannedModel& m) {
    if (m.read != MemberRead::ok) return count_problem(tally, m.read);
    count_inspection(tally, m.run);
}

void commit_scan(Scan& s, std::size_t i, ScannedModel& m) {
    const vp_index_entry& entry = s.archive.index[i];
    if (!is_model_entry(entry)) {
        // Other entries are not inspected, but one whose bytes run past the end of the file is named all the
        // same: the archive is damaged there.
        if (member_past_end(s.archive, entry)) {
            print_member_problem(s.sink, s.archive, entry, MemberRead::past_end);
            s.failed = true;
        }
        return;
    }
    if (m.by_worker)
        pass_on(s.sink, m.lines);
    else
        m = scan_here(s, i);
    count_scan(s.tally, m);
    s.failed = s.failed || m.read != MemberRead::ok || m.run.unreadable || !m.run.damage.empty();
    sink_flush(s.sink);
    if (s.pause) pause_for_key(s.sink);
}

}  // namespace

int show_vp_pofs(std::string_view archive_name, bool pause, const Options& options, TextSink& sink) {
    OpenArchive open;
    if (!open_archive(archive_name, sink, open)) return status_failed;
    clear_console(sink);
    const VpArchive& archive = open.archive;
    if (archive.check != VpCheck::sound) {
        print_vp_check(sink, archive);
        return status_failed;
    }
    ModelNumbers models = number_models(archive.index);
    unsigned workers = pause ? 1 : batch_workers(options.threads);
    Pool<ModelBuffers> pool(workers);
    Scan s{archive, sink, pause, {archive, {}}, std::move(models.of), models.total, {}, &pool, {}, false};
    std::vector<EntryBatch> batches = batch_entries(archive.index);
    run_in_order<ScannedBatch>(
        batches.size(), workers,
        [&](std::size_t b) {
            return pause ? ScannedBatch{std::vector<ScannedModel>(batches[b].end - batches[b].begin)}
                         : scan_batch_in_worker(s, batches[b]);
        },
        [&](std::size_t b, ScannedBatch& done) {
            for (std::size_t i = batches[b].begin; i < batches[b].end; ++i)
                commit_scan(s, i, done.entries[i - batches[b].begin]);
            return true;
        });
    if (!options.quiet) sink_error_line(sink, view_summary_line(s.tally));
    return s.failed ? status_failed : status_ok;
}

}  // namespace bf
