// The drivers the command line runs. Each prints through the sink and returns the exit status.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "cli/command_line.hpp"

namespace bf {

struct TextSink;

// Exit statuses: the operation did its job; it failed (after its message); the words match no form.
inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_usage = 2;
inline constexpr int status_damaged = 3;  // a check found a model damaged or unreadable

int align_file_pof(std::string_view in, std::string_view out, TextSink& sink);
int view_file_pof(std::string_view file, TextSink& sink);

int align_folder_pofs(std::string_view folder_in, std::string_view folder_out, TextSink& sink);
int show_folder_pofs(std::string_view folder_in, bool pause, TextSink& sink);

// The checks: one line on standard output for every model that would change or cannot be read, the summary on
// `summary` after a batch. Status 0 when all pass, 1 when some would be aligned, 3 when any is damaged or
// unreadable.
int check_files_pofs(std::span<const std::string_view> files, const Options& options, TextSink& sink,
                     std::FILE* summary);
int check_folder_pofs(std::string_view folder, const Options& options, TextSink& sink, std::FILE* summary);
int check_vp_pofs(std::string_view archive, const Options& options, TextSink& sink, std::FILE* summary);

}  // namespace bf
