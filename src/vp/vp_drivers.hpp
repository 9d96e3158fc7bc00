// The archive drivers: the repack with aligned models, the listing and the scan. Each works on streams its
// caller opened and will close, prints through the sink and returns the exit status.
#pragma once

#include "vp/vp_archive.hpp"

namespace bf {

// Writes every entry of `vp_file` into the new archive `vp_out` in index order: models aligned, everything
// else carried over. Nothing is written when the input is no archive or its index is damaged.
int align_vp_pofs(VpStream vp_file, VpStream vp_out, TextSink& sink);

// Prints the header and one line per index entry.
int view_vp_files(VpStream vp, TextSink& sink);

// Prints the inspection report and the verdict of every model entry, waiting for a key after each one when
// `pause` is set.
int show_vp_pofs(VpStream vp_file, bool pause, TextSink& sink);

}  // namespace bf
