// The repack driver and its committing half: the new archive takes the workers' runs in index order, members too
// large for a worker are streamed here a piece at a time, so memory stays bounded whatever the archive holds, and
// a failed write is told where it struck whatever the timing.
#include <algorithm>
#include <filesystem>

#include "cli/archive_repack.hpp"
#include "cli/drivers.hpp"
#include "cli/output.hpp"
#include "cli/tally.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "run/batch.hpp"
#include "run/progress.hpp"
#include "vp/vp_archive.hpp"

namespace bf {

void record_aligned(const Repack& r, TextSink& lines, std::size_t i, const AlignRun& run) {
    if (r.records) sink_json(lines, aligned_record({r.in.stream.name, r.paths[i]}, run, r.words));
}

void record_problem(const Repack& r, TextSink& lines, std::size_t i, MemberRead read) {
    if (!r.records) return;
    const vp_index_entry& entry = r.in.index[i];
    std::string what =
        read == MemberRead::past_end ? member_past_end_problem(r.in, entry) : member_unreadable_problem(entry);
    sink_json(lines, member_problem_record({r.in.stream.name, r.paths[i]}, read, what));
}

void record_kept(const Repack& r, TextSink& lines, std::size_t i) {
    if (r.records && r.kept && r.numbers[i] != 0) sink_json(lines, (*r.kept)[i]);
}

namespace {

constexpr std::size_t copy_piece = std::size_t{4} << 20;  // other members are copied this much at a time

void print_write_failure(Repack& r, const SystemError& failure) {
    sink_printf(r.sink, r.chosen ? "CANT WRITE FILE: %s\n" : "CANT WRITE VP FILE: %s\n",
                outside_text(r.sink, r.out).c_str());
    sink_os_error(r.sink, r.out, failure);
    if (r.records) sink_json(r.sink, failure_record(r.out, "unwritable", failure));
    r.write_failed = true;
}

bool append(Repack& r, std::span<const std::uint8_t> data, const vp_index_entry& entry, std::uint32_t timestamp) {
    SystemFailure failed = write_vp_file(r.writer, data, entry_name(entry), timestamp);
    if (failed) print_write_failure(r, *failed);
    return !failed;
}

// Copies the entry's bytes by the system where it can, and what it could not a piece at a time. A piece that
// cannot be read names the member, which is then left out. False when the write failed and the repack must stop.
bool copy_member(Repack& r, const vp_index_entry& entry) {
    VpMember copy = begin_vp_member(r.writer);
    std::uint64_t done = 0;
    if (SystemFailure failed =
            copy_into_vp_member(r.writer, copy, r.in.stream.vp, entry.offset, entry.filesize, done)) {
        print_write_failure(r, *failed);
        return false;
    }
    while (done < entry.filesize) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(copy_piece, entry.filesize - done));
        std::span<const std::uint8_t> piece;
        if (!read_archive_at(r.reader, entry.offset + done, n, r.piece, piece)) {
            print_member_problem(r.sink, r.in, entry, MemberRead::unreadable);
            drop_vp_member(r.writer, copy);
            r.other_failed = true;
            return true;
        }
        if (SystemFailure failed = append_vp_member(r.writer, copy, piece)) {
            print_write_failure(r, *failed);
            return false;
        }
        done += n;
    }
    end_vp_member(r.writer, copy, entry_name(entry), entry.timestamp);
    return true;
}

// Every other entry keeps its name, size and time. Whatever bytes it names are copied when they lie inside
// the file, stored member or not; an entry whose bytes run past the end is named and left out.
bool repack_other(Repack& r, const vp_index_entry& entry, std::size_t i) {
    record_kept(r, r.sink, i);
    if (entry.filesize == 0) return append(r, {}, entry, entry.timestamp);
    if (member_fits(r.in, entry)) return copy_member(r, entry);
    print_member_problem(r.sink, r.in, entry, MemberRead::past_end);
    r.other_failed = true;
    return true;
}

struct StreamedMember {
    Repack* r;
    VpMember member;
    SystemFailure failure;
};

void append_to_member(StreamedMember& s, std::span<const std::uint8_t> bytes) {
    if (!s.failure) s.failure = append_vp_member(s.r->writer, s.member, bytes);
}

// A model too large for a worker: aligned by the committer straight from the archive into the new one. A model
// the pass refuses is copied over as it was instead.
bool repack_large_model(Repack& r, const vp_index_entry& entry, std::size_t i) {
    TextSink quiet = worker_sink(r.sink);
    quiet.discard = true;
    TextSink& lines = r.chosen ? quiet : r.sink;
    print_model_count_line(lines, r.numbers[i], r.total, entry_name(entry));
    if (!member_fits(r.in, entry)) {
        print_member_problem(r.sink, r.in, entry, MemberRead::past_end);
        count_problem(r.tally, MemberRead::past_end);
        record_problem(r, r.sink, i, MemberRead::past_end);
        return true;
    }
    MemberWindow window;
    InputSource source = open_member_source(r.reader, entry, r.buffers.input, window);
    StreamedMember streamed{&r, begin_vp_member(r.writer), {}};
    ModelContext model(source, entry_name(entry), r.in.stream.name, r.buffers);
    AlignRun run = align_model(model, lines, drain_to<append_to_member>(streamed));
    if (streamed.failure) {
        print_write_failure(r, *streamed.failure);
        return false;
    }
    if (wrote(run.outcome)) {
        end_vp_member(r.writer, streamed.member, entry_name(entry), r.member_stamp);
        count_alignment(r.tally, run.outcome, entry.filesize, run.size_out);
        record_aligned(r, r.sink, i, run);
        return true;
    }
    drop_vp_member(r.writer, streamed.member);
    if (run.outcome == ModelOutcome::unreadable) {
        print_member_problem(r.sink, r.in, entry, MemberRead::unreadable, run.failure);
        count_problem(r.tally, MemberRead::unreadable);
        record_problem(r, r.sink, i, MemberRead::unreadable);
        return true;
    }
    count_alignment(r.tally, run.outcome, entry.filesize, entry.filesize);
    record_aligned(r, r.sink, i, run);
    return copy_member(r, entry);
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
        WritesDone known = wait ? WritesDone{true, settle_vp_writes_to(r.writer, front.after)}
                                : vp_writes_known_to(r.writer, front.after);
        if (!known.done) break;
        if (known.failure) {
            r.held.clear();
            print_write_failure(r, *known.failure);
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
    bool model = aligned_here(r, i);
    bool ok = model ? repack_large_model(r, entry, i) : repack_other(r, entry, i);
    if (ok) {
        SystemFailure failed = settle_vp_writes(r.writer);
        if (failed) print_write_failure(r, *failed);
        ok = !failed;
    }
    if (model) sink_flush(r.sink);
    return ok;
}

bool commit_run(Repack& r, const KeptBatch& batch, RepackedRun& run);

// A run the system copies: the lines before it go out first, since its copy settles every write before it. Where
// the system cannot copy it whole, its batch is read and repacked here as a worker would.
bool commit_copied_run(Repack& r, RepackedRun& run) {
    if (!release_lines(r, true)) return false;
    bool whole = false;
    if (SystemFailure failed = copy_vp_run(r.writer, run.vp, r.in.stream.vp, run.from_input, whole)) {
        print_write_failure(r, *failed);
        return false;
    }
    if (whole) {
        for (std::size_t i = run.begin; i < run.end; ++i) record_kept(r, r.sink, i);
        return true;
    }
    r.kernel_copies = false;
    KeptBatch again = keep_batch(r, repack_in_worker(r, {run.begin, run.end}, false));
    bool go_on = true;
    for (std::size_t k = 0; k < again->runs.size() && go_on; ++k) go_on = commit_run(r, again, again->runs[k]);
    return go_on;
}

// A worker's run goes to the new archive at once, its data written from where the worker left them.
bool commit_run(Repack& r, const KeptBatch& batch, RepackedRun& run) {
    if (!run.by_worker) return commit_here(r, run.begin);
    if (run.from_input != 0) return commit_copied_run(r, run);
    r.held.push_back({std::move(run.lines), r.batch_end, run.tally});
    r.other_failed = r.other_failed || run.other_failed;
    for (const Placed& p : run.data) run.vp.parts.push_back(bytes_of(*batch, p));
    SystemFailure failed = write_vp_run(r.writer, run.vp, [batch] {});
    if (failed && release_lines(r, true)) print_write_failure(r, *failed);
    return !failed;
}

// What one worker holds: a set of model buffers, and two batches (the one it works on and one of those waiting
// for the committer or the writer) of about a megabyte each as read and as written, one of which may hold the
// largest member a worker holds.
std::uint64_t held_per_worker(const VpArchive& in) {
    std::uint64_t largest_model = 0, largest_member = 0;
    for (std::size_t i = 0; i < in.index.size(); ++i) {
        if (!held_by_worker(in, in.index[i], worker_limit)) continue;
        largest_member = std::max<std::uint64_t>(largest_member, in.index[i].filesize);
        if (in.facts.model_numbers[i] != 0)
            largest_model = std::max<std::uint64_t>(largest_model, in.index[i].filesize);
    }
    return buffers_for(largest_model) + 4 * (std::uint64_t{1} << 20) + largest_member;
}

// The bytes of a batch's members on average, and at least one.
std::uint64_t mean_batch_bytes(const VpArchive& in, std::size_t batches) {
    return in.facts.member_bytes / std::max<std::size_t>(batches, 1) + 1;
}

// Batches taken ahead of the last commit: two more than the sets (one worker each), and, when batches are smaller
// than the megabyte `held_per_worker` counts each as, as many more as the same memory holds (up to twice the sets),
// so that a batch waiting for its turn to be committed does not leave the workers idle. Up to four times the sets
// faulted in more memory for no gain: 100,000 small members took 160 more page faults and 2 to 5 % more time.
std::size_t batches_ahead(std::uint64_t mean_batch, std::size_t sets) {
    std::uint64_t fit = (sets + 2) * (std::uint64_t{1} << 20) / mean_batch;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, sets + 2, 2 * sets + 2));
}

// The workers of a repack, the committer among them from three up (run_in_order's `caller_works`): a batch of small
// members takes its worker longer than its commit takes the committer, which would otherwise wait on a processor of
// its own. By default one per processor, and three where there are two and the batches hold small members (a quarter
// of a megabyte or less on average): on 4 cores three threads and the committer repacked 100,000 small members in 24
// ms, against 27 ms with four threads beside a committer that only waits and 26 ms with four beside one that works; on
// 2 cores two threads and the committer took 30 ms, against 33 ms with two threads. Batches of larger members gain
// nothing measurable from a third set on two processors, and fault in its memory.
unsigned repack_workers(const Options& options, std::uint64_t mean_batch) {
    constexpr std::uint64_t small_batch = std::uint64_t{256} << 10;
    unsigned workers = batch_workers(options.threads);
    bool third = options.threads == 0 && workers == 2 && mean_batch <= small_batch;
    return third ? 3 : workers;
}

}  // namespace

void repack_entries(Repack& r, const Options& options) {
    std::vector<EntryBatch> batches = batch_entries(r.in.index);
    std::vector<bool> by_kernel = r.kernel_copies ? kernel_batches(r, batches) : std::vector<bool>(batches.size());
    std::uint64_t mean_batch = mean_batch_bytes(r.in, batches.size());
    std::size_t sets = sets_within(batch_buffers_budget, held_per_worker(r.in), repack_workers(options, mean_batch));
    Pool<ModelBuffers> pool(sets);
    r.pool = &pool;
    // Each worker holds a set while it works on a batch, so there are no more workers than sets.
    run_in_order<RepackedBatch>(
        batches.size(), static_cast<unsigned>(sets),
        [&](std::size_t b) { return repack_in_worker(r, batches[b], by_kernel[b]); },
        [&](std::size_t b, RepackedBatch& done) {
            if (!release_lines(r, false)) return false;
            KeptBatch batch = keep_batch(r, std::move(done));
            bool go_on = true;
            for (std::size_t k = 0; k < batch->runs.size() && go_on; ++k) go_on = commit_run(r, batch, batch->runs[k]);
            r.batch_end = r.writer.index_offset;
            if (r.progress) advance_members(*r.progress, r.in, batches[b]);
            return go_on;
        },
        batches_ahead(mean_batch, sets), true);
    if (!r.write_failed) release_lines(r, true);
}

namespace {

int repack_status(const Repack& r) {
    if (r.write_failed) return status_failed;
    return r.tally.left_unaligned + r.tally.damaged + r.tally.unreadable > 0 || r.other_failed ? status_failed
                                                                                               : status_ok;
}

}  // namespace

namespace {

// An archive refused before any model is read: what a program reads of it, and an empty summary.
int refuse_archive(TextSink& sink, const Options& options, std::string_view path, std::string_view verdict,
                   const SystemFailure& failure) {
    sink_record(sink, options, [&] { return failure_record(path, verdict, failure); });
    sink_record(sink, options, [&] { return align_summary_record(Tally{}); });
    return status_failed;
}

}  // namespace

int align_vp_pofs(std::string_view archive_in, std::string_view archive_out, const Options& options, TextSink& sink) {
    OpenArchive open;
    if (SystemFailure failed = open_archive(archive_in, sink, open))
        return refuse_archive(sink, options, archive_in, "unreadable", failed);
    if (same_archive(archive_in, archive_out)) {
        sink_write(sink, "In and out VP files cant be the same.");
        return refuse_archive(sink, options, archive_out, "unwritable",
                              system_error("the input and the output are one file"));
    }
    if (!options.json) clear_console(sink);
    const VpArchive& in = open.archive;
    if (in.check != VpCheck::sound) {
        print_vp_check(sink, in);
        return refuse_archive(sink, options, archive_in, "unreadable", system_error(vp_check_reason(in)));
    }
    Repack r(in, archive_out, sink, options.member_stamp);
    if ((r.records = options.json)) r.paths = member_paths(in.index);
    // The new archive is about as long as the old: its blocks are reserved at once, the rest given back at the end.
    if (SystemFailure failed = start_vp_archive(path_from_utf8(archive_out), r.writer, in.length)) {
        sink_write(sink, "Unable to write VP file to that location.");
        sink_os_error(sink, archive_out, *failed);
        return refuse_archive(sink, options, archive_out, "unwritable", failed);
    }
    r.writer.version = repacked_vp_version(in.header.version);
    ProgressLine progress(sink, !options.quiet);
    take_member_totals(progress, in);
    r.progress = &progress;
    repack_entries(r, options);
    progress.finish();
    if (r.write_failed) {
        abandon_vp_archive(r.writer);
    } else if (SystemFailure failed = finish_vp_archive(r.writer)) {
        print_write_failure(r, *failed);
    }
    // Nothing of an archive that could not be written was written: every model of it is unwritable.
    if (r.write_failed) {
        Tally lost;
        lost.start = r.tally.start;
        lost.models = lost.unwritable = r.total;
        r.tally = lost;
    }
    finish_batch(sink, options, align_summary_line(r.tally), align_summary_record(r.tally));
    return repack_status(r);
}

}  // namespace bf
