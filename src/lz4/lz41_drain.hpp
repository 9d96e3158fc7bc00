// The aligned model written compressed: the pass hands its plain output, in pieces of any size, to an encoder
// (lz41_container.hpp) that hands the container on to the real output as each block fills.
//
//   Lz41Encoder encoder = start_lz41(reader.layout.trailer.block_size, Lz41Sink{file_write, &file});
//   align_pof(plain, sink, OutputDrain{write_lz41_plain, &encoder}, out);
//   Lz41Written written = finish_lz41(encoder);  // the container's size, or why it was refused
//
// The container depends on the plain bytes and the block size alone, not on how they were cut into pieces nor on
// threads or timing. It holds one block of plain bytes, one compressed block and the table. A drain cannot
// refuse a piece, so a container or plain size that would pass 2,147,483,647 bytes stops the hand-on there and
// finish_lz41 gives the reason; what was handed on is then to be discarded.
#pragma once

#include <cstdint>
#include <span>

namespace bf {

// The `write` of an OutputDrain whose context is an Lz41Encoder.
void write_lz41_plain(void* encoder, std::span<const std::uint8_t> plain);

}  // namespace bf
