// The check drivers: is every model aligned? Nothing is written; a model that passes prints nothing, one that
// does not prints one line, and the status tells a script the answer.
//
// A model passes when its inspection finds it aligned and undamaged and the alignment would not raise its
// version; one that does not pass is "would align" only when the alignment's output would pass. Models are
// checked by a pool of workers and their lines printed in order.
#include <optional>
#include <string>
#include <vector>

#include "cli/archive_members.hpp"
#include "cli/check_models.hpp"
#include "cli/drivers.hpp"
#include "cli/folder_walk.hpp"
#include "cli/model_records.hpp"
#include "cli/output.hpp"
#include "cli/summary.hpp"
#include "cli/tally.hpp"
#include "model/model_road.hpp"
#include "run/batch.hpp"
#include "run/progress.hpp"
#include "run/text_sink.hpp"

namespace bf {

Checked check_file(std::string_view path, std::string_view name, const TextSink& main, Pool<ModelBuffers>& pool) {
    Checked checked{{}, {}, worker_sink(main)};
    checked.run = check_model_file(path, name, checked.lines, *pool.take());
    return checked;
}

namespace {

// A subfolder of the walk that could not be listed counts as unreadable where it stands.
Checked unlistable_folder(const FolderModel& folder, const TextSink& main) {
    Checked checked{{}, {}, worker_sink(main)};
    checked.run.unreadable = true;
    print_unlistable(checked.lines, folder);
    return checked;
}

// A model member of an archive, from its batch's piece or read a window at a time when it is large; one that runs
// past the end is damage of the archive.
Checked check_member(MemberReader& reader, const BatchBytes& batch, const vp_index_entry& entry, std::string_view name,
                     const TextSink& main, ModelBuffers& buffers) {
    Checked checked{{}, {}, worker_sink(main)};
    InputSource source{};
    MemberWindow window;
    std::span<const std::uint8_t> member;
    MemberRead read = member_fits(reader.archive, entry) ? MemberRead::ok : MemberRead::past_end;
    if (read == MemberRead::ok && held_by_worker(reader.archive, entry, worker_member_limit)) {
        read = member_of(reader, batch, entry, buffers.member, member);
        source = memory_source(member);
    } else if (read == MemberRead::ok) {
        source = open_member_source(reader, entry, buffers.input, window);
    }
    if (read != MemberRead::ok) {
        print_member_problem(checked.lines, reader.archive, entry, read);
        checked.problem = read;
        return checked;
    }
    ModelContext model(source, name, reader.archive.stream.name, buffers);
    checked.run = check_model(model, checked.lines);
    return checked;
}

}  // namespace

std::vector<Checked> check_batch(MemberReader& reader, EntryBatch batch, const TextSink& main, Pool<ModelBuffers>& pool,
                                 std::span<const std::string> names) {
    auto buffers = pool.take();
    BatchBytes bytes = load_batch(reader, batch, worker_member_limit, true, buffers->piece);
    std::vector<Checked> checked;
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        const vp_index_entry& entry = reader.archive.index[i];
        if (reader.archive.facts.model_numbers[i] == 0) continue;
        std::string_view name = names.empty() ? entry_name(entry) : std::string_view(names[i]);
        checked.push_back(check_member(reader, bytes, entry, name, main, *buffers));
        checked.back().entry = i;
    }
    return checked;
}

int check_status(const Tally& tally, bool container_failed) {
    if (container_failed || tally.damaged > 0 || tally.unreadable > 0) return status_damaged;
    return tally.unaligned > 0 ? status_failed : status_ok;
}

void take_checked(Tally& tally, TextSink& sink, Checked& checked) {
    if (checked.problem)
        count_problem(tally, *checked.problem);
    else
        count_check(tally, checked.run);
    pass_on(sink, checked.lines);
}

std::string checked_model_record(const Checked& checked, ModelPlace place, const VpArchive* archive, Words words) {
    if (!checked.problem) return checked_record(place, checked.run, words);
    const vp_index_entry& entry = archive->index[checked.entry];
    std::string what = *checked.problem == MemberRead::past_end ? member_past_end_problem(*archive, entry)
                                                                : member_unreadable_problem(entry);
    return member_problem_record(place, *checked.problem, what);
}

namespace {

// Checks `models` models, the largest of `largest` bytes, with `check(i, pool)` on the workers, printing each one's
// line in order. `record(i, checked)` is what a program reads of model i.
template <class Check, class Record>
void check_all(Tally& tally, std::size_t models, std::uint64_t largest, const Options& options, TextSink& sink,
               ProgressLine& progress, Check check, Record record) {
    unsigned workers = batch_workers(options.threads);
    Pool<ModelBuffers> pool(sets_within(batch_buffers_budget, buffers_for(largest), workers));
    run_in_order<Checked>(
        models, workers, [&](std::size_t i) { return check(i, pool); },
        [&](std::size_t i, Checked& checked) {
            take_checked(tally, sink, checked);
            sink_record(sink, options, [&] { return record(i, checked); });
            progress.advance(1, checked.run.stored_size);
            return true;
        },
        wide_window(workers));
}

int finish(const Tally& tally, bool container_failed, const Options& options, TextSink& sink, ProgressLine& progress) {
    progress.finish();
    finish_batch(sink, options, view_summary_line(tally), view_summary_record(tally));
    return check_status(tally, container_failed);
}

std::string file_record(std::string_view path, const Checked& checked) {
    return checked_model_record(checked, {path, {}}, nullptr, Words::check);
}

}  // namespace

int check_files_pofs(std::span<const std::string_view> files, const Options& options, TextSink& sink) {
    Tally tally;
    ProgressLine progress(sink, !options.quiet);
    std::uint64_t largest = 0;
    for (std::string_view file : files) {
        std::uint64_t size = file_size_or_zero(file);
        largest = std::max(largest, size);
        if (progress.shown()) progress.add_totals(1, size);
    }
    check_all(
        tally, files.size(), largest, options, sink, progress,
        [&](std::size_t i, Pool<ModelBuffers>& pool) { return check_file(files[i], files[i], sink, pool); },
        [&](std::size_t i, const Checked& checked) { return file_record(files[i], checked); });
    if (files.size() > 1) return finish(tally, false, options, sink, progress);
    sink_record(sink, options, [&] { return view_summary_record(tally); });  // one file has no summary line
    return check_status(tally, false);
}

namespace {

// False when the folder cannot be listed; a subfolder that cannot be is counted unreadable at its place.
bool check_folder(std::string_view folder, const Options& options, TextSink& sink, Tally& tally,
                  ProgressLine& progress) {
    FolderWalk walk = walk_folder(folder, options.recurse, {});
    if (!walk.listed) {
        sink_printf(sink, "CANT OPEN DIRECTORY: %s\n", outside_text(sink, folder).c_str());
        sink_os_error(sink, folder, walk.failure);
        sink_record(sink, options, [&] { return failure_record(folder, "unreadable", walk.failure); });
        return false;
    }
    take_totals(progress, walk);
    check_all(
        tally, walk.models.size(), largest_model(walk), options, sink, progress,
        [&](std::size_t i, Pool<ModelBuffers>& pool) {
            if (walk.models[i].unlistable) return unlistable_folder(walk.models[i], sink);
            return check_file(walk.models[i].path, walk.models[i].path, sink, pool);
        },
        [&](std::size_t i, const Checked& checked) {
            const FolderModel& model = walk.models[i];
            if (model.unlistable) return failure_record(model.path, "unreadable", model.failure);
            return file_record(model.path, checked);
        });
    tally.other_case += walk.other_case;
    return true;
}

// False when the archive cannot be opened or is damaged.
bool check_vp(std::string_view archive_name, const Options& options, TextSink& sink, Tally& tally,
              ProgressLine& progress) {
    OpenArchive open;
    if (SystemFailure failed = open_archive(archive_name, sink, open)) {
        sink_write(sink, "\n");
        sink_record(sink, options, [&] { return failure_record(archive_name, "unreadable", failed); });
        return false;
    }
    const VpArchive& archive = open.archive;
    if (archive.check != VpCheck::sound) {
        print_vp_check(sink, archive);
        sink_record(sink, options,
                    [&] { return failure_record(archive_name, "unreadable", system_error(vp_check_reason(archive))); });
        return false;
    }
    std::vector<std::string> paths = options.json ? member_paths(archive.index) : std::vector<std::string>{};
    std::vector<EntryBatch> batches = batch_entries(archive.index);
    take_member_totals(progress, archive);
    MemberReader reader{archive, {}};
    auto workers = static_cast<unsigned>(
        sets_within(batch_buffers_budget, held_per_batch_worker(archive, batches), batch_workers(options.threads)));
    Pool<ModelBuffers> pool(workers);
    run_in_order<std::vector<Checked>>(
        batches.size(), workers, [&](std::size_t b) { return check_batch(reader, batches[b], sink, pool); },
        [&](std::size_t, std::vector<Checked>& checked) {
            for (Checked& one : checked) {
                take_checked(tally, sink, one);
                sink_record(sink, options, [&] {
                    return checked_model_record(one, {archive_name, paths[one.entry]}, &archive, Words::check);
                });
                progress.advance(1, archive.index[one.entry].filesize);
            }
            return true;
        });
    return true;
}

}  // namespace

namespace {

// Checks each input with `check` under one summary; false from `check` means the input itself failed.
template <class Check>
int check_each(std::span<const std::string_view> inputs, const Options& options, TextSink& sink, Check check) {
    Tally tally;
    bool failed = false;
    ProgressLine progress(sink, !options.quiet);
    for (std::string_view input : inputs) failed = !check(input, options, sink, tally, progress) || failed;
    return finish(tally, failed, options, sink, progress);
}

}  // namespace

int check_folder_pofs(std::span<const std::string_view> folders, const Options& options, TextSink& sink) {
    return check_each(folders, options, sink, check_folder);
}

int check_vp_pofs(std::span<const std::string_view> archives, const Options& options, TextSink& sink) {
    return check_each(archives, options, sink, check_vp);
}

}  // namespace bf
