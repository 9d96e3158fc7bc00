// A compressed model read as its plain bytes: an InputSource over the plain model of an LZ41 container, itself
// read through an InputSource of the container's bytes (a file window, an archive member).
//
// Blocks are reached through the table and decoded when a view first needs them. The reader keeps the last two
// blocks it decoded, so a walk from the front decodes each block once: a view inside one block is a part of that
// block; a view across blocks is put together in a buffer of its own, the blocks it covers whole decoded straight
// into it and those it covers in part taken from (and left in) the two kept blocks. The passes view a chunk's
// header, then the chunk, then the next header, which lies in the block the chunk ended in. A walk of headers
// alone (the version look) decodes only the blocks that hold a header, each once; with the pass's own walk after
// it, no block is decoded more than twice. Only a view across blocks asked again decodes again the blocks it
// covers whole, which the passes never do.
//
// With workers, they decode the blocks after the one a view needed, in order, while the views go on: the reader
// reads each block's compressed bytes itself (the compressed source serves one thread), straight into the job's
// memory where the source can, and hands it on, and a view takes its block from them when they are on it. A view
// behind them, or past the blocks handed on, starts them again from its block, so a walk from the front still decodes
// each block once; a walk that passes over blocks has them decoded all the same, by the workers. What they find counts
// only once a view takes the block.
//
// Memory: two blocks, the largest view across blocks asked for and the table; never the whole plain model unless a
// view asks for it. With workers, up to a block per worker and two more, each with its compressed bytes, within
// 16 MiB (two at least). The buffers keep their memory when the reader is opened on the next container.
//
// A block that does not decode is damage the opening cannot see: it is found when a view first needs the block.
// The view then gives fewer bytes, as a failing source does, and the reader records the fault, so that the caller
// of a failed pass can tell damage (`fault`) from a source that could not be read (`unreadable`). The reader marks
// every block it has decoded whole, so that check_lz41_blocks decodes only the others: after a pass that read the
// model to its end it decodes none, and after one that stopped early (at the plain model's own damage) the blocks
// after that point, whose damage would otherwise go unnamed. A caller that must print nothing for a damaged
// container holds the pass's lines until then.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "lz4/lz41_container.hpp"
#include "pof/input_source.hpp"
#include "run/batch.hpp"

namespace bf {

// A decoded block the reader keeps.
struct Lz41KeptBlock {
    std::vector<std::uint8_t> plain;
    std::optional<std::uint32_t> block;  // which block `plain` holds, if any
};

// A block handed to the workers: its compressed bytes in, its plain bytes out.
struct Lz41AheadBlock {
    std::uint32_t block = 0;
    bool read = false;  // the compressed source gave its bytes; a block it failed is not decoded
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> plain;
};

// The workers decoding ahead, and the blocks they hold: [next_taken, next_handed) in order, the decoded ones first.
struct Lz41Ahead {
    Lz41Ahead(const Lz41Layout& layout, unsigned workers, std::size_t window);

    struct Decoded {
        Lz41AheadBlock block;
        std::optional<Lz41Fault> fault;
    };
    std::size_t window;
    OrderedStream<Lz41AheadBlock, std::optional<Lz41Fault>> stream;
    std::deque<Decoded> decoded;
    std::vector<Lz41AheadBlock> spares;
    std::uint32_t next_taken = 0, next_handed = 0;
    bool stalled = false;  // the source failed a block: none is handed on after it
};

// What open_lz41 fills in and the plain source reads through. It must stay where it is while that source is used.
struct Lz41Reader {
    // The plain source points at its reader: a reader stays where it is. Its failure is the compressed source's.
    Lz41Reader() = default;
    Lz41Reader(const Lz41Reader&) = delete;
    Lz41Reader& operator=(const Lz41Reader&) = delete;

    unsigned workers = 1;  // threads decoding ahead of the views; 1: each block is decoded when a view needs it
    InputSource compressed{};
    Lz41Layout layout;  // the trailer (file, plain and block sizes) and the table
    Lz41KeptBlock kept[2];
    std::size_t last_used = 0;          // the kept block used last; the other one is replaced first
    std::vector<std::uint8_t> joined;   // the last view across blocks
    std::vector<bool> decoded;          // the blocks decoded whole so far, all of them once checked
    std::vector<std::uint8_t> checked;  // a block decoded by the check alone, the kept blocks left as they are
    std::optional<Lz41Fault> fault;     // the lowest-numbered block found not to decode
    std::uint32_t fault_block = 0;
    bool unreadable = false;         // the compressed source failed to give bytes it holds
    std::optional<Lz41Ahead> ahead;  // with workers, once opened
};

struct Lz41Opened {
    InputSource plain{};             // the plain model; no view and size 0 unless the container was opened
    std::optional<Lz41Fault> fault;  // the container does not hold together: the first check that fails
    bool unreadable = false;         // the compressed source failed before the container could be judged
};

// Opens the container `compressed` holds (its bytes begin with "LZ41"): reads the trailer (its last 12 bytes),
// judges the count against the plain and block sizes before the table is read, then reads and checks the table.
// No block is read. `reader` is emptied first; `compressed` must outlive the plain source.
Lz41Opened open_lz41(InputSource compressed, Lz41Reader& reader);

// Decodes every block of an opened container not yet decoded, front to back, one at a time: true when all decode.
// Otherwise reader.fault names the first block that does not (or reader.unreadable is set) and the plain source
// stays usable for the blocks that do. The blocks the plain source keeps, and its views, stay as they are.
bool check_lz41_blocks(Lz41Reader& reader);

}  // namespace bf
