// What the two passes guarantee for every input, well formed or not. The fuzz targets and the regression tests
// check these; every check returns an empty string when the property holds, otherwise what broke.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/pass_runner.hpp"

namespace bft {

// One alignment result judged against its input.
// Refused: no output bytes, no closing line, and a damage offset inside the image. Every image that is too
// short for its file header or holds a chunk that runs past its end must be refused.
// Accepted: the output keeps the signature, raises 2117 (and a 2118 of the earlier numbering) to 2200 with no
// SLDC chunk left, and is well framed: from offset 8 chunk after chunk by 8 + size, ending exactly at the
// output's end but for the 1 to 7 bytes of the input's tail, carried over unchanged and announced. Every output
// chunk size is a multiple of 4, except SLC2 chunks copied from the input or converted from the SLDC tree of a
// raised model. The closing line names the output size.
std::string alignment_fault(std::span<const std::uint8_t> input, const Aligned& result);

// One inspection report judged against its image: the file header line opens it, every chunk that the walk
// reaches has its chunk line, in order; a chunk that runs past the end marks the report damaged; a damaged
// report is never ALIGNED and the count is at least the number of chunk lines with an unaligned size.
std::string report_fault(std::span<const std::uint8_t> image, const Viewed& result);

// One inspection report of an image of at least 8 bytes, made under `file_name`, taken apart chunk by chunk: after the
// file header line every chunk the walk reaches has its chunk line, followed by exactly what the chunk's report routine
// prints when it runs over that chunk's payload alone, in a buffer of exactly its size (so that AddressSanitizer
// catches a read on either side of the payload), and a line end; a chunk past the end is followed by its damage
// line; nothing follows the last chunk. The unaligned count is the sum of the unaligned chunk lines, the
// routines' counts and the damage, and the report is damaged exactly when a routine or the framing found damage.
std::string report_section_fault(std::span<const std::uint8_t> image, const Viewed& result, std::string_view file_name);

// Aligns `image` and judges the result; aligns an accepted output again, which must be accepted and judged
// the same way; then aligns every chunk alone, behind the file header, in a buffer of exactly its size, so that
// AddressSanitizer catches a routine that reads past its chunk's payload.
std::string check_align_pof(std::span<const std::uint8_t> image);

// Inspects `image` and judges the report with report_fault and report_section_fault.
std::string check_view_pof(std::span<const std::uint8_t> image);

}  // namespace bft
