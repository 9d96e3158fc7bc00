// The mod drivers: a whole tree of models and archives checked, or aligned where it lies. The check is the check
// forms' own, line for line. The alignment changes only what the check names: a model is replaced through a
// temporary file beside it, an archive is repacked beside itself with only those models aligned and every other
// member carried over byte for byte, so a second run over the result finds nothing to change.
//
// Models are worked on by the batch's workers and committed in walk order; an archive's members are checked, and
// then repacked, by the workers in batches, as the archive forms work them.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/archive_repack.hpp"
#include "cli/check_models.hpp"
#include "cli/drivers.hpp"
#include "cli/folder_walk.hpp"
#include "cli/mod_walk.hpp"
#include "cli/output.hpp"
#include "cli/summary.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/streams.hpp"
#include "run/batch.hpp"
#include "run/progress.hpp"
#include "run/text_sink.hpp"
#include "vp/vp_archive.hpp"

namespace bf {

namespace {

// What became of one model of the mod.
enum class ModOutcome { passes, would_align, aligned, left, unreadable, unwritable };

void count(Tally& tally, ModOutcome outcome, std::uint64_t models = 1) {
    tally.models += models;
    switch (outcome) {
        case ModOutcome::passes: tally.aligned += models; break;
        case ModOutcome::would_align: tally.unaligned += models; break;
        case ModOutcome::aligned: tally.written += models; break;
        case ModOutcome::left: tally.damaged += models; break;
        case ModOutcome::unreadable: tally.unreadable += models; break;
        case ModOutcome::unwritable: tally.unwritable += models; break;
    }
}

// What the check makes of a model; one that runs past the end of its archive is damaged.
ModOutcome checked_outcome(const Checked& checked) {
    if (checked.problem) return *checked.problem == MemberRead::past_end ? ModOutcome::left : ModOutcome::unreadable;
    switch (check_verdict(checked.run)) {
        case CheckVerdict::passes: return ModOutcome::passes;
        case CheckVerdict::would_align: return ModOutcome::would_align;
        case CheckVerdict::cannot_align:
        case CheckVerdict::damaged: return ModOutcome::left;
        case CheckVerdict::unreadable: break;
    }
    return ModOutcome::unreadable;
}

struct ModRun {
    const Options& options;
    TextSink& sink;
    bool align = false;  // -align -mod: what the check names is changed
    Tally tally{};
    ModPlan plan{};
    std::uint64_t files = 0, archives = 0;
    ProgressLine* progress = nullptr;  // counts the models checked: model files, and each archive's when it is opened
};

std::string links_reason(const ModFile& file) { return "has " + std::to_string(file.links) + " links"; }

// A model that would align in a file of several names: replacing the file would split them.
ModOutcome refuse_links(const ModRun& run, TextSink& lines, const ModFile& file) {
    sink_outside(lines, named_line("cannot align ", file.path, links_reason(file)));
    return run.align ? ModOutcome::unwritable : ModOutcome::left;
}

// What a program reads of a model the links of its file keep as it is.
std::string links_record(const ModRun& run, ModelPlace place, const ModFile& file) {
    return refused_record(place, run.align ? "unwritable" : "cannot_align", links_reason(file));
}

struct LooseModel {
    Checked checked;
    ModOutcome outcome = ModOutcome::passes;
    AtomicWrite pending{};              // the aligned model, put into place by the committer
    std::optional<AlignRun> aligned{};  // what the alignment made of it, when it was aligned
    bool links_refused = false;
};

// Aligns the model into a temporary file beside it, which takes the file's mode, its pass's lines dropped. A model
// that changed since its check into one the alignment does not mend is left as it is and counted unreadable, as a
// model that changes while it is aligned is.
ModOutcome align_in_place(const ModFile& file, LooseModel& model, Pool<ModelBuffers>& pool) {
    TextSink& lines = model.checked.lines;
    TextSink pass = worker_sink(lines);
    pass.discard = true;
    AlignRun& run = model.aligned.emplace(align_model_file(file.path, file.path, file.path, pass, pool, model.pending));
    switch (run.outcome) {
        case ModelOutcome::aligned: return ModOutcome::aligned;
        case ModelOutcome::unwritable: print_cant_write(lines, file.path, *run.failure); return ModOutcome::unwritable;
        case ModelOutcome::unreadable:
            print_cant_open(lines, file.path, file.path, run.failure);
            return ModOutcome::unreadable;
        case ModelOutcome::left_unaligned: abandon_atomic_write(model.pending); break;
        case ModelOutcome::damaged: break;
    }
    InspectRun changed;
    changed.unreadable = true;
    print_check_line(lines, file.path, file.path, changed);
    run.outcome = ModelOutcome::unreadable;
    run.failure = system_error("it changed since it was checked");
    return ModOutcome::unreadable;
}

LooseModel work_loose(const ModRun& run, const ModFile& file, Pool<ModelBuffers>& pool) {
    LooseModel model{check_file(file.path, file.path, run.sink, pool)};
    model.outcome = checked_outcome(model.checked);
    if (model.outcome != ModOutcome::would_align || (!run.align && file.links < 2)) return model;
    model.checked.lines = worker_sink(run.sink);  // its "would align" line is not printed
    model.links_refused = file.links > 1;
    model.outcome =
        model.links_refused ? refuse_links(run, model.checked.lines, file) : align_in_place(file, model, pool);
    return model;
}

// What a program reads of a model file: the check's verdict where the model is left as it is, else what the
// alignment made of it.
std::string loose_record(const ModRun& run, const ModFile& file, const LooseModel& model) {
    ModelPlace place{file.path, {}};
    if (model.links_refused) return links_record(run, place, file);
    if (model.aligned) return aligned_record(place, *model.aligned, Words::mod);
    return checked_record(place, model.checked.run, run.align ? Words::mod : Words::check);
}

// The bytes of the summary: those of every model read by the check, those of the models written by the alignment.
void count_bytes(ModRun& run, const LooseModel& model) {
    if (!run.align) {
        run.tally.bytes_in += model.checked.run.stored_size;
    } else if (model.outcome == ModOutcome::aligned) {
        run.tally.bytes_in += model.aligned->size_in;
        run.tally.bytes_out += model.aligned->size_out;
    }
}

void commit_loose(ModRun& run, const ModFile& file, LooseModel& model) {
    pass_on(run.sink, model.checked.lines);
    if (model.outcome == ModOutcome::aligned) {
        if (SystemFailure failed = commit_atomic_write(model.pending)) {
            print_cant_write(run.sink, file.path, *failed);
            model.outcome = ModOutcome::unwritable;
            model.aligned->outcome = ModelOutcome::unwritable;
            model.aligned->failure = failed;
        } else {
            sink_pieces(run.sink, "aligned ", OutsideText{file.path}, "\n");
        }
    }
    if (model.outcome == ModOutcome::would_align) {
        ++run.plan.models;
        ++run.plan.files;
    }
    count(run.tally, model.outcome);
    count_bytes(run, model);
    run.progress->advance(1, model.checked.run.stored_size);
    sink_record(run.sink, run.options, [&] { return loose_record(run, file, model); });
}

// Model files that follow one another in the walk, worked on by the workers together.
void work_models(ModRun& run, std::span<const ModFile> files) {
    run.files += files.size();
    unsigned workers = batch_workers(run.options.threads);
    std::uint64_t largest = 0;
    for (const ModFile& file : files) largest = std::max(largest, file_size_or_zero(file.path));
    Pool<ModelBuffers> pool(sets_within(batch_buffers_budget, buffers_for(largest), workers));
    run_in_order<LooseModel>(
        files.size(), workers, [&](std::size_t i) { return work_loose(run, files[i], pool); },
        [&](std::size_t i, LooseModel& model) {
            commit_loose(run, files[i], model);
            return true;
        },
        wide_window(workers));
}

// What a program reads of each model member of an archive, by its place in the index: as the check judged it,
// until the alignment makes it something else.
struct MemberRecords {
    std::vector<std::string> paths;  // the members' paths inside the archive
    std::vector<std::string> of;     // their records; empty for other entries
};

// The records in index order, each model that would align's as `would(i)` gives it.
template <class Would>
void record_members(ModRun& run, const MemberRecords& records, const std::vector<bool>& chosen, Would would) {
    if (!run.options.json) return;
    for (std::size_t i = 0; i < records.of.size(); ++i)
        if (chosen[i] || !records.of[i].empty()) sink_json(run.sink, chosen[i] ? would(i) : records.of[i]);
}

// Checks every model member, counting and printing each but those that would align, which it returns by their
// places in the index; their line is printed only by a check of an archive that may be repacked.
std::vector<bool> check_members(ModRun& run, const ModFile& file, const VpArchive& archive, MemberRecords& records) {
    std::vector<std::string> names = member_names(file.path, archive.index);
    std::vector<bool> would_align(archive.index.size());
    std::vector<EntryBatch> batches = batch_entries(archive.index);
    MemberReader reader{archive, {}};
    auto workers = static_cast<unsigned>(
        sets_within(batch_buffers_budget, held_per_batch_worker(archive, batches), batch_workers(run.options.threads)));
    Pool<ModelBuffers> pool(workers);
    bool print_would_align = !run.align && file.links < 2;
    if (run.options.json) {
        records.paths = member_paths(archive.index);
        records.of.assign(archive.index.size(), {});
    }
    run_in_order<std::vector<Checked>>(
        batches.size(), workers, [&](std::size_t b) { return check_batch(reader, batches[b], run.sink, pool, names); },
        [&](std::size_t, std::vector<Checked>& checked) {
            for (Checked& one : checked) {
                ModOutcome outcome = checked_outcome(one);
                run.tally.bytes_in += run.align ? 0 : one.run.stored_size;
                if (outcome == ModOutcome::would_align)
                    would_align[one.entry] = true;
                else
                    count(run.tally, outcome);
                if (outcome != ModOutcome::would_align || print_would_align) pass_on(run.sink, one.lines);
                run.progress->advance(1, archive.index[one.entry].filesize);
                if (run.options.json)
                    records.of[one.entry] = checked_model_record(one, {file.path, records.paths[one.entry]}, &archive,
                                                                 run.align ? Words::mod : Words::check);
            }
            return true;
        });
    return would_align;
}

// An archive whose entries run past its end is damaged: a repack would lose them, so it is left as it is.
bool runs_past_end(TextSink& sink, const VpArchive& archive) {
    for (const vp_index_entry& entry : archive.index) {
        if (!member_past_end(archive, entry)) continue;
        if (!is_model_entry(entry)) print_member_problem(sink, archive, entry, MemberRead::past_end);
        return true;
    }
    return false;
}

// Repacks the archive into a temporary file beside it, aligning the models chosen, and renames it over the archive.
// Every model that would align, as `verdict` for `reason`: the archive is left as it is.
void record_left(ModRun& run, const ModFile& file, const MemberRecords& records, const std::vector<bool>& chosen,
                 std::string_view verdict, std::string_view reason) {
    record_members(run, records, chosen, [&](std::size_t i) {
        return refused_record({file.path, records.paths[i]}, verdict, reason);
    });
}

// Repacks the archive into a temporary file beside it, aligning the models chosen, and renames it over the archive.
// For a program, the repack's records are held until the archive is in place: one that fails leaves every model
// as it was.
void repack_in_place(ModRun& run, const ModFile& file, OpenArchive& open, const std::vector<bool>& chosen,
                     std::uint64_t models, const MemberRecords& records) {
    const VpArchive& in = open.archive;
    if (runs_past_end(run.sink, in)) {
        record_left(run, file, records, chosen, "left_unaligned", "an entry of the archive runs past its end");
        return count(run.tally, ModOutcome::left, models);
    }
    TextSink held = worker_sink(run.sink);
    Repack r(in, file.path, run.options.json ? held : run.sink, run.options.member_stamp);
    r.chosen = &chosen;
    if ((r.records = run.options.json)) {
        r.words = Words::mod;
        r.paths = records.paths;
        r.kept = &records.of;
    }
    auto fail = [&](ModOutcome outcome, const SystemFailure& failure) {
        held.text.clear();  // the records of an archive that was not replaced
        pass_on(run.sink, held);
        std::string reason = failure ? failure->reason : "an entry of the archive could not be carried over";
        record_left(run, file, records, chosen, outcome == ModOutcome::unwritable ? "unwritable" : "left_unaligned",
                    reason);
        count(run.tally, outcome, models);
    };
    if (SystemFailure failed = start_vp_archive(path_from_utf8(file.path), r.writer, in.length)) {
        print_cant_write(run.sink, file.path, *failed);
        return fail(ModOutcome::unwritable, failed);
    }
    r.writer.version = repacked_vp_version(in.header.version);
    repack_entries(r, run.options);
    open.file.reset();  // every member is read: the archive is closed before the new one is renamed over it
    if (r.write_failed || r.other_failed) {
        abandon_vp_archive(r.writer);
        return fail(r.write_failed ? ModOutcome::unwritable : ModOutcome::left,
                    r.write_failed ? r.writer.failure : SystemFailure{});
    }
    if (SystemFailure failed = finish_vp_archive(r.writer)) {
        print_cant_write(run.sink, file.path, *failed);
        return fail(ModOutcome::unwritable, failed);
    }
    pass_on(run.sink, held);
    const Tally& done = r.tally;
    run.tally.bytes_in += done.bytes_in;
    run.tally.bytes_out += done.bytes_out;
    count(run.tally, ModOutcome::aligned, done.written);
    count(run.tally, ModOutcome::left, done.left_unaligned + done.damaged);
    count(run.tally, ModOutcome::unreadable, done.unreadable);
    count(run.tally, ModOutcome::unwritable,
          models - done.written - done.left_unaligned - done.damaged - done.unreadable);
    sink_printf(run.sink, "repacked %s: ", outside_text(run.sink, file.path).c_str());
    sink_number(run.sink, done.written);
    sink_write(run.sink, " of ");
    sink_number(run.sink, r.total);
    sink_write(run.sink, " models aligned\n");
}

void work_archive(ModRun& run, const ModFile& file) {
    ++run.archives;
    OpenArchive open;
    if (SystemFailure failed = open_for_reading(path_from_utf8(file.path), open.file)) {
        print_cant_open(run.sink, file.path, file.path, *failed);
        sink_record(run.sink, run.options, [&] { return failure_record(file.path, "unreadable", failed); });
        return count(run.tally, ModOutcome::unreadable);
    }
    open.archive = read_vp_archive({open.file.get(), file.path});
    if (open.archive.check != VpCheck::sound) {
        if (open.archive.check == VpCheck::not_vp)
            print_cant_open(run.sink, file.path, file.path, system_error("not a VP archive"));
        else
            print_vp_check(run.sink, open.archive);
        sink_record(run.sink, run.options, [&] {
            return failure_record(file.path, "unreadable", system_error(vp_check_reason(open.archive)));
        });
        return count(run.tally, ModOutcome::unreadable);
    }
    MemberRecords records;
    take_member_totals(*run.progress, open.archive);
    std::vector<bool> chosen = check_members(run, file, open.archive, records);
    auto models = static_cast<std::uint64_t>(std::count(chosen.begin(), chosen.end(), true));
    if (models != 0 && file.links > 1) {
        record_members(run, records, chosen, [&](std::size_t i) {
            return links_record(run, {file.path, records.paths[i]}, file);
        });
        return count(run.tally, refuse_links(run, run.sink, file), models);
    }
    if (models != 0 && run.align) return repack_in_place(run, file, open, chosen, models, records);
    record_members(run, records, chosen, [&](std::size_t i) { return records.of[i]; });
    if (models == 0) return;
    run.plan.models += models;
    ++run.plan.archives;
    count(run.tally, ModOutcome::would_align, models);
}

// A root or a subfolder that could not be listed, or a root that is no model or archive: unreadable where it
// stands.
void work_unreadable(ModRun& run, const ModFile& file) {
    if (file.kind == ModFileKind::unlistable)
        print_unlistable(run.sink, FolderModel{file.path, {}, {}, true, file.failure});
    else
        print_cant_open(run.sink, file.path, file.path, file.failure);
    sink_record(run.sink, run.options, [&] { return failure_record(file.path, "unreadable", file.failure); });
    count(run.tally, ModOutcome::unreadable);
}

// The model files of the walk, as a progress line that is shown counts them; an archive's members are counted
// when it is opened.
void take_file_totals(ProgressLine& progress, const std::vector<ModFile>& files) {
    if (!progress.shown()) return;
    for (const ModFile& file : files)
        if (file.kind == ModFileKind::model) progress.add_totals(1, file_size_or_zero(file.path));
}

ModRun run_mod(std::span<const std::string_view> roots, const Options& options, TextSink& sink, bool align,
               ProgressLine& progress) {
    ModRun run{options, sink, align};
    run.progress = &progress;
    std::vector<ModFile> files = walk_mod(roots);
    take_file_totals(progress, files);
    for (std::size_t i = 0; i < files.size();) {
        std::size_t end = i;
        while (end < files.size() && files[end].kind == ModFileKind::model) ++end;
        if (end > i) {
            work_models(run, std::span<const ModFile>(files).subspan(i, end - i));
            i = end;
            continue;
        }
        if (files[i].kind == ModFileKind::archive)
            work_archive(run, files[i]);
        else
            work_unreadable(run, files[i]);
        ++i;
    }
    return run;
}

}  // namespace

int check_mod(std::span<const std::string_view> roots, const Options& options, TextSink& sink, ModPlan* plan) {
    ProgressLine progress(sink, !options.quiet);
    ModRun run = run_mod(roots, options, sink, false, progress);
    progress.finish();
    if (plan) *plan = run.plan;
    finish_batch(sink, options, view_summary_line(run.tally), view_summary_record(run.tally));
    return check_status(run.tally, false);
}

int align_mod(std::span<const std::string_view> roots, const Options& options, TextSink& sink) {
    ProgressLine progress(sink, !options.quiet);
    ModRun run = run_mod(roots, options, sink, true, progress);
    progress.finish();
    finish_batch(sink, options, mod_summary_line(run.tally, run.files, run.archives),
                 mod_summary_record(run.tally, run.files, run.archives));
    return run.tally.written + run.tally.aligned == run.tally.models ? status_ok : status_failed;
}

}  // namespace bf
