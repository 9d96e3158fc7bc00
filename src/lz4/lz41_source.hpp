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
// Memory: two blocks, the largest view across blocks asked for and the table; never the whole plain model unless a
// view asks for it. The buffers keep their memory when the reader is opened on the next container.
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
#include <optional>
#include <vector>

#include "lz4/lz41_container.hpp"
#include "pof/input_source.hpp"

namespace bf {

// A decoded block the reader keeps.
struct Lz41KeptBlock {
    std::vector<std::uint8_t> plain;
    std::optional<std::uint32_t> block;  // which block `plain` holds, if any
};

// What open_lz41 fills in and the plain source reads through. It must stay where it is while that source is used.
struct Lz41Reader {
    // The plain source points at its reader: a reader stays where it is. Its failure is the compressed source's.
    Lz41Reader() = default;
    Lz41Reader(const Lz41Reader&) = delete;
    Lz41Reader& operator=(const Lz41Reader&) = delete;

    InputSource compressed{};
    Lz41Layout layout;  // the trailer (file, plain and block sizes) and the table
    Lz41KeptBlock kept[2];
    std::size_t last_used = 0;          // the kept block used last; the other one is replaced first
    std::vector<std::uint8_t> joined;   // the last view across blocks
    std::vector<bool> decoded;          // the blocks decoded whole so far, all of them once checked
    std::vector<std::uint8_t> checked;  // a block decoded by the check alone, the kept blocks left as they are
    std::optional<Lz41Fault> fault;     // the lowest-numbered block found not to decode
    std::uint32_t fault_block = 0;
    bool unreadable = false;  // the compressed source failed to give bytes it holds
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
