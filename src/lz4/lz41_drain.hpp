// The aligned model written compressed: the pass hands its plain output, in pieces of any size, to a drain that
// cuts it into blocks, has them compressed by workers while the pass goes on, and hands them in order to the
// container's encoder (lz41_container.hpp), which hands the container on to the real output.
//
//   Lz41Encoder encoder = start_lz41(reader.layout.trailer.block_size, drain_to<append_atomic_write>(file));
//   Lz41Blocks blocks(encoder, workers);
//   align_pof(plain, sink, drain_to<write_lz41_plain, give_lz41_plain, close_lz41_plain>(blocks), out);
//   blocks.written;  // the container's size, or why it was refused
//
// Each block is compressed on its own, so the container depends on the plain bytes and the block size alone, not on
// how they were cut into pieces nor on the workers or timing. With one worker each block is compressed on the
// calling thread as it fills.
//
// The pieces are not copied on the pass's thread: a piece given is kept whole, and a block is the places of its
// bytes in the pieces held. The worker that takes a block lying in several pieces gathers it into memory of its own
// and lets them go; one lying in a single piece is compressed in place. A piece goes back to the pass, for its next
// output, once every block that lies in it is done with it. The drain holds up to a block per worker and two more
// with their compressed forms, besides the encoder's table: the blocks not yet taken as pieces, those taken as each
// worker's gathered block; each worker keeps the encoder's tables too. It takes no more workers than 48 MiB holds at
// three blocks each and two blocks more (14 for blocks of 1 MiB; one, on the calling thread, from 5 MiB). A drain
// cannot refuse a piece, so a container or plain size that would pass 2,147,483,647 bytes stops the hand-on there and
// close_lz41_plain gives the reason; what was handed on is then to be discarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "lz4/lz41_container.hpp"
#include "lz4/lz4_block.hpp"
#include "run/batch.hpp"
#include "run/pool.hpp"

namespace bf {

// A piece of plain bytes, held while a block that lies in it is not yet gathered or compressed.
struct Lz41Piece {
    std::vector<std::uint8_t> bytes;
    std::atomic<unsigned> users{1};  // the blocks not yet done with it, and the cutting while it goes on
};

// A block's bytes in one piece.
struct Lz41Part {
    Lz41Piece* piece;
    std::span<const std::uint8_t> bytes;
};

// A block's plain bytes where they lie in the pieces held, and the room its compressed form is written into, kept
// for the next block: written only as far as it reaches, so a block waiting to be handed on holds about its size.
struct Lz41PlainBlock {
    std::vector<Lz41Part> parts;
    std::size_t size = 0;  // plain bytes in `parts`
    std::unique_ptr<std::uint8_t[]> room;
};

// What a worker keeps from one block to the next.
struct Lz41Worker {
    Lz4HcTables tables;
    std::unique_ptr<std::uint8_t[]> gathered;  // a block that lies in several pieces, in one run
};

struct Lz41Blocks {
    // `workers` threads compress the blocks (1: the calling thread), no more than the memory allows. The encoder
    // must outlive the drain.
    Lz41Blocks(Lz41Encoder& encoder, unsigned workers);

    Lz41Encoder& encoder;
    Lz41Written written{};                               // what finishing the container gave
    Lz41PlainBlock filling;                              // the block being filled
    std::vector<Lz41PlainBlock> spares;                  // blocks handed on, kept for the next ones
    std::deque<Lz41Piece> pieces;                        // held, in order
    std::vector<std::vector<std::uint8_t>> free_pieces;  // pieces no block needs any more, for the pass's next output
    unsigned encoders;                                   // the workers the memory allows
    Pool<Lz41Worker> workers;
    OrderedStream<Lz41PlainBlock, std::size_t> stream;  // plain block in, its compressed size out
};

// The `write` of a drain into an Lz41Blocks: the piece is copied.
void write_lz41_plain(Lz41Blocks& blocks, std::span<const std::uint8_t> plain);

// The `give` of such a drain: the piece is kept, and `plain` left holding a piece no longer used, emptied.
void give_lz41_plain(Lz41Blocks& blocks, std::vector<std::uint8_t>& plain);

// The `close` of such a drain: hands on every block, the last one too, then the table and the trailer,
// keeps what came of it in `written`, and gives the line the container adds to the pass's report,
// "LZ41 COMPRESSED AGAIN: <n> BYTES\n", or none when it could not be written.
std::string close_lz41_plain(Lz41Blocks& blocks);

}  // namespace bf
