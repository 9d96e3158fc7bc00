// The drivers the command line runs. Each opens what the user named, refuses an output that is its input, runs,
// prints through the sink and returns the exit status.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cli/command_line.hpp"

namespace bf {

struct TextSink;

// Exit statuses: the operation did its job; it failed (after its message); the words match no form; a check
// found a model damaged or unreadable.
inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_usage = 2;
inline constexpr int status_damaged = 3;

// One model, its runs of submodels aligned by `options.threads` workers.
int align_file_pof(std::string_view in, std::string_view out, const Options& options, TextSink& sink);
int view_file_pof(std::string_view file, TextSink& sink);

// Folders and archives are batches: their models are worked on by `options.threads` workers (all cores by
// default) and a summary line follows on standard error unless `options.quiet`.
int align_folder_pofs(std::string_view folder_in, std::string_view folder_out, const Options& options, TextSink& sink);
int show_folder_pofs(std::string_view folder_in, bool pause, const Options& options, TextSink& sink);

int align_vp_pofs(std::string_view archive_in, std::string_view archive_out, const Options& options, TextSink& sink);
int show_vp_pofs(std::string_view archive, bool pause, const Options& options, TextSink& sink);
int view_vp_files(std::string_view archive, TextSink& sink);
// An incomplete archive form: the archive is opened all the same and a failure to open it reported.
int probe_vp(std::string_view archive, TextSink& sink);

// The checks: one line on standard output for every model that would change or cannot be read. Status 0 when
// all pass, 1 when some would be aligned, 3 when any is damaged or unreadable. The folders and archives are
// checked one after another, under one summary.
int check_files_pofs(std::span<const std::string_view> files, const Options& options, TextSink& sink);
int check_folder_pofs(std::span<const std::string_view> folders, const Options& options, TextSink& sink);
int check_vp_pofs(std::span<const std::string_view> archives, const Options& options, TextSink& sink);

// A whole mod: every model and archive under each root (a folder, walked with its subfolders, or one model or
// archive file), by their names in any letter case. The check prints and ends as the check forms do; `plan`, when
// given, gets what the alignment would change: the models, and the model files and archives that hold them.
struct ModPlan {
    std::uint64_t models = 0, files = 0, archives = 0;
};
int check_mod(std::span<const std::string_view> roots, const Options& options, TextSink& sink, ModPlan* plan = nullptr);
// Aligns in place what the check names, and nothing else: a model through a temporary file renamed over it, an
// archive repacked into a temporary beside it with only those models aligned. Status 0 when every model passes
// afterwards.
int align_mod(std::span<const std::string_view> roots, const Options& options, TextSink& sink);

}  // namespace bf
