// The archive commands as the command line runs them; each returns the exit status.
#pragma once

#include <string_view>

namespace bf {

struct TextSink;

int run_align_vp(std::string_view archive_in, std::string_view archive_out, TextSink& sink);
int run_show_vp(std::string_view archive, bool pause, TextSink& sink);
int run_list_vp(std::string_view archive, TextSink& sink);
// An incomplete archive form: the archive is opened all the same and a failure to open it reported.
int run_probe_vp(std::string_view archive, TextSink& sink);

}  // namespace bf
