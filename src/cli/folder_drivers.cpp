// The folder drivers: align every model of a folder into another folder, inspect every model of a folder.
//
// The walk is listed whole first (folder_walk), then the models are worked on by a pool of workers; each worker
// streams its model from file to file, and its lines are printed in walk order. One model's failure never stops
// the walk.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/drivers.hpp"
#include "cli/folder_walk.hpp"
#include "cli/model_records.hpp"
#include "cli/output.hpp"
#include "cli/summary.hpp"
#include "cli/tally.hpp"
#include "model/model_road.hpp"
#include "model/view_pof.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"
#include "run/batch.hpp"
#include "run/pool.hpp"
#include "run/progress.hpp"
#include "run/text_sink.hpp"

namespace bf {

namespace {

// Reports larger than this are printed by the committing thread as they come rather than held by a worker.
constexpr std::uint64_t worker_limit = std::uint64_t{64} << 20;

struct FolderModelRun {
    TextSink lines;
    AlignRun aligned{};   // what became of the model; unreadable for a subfolder that could not be listed
    std::string out;      // the output's path
    AtomicWrite pending;  // the written output, until it is put into place
};

// IN and OUT lines, the pass's lines, and the aligned model written under the same place in `folder_out`, to be put
// into place by the committing thread.
FolderModelRun align_entry(const FolderModel& model, std::string_view folder_out, const TextSink& main,
                           Pool<ModelBuffers>& pool) {
    FolderModelRun run;
    run.lines = worker_sink(main);
    if (model.unlistable) {
        print_unlistable(run.lines, model);
        return run;
    }
    run.out = entry_path(folder_out, model.relative);
    sink_pieces(run.lines, "IN: ", OutsideText{model.path}, "\nOUT: ", OutsideText{run.out}, "\n");
    run.aligned = align_model_file(model.path, model.relative, run.out, run.lines, pool, run.pending);
    if (run.aligned.outcome == ModelOutcome::unreadable)
        print_cant_open(run.lines, model.relative, model.path, run.aligned.failure);
    return run;
}

using FileKey = std::pair<std::uint64_t, std::uint64_t>;

FileKey key_of(const FileIdentity& id) { return {id.volume, id.number}; }

// Each entry's input as the walk found it, before anything is written; none for a subfolder that could not be
// listed or a file that is gone.
std::vector<std::optional<FileIdentity>> input_identities(const FolderWalk& walk) {
    std::vector<std::optional<FileIdentity>> inputs(walk.models.size());
    for (std::size_t i = 0; i < walk.models.size(); ++i)
        if (!walk.models[i].unlistable) inputs[i] = file_identity(path_from_utf8(walk.models[i].path));
    return inputs;
}

// The commits a worker waits for before it reads a model: the files of the walk are each read and written in the
// order one worker would, also where entries are one file under several names (links, hard links, an output of the
// run). Entry i starts once `waits[i]` entries are committed: all up to the last one before it whose input or output
// is the file it reads.
struct CommitOrder {
    std::vector<std::size_t> waits;
    std::mutex lock;
    std::condition_variable made;
    std::size_t committed = 0;
};

void order_shared_files(const FolderWalk& walk, std::span<const std::optional<FileIdentity>> inputs,
                        std::string_view folder_out, CommitOrder& order) {
    order.waits.assign(walk.models.size(), 0);
    std::map<FileKey, std::size_t> touched;  // a file, and the commits up to its last
    for (std::size_t i = 0; i < walk.models.size(); ++i) {
        const FolderModel& model = walk.models[i];
        if (model.unlistable) continue;
        if (const auto& in = inputs[i]) {
            if (auto at = touched.find(key_of(*in)); at != touched.end()) order.waits[i] = at->second;
            touched[key_of(*in)] = i + 1;
        }
        if (auto out = file_identity(path_from_utf8(entry_path(folder_out, model.relative))))
            touched[key_of(*out)] = i + 1;
    }
}

void wait_for_commits(CommitOrder& order, std::size_t i) {
    std::unique_lock hold(order.lock);
    order.made.wait(hold, [&] { return order.committed >= order.waits[i]; });
}

void count_commit(CommitOrder& order) {
    {
        std::lock_guard hold(order.lock);
        ++order.committed;
    }
    order.made.notify_all();
}

// The outputs of the run so far, by identity. Two names under OUT may be one file that does not exist before the
// run (names that differ only in letter case, in a folder that ignores case), so only the file an earlier entry
// made tells them apart: the committing thread puts each entry's output into place, in walk order, and knows then
// every file the entries before it wrote.
struct WrittenOutputs {
    const FolderWalk* walk = nullptr;
    std::vector<std::optional<FileIdentity>> inputs;
    std::map<FileKey, std::size_t> writers;  // an output, and the entry that wrote it first
};

bool same_input(const WrittenOutputs& outputs, std::size_t a, std::size_t b) {
    return a == b || (outputs.inputs[a] && outputs.inputs[a] == outputs.inputs[b]);
}

// Refuses a target that an earlier entry wrote from another input. The same input writes it again; the file it
// replaces is forgotten, since the system may give its number to a new one.
SystemFailure commit_output(WrittenOutputs& outputs, std::size_t i, AtomicWrite& write) {
    auto& writers = outputs.writers;
    std::optional<FileIdentity> replaced = file_identity(write.target);
    auto earlier = replaced ? writers.find(key_of(*replaced)) : writers.end();
    std::size_t first = earlier != writers.end() ? earlier->second : i;
    if (!same_input(outputs, first, i)) {
        abandon_atomic_write(write);
        return system_error("already written from " + outputs.walk->models[first].path);
    }
    if (SystemFailure failed = commit_atomic_write(write)) return failed;
    if (earlier != writers.end()) writers.erase(earlier);
    if (auto made = file_identity(write.target); made && !write.straight) writers[key_of(*made)] = first;
    return std::nullopt;
}

// An entry's written output put into place, or refused and the entry reported unwritable.
void put_in_place(WrittenOutputs& outputs, std::size_t i, FolderModelRun& run) {
    if (!run.pending.file) return;
    SystemFailure failed = commit_output(outputs, i, run.pending);
    if (!failed) return;
    print_cant_write(run.lines, run.out, *failed);
    run.aligned.outcome = ModelOutcome::unwritable;
    run.aligned.failure = failed;
}

// The subfolders of the walk, made under OUT as needed, parents first.
void make_subfolders(const FolderWalk& walk, std::string_view folder_out, TextSink& sink) {
    for (const std::string& place : walk.subfolders) {
        std::string made = entry_path(folder_out, place);
        if (SystemFailure failed = make_folder(made)) sink_os_error(sink, made, *failed);
    }
}

// ---- the scan ----

struct ScannedEntry {
    bool by_worker = false;
    TextSink lines;
    bool failed = false;  // unreadable or damaged
    InspectRun run{};
};

// The path line, the report and the named verdict. False when the model could not be read or is damaged.
void scan_entry(const FolderModel& model, TextSink& sink, ModelBuffers& buffers, ScannedEntry& scanned) {
    if (model.unlistable) {
        print_unlistable(sink, model);
        scanned.run.unreadable = scanned.failed = true;
        return;
    }
    sink_pieces(sink, OutsideText{model.path}, "\n");
    scanned.run = inspect_model_file(model.path, model.relative, sink, buffers);
    if (scanned.run.unreadable)
        print_cant_open(sink, model.relative, model.path, scanned.run.failure);
    else
        print_named_verdict(sink, model.relative, scanned.run.unaligned);
    scanned.failed = scanned.run.unreadable || scanned.run.damage;
}

ScannedEntry scan_in_worker(const FolderModel& model, const TextSink& main, Pool<ModelBuffers>& pool) {
    ScannedEntry scanned{true, worker_sink(main)};
    auto buffers = pool.take();
    scan_entry(model, scanned.lines, *buffers, scanned);
    return scanned;
}

}  // namespace

int align_folder_pofs(std::string_view folder_in, std::string_view folder_out, const Options& options, TextSink& sink) {
    FolderWalk walk = walk_folder(folder_in, options.recurse, options.recurse ? folder_out : std::string_view{});
    Tally tally;
    tally.other_case = walk.other_case;
    if (!walk.listed) {
        sink_os_error(sink, folder_in, walk.failure);
        sink_record(sink, options, [&] { return failure_record(folder_in, "unreadable", walk.failure); });
        finish_batch(sink, options, align_summary_line(tally), align_summary_record(tally));
        return status_failed;
    }
    make_subfolders(walk, folder_out, sink);
    bool ok = true;
    unsigned workers = batch_workers(options.threads);
    Pool<ModelBuffers> pool(sets_within(batch_buffers_budget, buffers_for(largest_model(walk)), workers));
    WrittenOutputs outputs{&walk, input_identities(walk), {}};
    CommitOrder order;
    if (workers > 1) order_shared_files(walk, outputs.inputs, folder_out, order);  // one worker goes in order anyway
    ProgressLine progress(sink, !options.quiet);
    take_totals(progress, walk);
    run_in_order<FolderModelRun>(
        walk.models.size(), workers,
        [&](std::size_t i) {
            if (workers > 1) wait_for_commits(order, i);
            return align_entry(walk.models[i], folder_out, sink, pool);
        },
        [&](std::size_t i, FolderModelRun& run) {
            put_in_place(outputs, i, run);
            count_commit(order);
            pass_on(sink, run.lines);
            const FolderModel& model = walk.models[i];
            sink_record(sink, options, [&] {
                return model.unlistable ? failure_record(model.path, "unreadable", model.failure)
                                        : aligned_record({model.path, {}}, run.aligned, Words::align);
            });
            count_alignment(tally, run.aligned.outcome, run.aligned.size_in, run.aligned.size_out);
            ok = run.aligned.outcome == ModelOutcome::aligned && ok;
            ok = sink_flush(sink) && ok;
            progress.advance(1, run.aligned.size_in);
            return true;
        },
        wide_window(workers));
    progress.finish();
    finish_batch(sink, options, align_summary_line(tally), align_summary_record(tally));
    return ok ? status_ok : status_failed;
}

int show_folder_pofs(std::string_view folder_in, bool pause, const Options& options, TextSink& sink) {
    FolderWalk walk = walk_folder(folder_in, options.recurse, {});
    if (!walk.listed) {
        sink_printf(sink, "CANT OPEN DIRECTORY: %s\n", outside_text(sink, folder_in).c_str());
        sink_os_error(sink, folder_in, walk.failure);
        return status_failed;
    }
    Tally tally;
    tally.other_case = walk.other_case;
    bool ok = true;
    ModelBuffers buffers;  // the committer's, for models it inspects itself
    auto by_worker = [&](std::size_t i) { return !pause && file_size_or_zero(walk.models[i].path) <= worker_limit; };
    unsigned workers = pause ? 1 : batch_workers(options.threads);
    Pool<ModelBuffers> pool(sets_within(batch_buffers_budget, buffers_for(largest_model(walk)), workers));
    ProgressLine progress(sink, !options.quiet && !pause);
    take_totals(progress, walk);
    run_in_order<ScannedEntry>(
        walk.models.size(), workers,
        [&](std::size_t i) { return by_worker(i) ? scan_in_worker(walk.models[i], sink, pool) : ScannedEntry{}; },
        [&](std::size_t i, ScannedEntry& scanned) {
            if (scanned.by_worker)
                pass_on(sink, scanned.lines);
            else
                scan_entry(walk.models[i], sink, buffers, scanned);
            count_inspection(tally, scanned.run);
            ok = !scanned.failed && ok;
            ok = sink_flush(sink) && ok;
            if (pause && !scanned.run.unreadable) pause_for_key(sink);
            progress.advance(1, scanned.run.stored_size);
            return true;
        });
    progress.finish();
    if (!options.quiet) sink_error_line(sink, view_summary_line(tally));
    return ok ? status_ok : status_failed;
}

}  // namespace bf
