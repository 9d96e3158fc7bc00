// The aligned model written compressed: the pass hands its plain output, in pieces of any size, to a drain that
// cuts it into blocks, has them compressed by workers while the pass goes on, and hands them in order to the
// container's encoder (lz41_container.hpp), which hands the container on to the real output.
//
//   Lz41Encoder encoder = start_lz41(reader.layout.trailer.block_size, drain_to<append_atomic_write>(file));
//   Lz41Blocks blocks(encoder, workers);
//   align_pof(plain, sink, drain_to<write_lz41_plain, nullptr, close_lz41_plain>(blocks), out);
//   blocks.written;  // the container's size, or why it was refused
//
// Each block is compressed on its own, so the container depends on the plain bytes and the block size alone, not on
// how they were cut into pieces nor on the workers or timing. With one worker each block is compressed on the
// calling thread as it fills. The drain holds up to a block per worker and two more, each with its compressed
// form, within 64 MiB (at least two blocks), besides the encoder's table. A drain cannot refuse a piece, so a
// container or plain size that would pass 2,147,483,647 bytes stops the hand-on there and close_lz41_plain gives
// the reason; what was handed on is then to be discarded.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lz4/lz41_container.hpp"
#include "run/batch.hpp"

namespace bf {

using Lz41PlainBlock = std::vector<std::uint8_t>;

struct Lz41Blocks {
    // `workers` threads compress the blocks (1: the calling thread). The encoder must outlive the drain.
    Lz41Blocks(Lz41Encoder& encoder, unsigned workers);

    Lz41Encoder& encoder;
    Lz41Written written{};                                            // what finishing the container gave
    Lz41PlainBlock filling;                                           // the plain bytes of the block being filled
    std::vector<Lz41PlainBlock> spares;                               // blocks handed on, kept for the next ones
    OrderedStream<Lz41PlainBlock, std::vector<std::uint8_t>> stream;  // plain block in, compressed block out
};

// The `write` of a drain into an Lz41Blocks.
void write_lz41_plain(Lz41Blocks& blocks, std::span<const std::uint8_t> plain);

// The `close` of such a drain: hands on every block, the last one too, then the table and the trailer,
// keeps what came of it in `written`, and gives the line the container adds to the pass's report,
// "LZ41 COMPRESSED AGAIN: <n> BYTES\n", or none when it could not be written.
std::string close_lz41_plain(Lz41Blocks& blocks);

}  // namespace bf
