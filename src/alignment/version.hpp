// Which models the pass raises to the version read as aligned, judged from a look over the chunks before the
// file header is written.
//
// Version 2117 lays gun and missile points out as 24 bytes, its BSP data is realigned by the reader and its shield
// tree is SLDC. Version 2200 is the same layout, read as it stands: the data must already be aligned and the tree
// must be SLC2. So a 2117 model becomes 2200 with its SLC2 tree where its SLDC tree stood. Version 2118 adds an
// angle offset to every point. A 2118 model whose points are 24 bytes and that carries an SLC2 tree was a 2117
// model raised to 2118 by an earlier release (which wrote the converted tree behind SLDC), and is raised to 2200
// as a 2117 model is; so is one that carries no SLDC tree, which an earlier release left as it was raised, and
// which with no shield tree to convert and 24-byte points reads as 2200 the same. The PINF note marks nothing:
// every run writes it, and a 2118 model the pass keeps must be kept again.
#pragma once

#include <cstdint>
#include <span>

#include "pof/input_source.hpp"

namespace bf {

struct VersionRaise {
    bool raise = false;          // the model comes out as version 2200 with one shield tree, SLC2
    bool old_numbering = false;  // a 2118 model of the earlier numbering: announced before the closing line
    bool holds_slc2 = false;     // the model carries an SLC2 chunk of its own, which then replaces SLDC
    // A 2117 model is raised whatever it holds, so it is not looked over up front: whether it holds SLC2 matters
    // only once the pass meets an SLDC chunk, which then looks at the chunks after it (slc2_after).
    bool slc2_known = true;
};

// Whether a chunk after `offset` (a chunk header's offset) is SLC2: a walk of the headers from there on.
bool slc2_after(InputSource in, std::uint64_t offset);

// Looks at the chunk headers, and at the GPNT and MPNT payloads of a 2118 model. Chunks that break the
// framing end the look; the pass reports them.
VersionRaise judge_version_raise(InputSource in, std::int32_t version);

// A GPNT or MPNT payload read exactly as 24-byte points: a bank count, per bank a point count and its points,
// ending 0 to 3 bytes before the payload's end. A negative count, or a walk past the end, does not read so.
bool holds_24_byte_points(std::span<const std::uint8_t> payload);

}  // namespace bf
