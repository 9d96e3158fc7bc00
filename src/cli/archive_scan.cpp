// The scan of an archive: the report and the named verdict of every model member, in index order, worked on by a
// pool of workers; a model too large for a worker, or every model of a scan that pauses, is inspected here.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "cli/archive_members.hpp"
#include "cli/drivers.hpp"
#include "cli/output.hpp"
#include "cli/tally.hpp"
#include "model/model_road.hpp"
#include "model/view_pof.hpp"
#include "platform/console.hpp"
#include "run/batch.hpp"
#include "run/pool.hpp"
#include "run/progress.hpp"
#include "run/text_sink.hpp"

namespace bf {

namespace {

struct ScannedModel {
    std::size_t entry = 0;  // its place in the index
    SinkMark end{};         // where its lines end in its batch's
    MemberRead read = MemberRead::ok;
    InspectRun run{};
};

// The models of a batch its worker inspected, in index order, their lines one after another. The others (past the
// text a batch holds, or too large for a worker) are left to the committer.
struct ScannedBatch {
    TextSink lines;
    std::vector<ScannedModel> models;
};

struct Scan {
    Scan(const VpArchive& scanned, TextSink& text, bool pauses)
        : archive(scanned),
          sink(text),
          pause(pauses),
          reader{scanned, {}},
          numbers(scanned.facts.model_numbers),
          total(scanned.facts.models) {}

    const VpArchive& archive;
    TextSink& sink;
    bool pause;
    MemberReader reader;
    std::span<const std::uint32_t> numbers;  // each model entry's number in its "FILE n/m" line
    std::uint32_t total = 0;
    ModelBuffers buffers{};              // the committer's
    Pool<ModelBuffers>* pool = nullptr;  // the workers'
    Tally tally{};
    bool failed = false;
    // The text and models of batches committed, for the next ones to fill: no buffer grown afresh for each.
    std::mutex spare_lock{};
    std::vector<ScannedBatch> spares{};
};

ScannedBatch take_spare(Scan& s) {
    std::lock_guard hold(s.spare_lock);
    if (s.spares.empty()) return {worker_sink(s.sink), {}};
    ScannedBatch spare = std::move(s.spares.back());
    s.spares.pop_back();
    return spare;
}

void keep_spare(Scan& s, ScannedBatch& done) {
    done.lines.text.clear();
    done.lines.errors.clear();
    done.models.clear();
    std::lock_guard hold(s.spare_lock);
    s.spares.push_back(std::move(done));
}

// The report and the named verdict of one model.
InspectRun scan_model(const VpArchive& archive, TextSink& lines, const vp_index_entry& entry, InputSource source,
                      ModelBuffers& buffers) {
    ModelContext model(source, entry_name(entry), archive.stream.name, buffers);
    InspectRun run = inspect_model(model, lines);
    if (run.unreadable)
        print_member_problem(lines, archive, entry, MemberRead::unreadable, run.failure);
    else
        print_named_verdict(lines, entry_name(entry), run.unaligned);
    return run;
}

ScannedModel scan_in_worker(Scan& s, std::size_t i, const BatchBytes& batch, TextSink& lines, ModelBuffers& buffers) {
    const vp_index_entry& entry = s.archive.index[i];
    ScannedModel m{i, {}, MemberRead::ok, {}};
    print_model_count_line(lines, s.numbers[i], s.total, entry_name(entry));
    std::span<const std::uint8_t> member;
    m.read = member_of(s.reader, batch, entry, buffers.member, member);
    if (m.read != MemberRead::ok)
        print_member_problem(lines, s.archive, entry, m.read);
    else
        m.run = scan_model(s.archive, lines, entry, memory_source(member), buffers);
    m.end = sink_mark(lines);
    return m;
}

ScannedBatch scan_batch_in_worker(Scan& s, EntryBatch batch) {
    auto buffers = s.pool->take();
    BatchBytes bytes = load_batch(s.reader, batch, worker_member_limit, true, buffers->piece);
    ScannedBatch done = take_spare(s);
    // The text a batch holds is bounded by bytes, whatever its models print: once it is past a megabyte, the
    // models left are inspected by the committer, whose lines go out as they come.
    constexpr std::size_t text_most = std::size_t{1} << 20;
    for (std::size_t i = batch.begin; i < batch.end && done.lines.text.size() < text_most; ++i)
        if (s.numbers[i] != 0 && held_by_worker(s.archive, s.archive.index[i], worker_member_limit))
            done.models.push_back(scan_in_worker(s, i, bytes, done.lines, *buffers));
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

// How far the lines of a committed batch have gone out, and how far they may go out together: the lines of models
// with no reasons for standard error go out in one piece, written straight from the batch's text.
struct Passing {
    SinkMark at, upto;
};

void pass_lines(Scan& s, ScannedBatch& batch, Passing& p) { pass_on_part(s.sink, batch.lines, p.at, p.upto); }

// `m` is what the worker made of entry `i`, if it took it.
void commit_scan(Scan& s, std::size_t i, ScannedBatch& batch, Passing& p, const ScannedModel* m) {
    const vp_index_entry& entry = s.archive.index[i];
    if (s.numbers[i] == 0) {
        // Other entries are not inspected, but one whose bytes run past the end of the file is named all the
        // same: the archive is damaged there.
        if (member_past_end(s.archive, entry)) {
            pass_lines(s, batch, p);
            print_member_problem(s.sink, s.archive, entry, MemberRead::past_end);
            s.failed = true;
        }
        return;
    }
    ScannedModel here;
    if (m) {
        p.upto = m->end;
        if (m->end.errors != p.at.errors) pass_lines(s, batch, p);
    } else {
        pass_lines(s, batch, p);
        here = scan_here(s, i);
        m = &here;
    }
    count_scan(s.tally, *m);
    s.failed = s.failed || m->read != MemberRead::ok || m->run.unreadable || m->run.damage;
    if (s.pause) pause_for_key(s.sink);
}

// Batches taken ahead of the last commit: four a worker and two more, so that a batch of large models does not hold
// the workers back while the small ones after it are viewed. Each holds at most about a megabyte of text, and the
// workers are no more than the sets the memory holds.
std::size_t batches_in_flight(unsigned workers) { return 4 * std::size_t{workers} + 2; }

}  // namespace

int show_vp_pofs(std::string_view archive_name, bool pause, const Options& options, TextSink& sink) {
    OpenArchive open;
    if (open_archive(archive_name, sink, open)) return status_failed;
    clear_console(sink);
    const VpArchive& archive = open.archive;
    if (archive.check != VpCheck::sound) {
        print_vp_check(sink, archive);
        return status_failed;
    }
    std::vector<EntryBatch> batches = batch_entries(archive.index);
    Scan s(archive, sink, pause);
    // Each worker holds a set while it works on a batch: as many as the memory for them holds. From three up the
    // committer is one of them, since passing a batch's text on takes it far less than viewing the batch.
    auto workers = static_cast<unsigned>(sets_within(batch_buffers_budget, held_per_batch_worker(archive, batches),
                                                     pause ? 1 : batch_workers(options.threads)));
    Pool<ModelBuffers> pool(workers);
    s.pool = &pool;
    ProgressLine progress(sink, !options.quiet && !pause);
    take_member_totals(progress, archive);
    run_in_order<ScannedBatch>(
        batches.size(), workers,
        [&](std::size_t b) { return pause ? ScannedBatch{} : scan_batch_in_worker(s, batches[b]); },
        [&](std::size_t b, ScannedBatch& done) {
            Passing passing;
            std::size_t next = 0;  // the worker's first model not yet committed
            for (std::size_t i = batches[b].begin; i < batches[b].end; ++i) {
                bool taken = next < done.models.size() && done.models[next].entry == i;
                commit_scan(s, i, done, passing, taken ? &done.models[next++] : nullptr);
            }
            pass_lines(s, done, passing);
            sink_flush(s.sink);  // once a batch: a write for each of many small models would cost more than they do
            keep_spare(s, done);
            advance_members(progress, archive, batches[b]);
            return true;
        },
        batches_in_flight(workers), true);
    progress.finish();
    if (!options.quiet) sink_error_line(sink, view_summary_line(s.tally));
    return s.failed ? status_failed : status_ok;
}

}  // namespace bf
