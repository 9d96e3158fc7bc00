// The drivers the command line runs. Each prints through the sink and returns the exit status.
#pragma once

#include <string_view>

namespace bf {

struct TextSink;

// Exit statuses: the operation did its job; it failed (after its message); the words match no form.
inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_usage = 2;

int align_file_pof(std::string_view in, std::string_view out, TextSink& sink);
int view_file_pof(std::string_view file, TextSink& sink);

int align_folder_pofs(std::string_view folder_in, std::string_view folder_out, TextSink& sink);
int show_folder_pofs(std::string_view folder_in, bool pause, TextSink& sink);

}  // namespace bf
