// The check drivers: is every model aligned? Nothing is written; a model that passes prints nothing, one that
// does not prints one line, and the status tells a script the answer.
//
// A model passes when its inspection finds it aligned and undamaged and the alignment would not raise its
// version. Models are checked by a pool of workers and their lines printed in order.
#include <mutex>
#include <string>
#include <vector>

#include "alignment/version_raise.hpp"
#include "cli/batch.hpp"
#include "cli/drivers.hpp"
#include "cli/folder_walk.hpp"
#include "cli/summary.hpp"
#include "inspection/view_pof.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/streams.hpp"
#include "platform/text_sink.hpp"
#include "pof/le.hpp"
#include "vp/vp_archive.hpp"

namespace bf {

namespace {

enum class Verdict { aligned, unaligned, damaged, unreadable };

struct Checked {
    Verdict verdict = Verdict::unreadable;
    std::string line;  // what standard output gets: nothing for a model that passes
};

Checked check_image(std::span<const std::uint8_t> image, std::string_view name) {
    TextSink quiet;
    quiet.discard = true;
    Report report{quiet, name};
    std::int32_t unaligned = view_pof(report, image);
    if (report.damage) return {Verdict::damaged, damage_line(name, *report.damage)};
    std::span<const std::uint8_t> whole = image;
    VersionRaise raise = judge_version_raise(memory_source(whole), load_i32(image.data() + 4));
    if (unaligned == 0 && !raise.raise) return {Verdict::aligned, {}};
    return {Verdict::unaligned, "would align " + std::string(name) + "\n"};
}

Checked unreadable(std::string_view name) {
    return {Verdict::unreadable, "CANT OPEN FILE: " + std::string(name) + "\n"};
}

Checked check_file(const std::string& path, std::string_view name) {
    FileBytes image;
    if (read_whole_file(path_from_utf8(path), image) != ReadStatus::ok) return unreadable(name);
    return check_image(image.span(), name);
}

void count(Tally& tally, Verdict verdict) {
    ++tally.models;
    switch (verdict) {
        case Verdict::aligned: ++tally.aligned; break;
        case Verdict::unaligned: ++tally.unaligned; break;
        case Verdict::damaged: ++tally.damaged; break;
        case Verdict::unreadable: ++tally.unreadable; break;
    }
}

int check_status(const Tally& tally, bool container_failed) {
    if (container_failed || tally.damaged > 0 || tally.unreadable > 0) return status_damaged;
    return tally.unaligned > 0 ? status_failed : status_ok;
}

// Checks `count` models with `check(i)` on the workers, printing each line in order.
template <class Check>
Tally check_all(std::size_t models, const Options& options, TextSink& sink, Check check) {
    Tally tally;
    run_in_order<Checked>(models, batch_workers(options.threads), check, [&](std::size_t, Checked& checked) {
        count(tally, checked.verdict);
        sink_write(sink, checked.line);
        return true;
    });
    return tally;
}

int finish(const Tally& tally, bool container_failed, const Options& options, std::FILE* summary) {
    if (!options.quiet) print_view_summary(summary, tally);
    return check_status(tally, container_failed);
}

}  // namespace

int check_files_pofs(std::span<const std::string_view> files, const Options& options, TextSink& sink,
                     std::FILE* summary) {
    Tally tally = check_all(files.size(), options, sink, [&](std::size_t i) {
        return check_file(std::string(files[i]), files[i]);
    });
    if (files.size() < 2) return check_status(tally, false);
    return finish(tally, false, options, summary);
}

int check_folder_pofs(std::string_view folder, const Options& options, TextSink& sink, std::FILE* summary) {
    FolderWalk walk = walk_folder(folder, options.recurse, {});
    if (!walk.listed) {
        sink_printf(sink, "CANT OPEN DIRECTORY: %.*s\n", static_cast<int>(folder.size()), folder.data());
        return finish(Tally{}, true, options, summary);
    }
    for (const std::string& path : walk.unlistable) sink_printf(sink, "CANT OPEN DIRECTORY: %s\n", path.c_str());
    Tally tally = check_all(walk.models.size(), options, sink, [&](std::size_t i) {
        return check_file(walk.models[i].path, walk.models[i].path);
    });
    tally.other_case = walk.other_case;
    return finish(tally, !walk.unlistable.empty(), options, summary);
}

int check_vp_pofs(std::string_view archive_name, const Options& options, TextSink& sink, std::FILE* summary) {
    FilePtr file = open_for_reading(path_from_utf8(archive_name));
    if (!file) {
        sink_write(sink, "Unable to open VP.\n");
        return finish(Tally{}, true, options, summary);
    }
    VpArchive archive = read_vp_archive({file.get(), archive_name});
    if (archive.check != VpCheck::sound) {
        print_vp_check(sink, archive);
        return finish(Tally{}, true, options, summary);
    }
    std::vector<const vp_index_entry*> models;
    for (const vp_index_entry& entry : archive.index)
        if (is_model_entry(entry)) models.push_back(&entry);
    std::mutex reading;  // the archive is one stream: its members are read one at a time
    Tally tally = check_all(models.size(), options, sink, [&](std::size_t i) {
        const vp_index_entry& entry = *models[i];
        GrowingBuffer buffer;
        std::span<const std::uint8_t> member;
        TextSink lines;
        bool loaded;
        {
            std::lock_guard lock(reading);
            loaded = load_checked_member(lines, archive, entry, buffer, member);
        }
        if (!loaded) return Checked{Verdict::damaged, lines.text};
        return check_image(member, entry_name(entry));
    });
    return finish(tally, false, options, summary);
}

}  // namespace bf
