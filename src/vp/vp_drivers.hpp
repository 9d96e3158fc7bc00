// The archive drivers: the repack with aligned models, the listing and the scan. Each works on streams its
// caller opened and will close, prints through the sink and returns the exit status.
#pragma once

#include <string_view>

#include "vp/vp_archive.hpp"

namespace bf {

// Writes every entry of `vp_file` into a new archive named `vp_out`, in index order: models aligned, everything
// else carried over. The new archive replaces `vp_out` only once it is whole; nothing is written when the input
// is no archive or its index is damaged, and an existing `vp_out` stays as it was when the repack fails.
int align_vp_pofs(VpStream vp_file, std::string_view vp_out, TextSink& sink);

// Prints the header and one line per index entry.
int view_vp_files(VpStream vp, TextSink& sink);

// Prints the inspection report and the verdict of every model entry, waiting for a key after each one when
// `pause` is set.
int show_vp_pofs(VpStream vp_file, bool pause, TextSink& sink);

}  // namespace bf
