// The LZ41 container: a model compressed block by block in the LZ4 block format.
//
//   "LZ41" | block 0 | block 1 | ... | block n-1 | offset[0..n] | count | plain size | block size
//
// The plain bytes are cut into pieces of `block size` bytes (the last one shorter), each compressed on its own.
// offset[i] (a little-endian signed 32-bit offset from the start of the file) is where block i begins and offset[n]
// where the last one ends, at or before where the table begins: the engine passes over bytes between the last
// block and the table, and so does the reader (a container written again has none). count is n + 1. The
// trailer's three fields are little-endian signed 32-bit integers too, so the table begins 12 + 4 × count bytes
// before the end. Block sizes run from 17 bytes to 16 MiB: the engine refuses 16 or less.
//
// Reading is done in steps, so that a caller holding only a source of the file never needs the plain model whole:
// the trailer (the last 12 bytes and the file's size), then the table it places, then any block through the table.
// Each step checks what it reads before anything is trusted; a fault names the first check that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pof/byte_writer.hpp"

namespace bf {

inline constexpr std::size_t lz41_signature_size = 4;
inline constexpr std::size_t lz41_trailer_size = 12;
inline constexpr std::uint64_t lz41_max_size = 2147483647;  // for the file and for the plain bytes
inline constexpr std::uint32_t lz41_min_block_size = 17;
inline constexpr std::uint32_t lz41_max_block_size = 16 * 1024 * 1024;

// True when `file` begins with "LZ41".
bool has_lz41_signature(std::span<const std::uint8_t> file);

// What is wrong with a container, in the words of its damage line.
struct Lz41Fault {
    std::string what;
};

// The trailer, checked against the file's size: the table it places lies inside the file, after the signature.
struct Lz41Trailer {
    std::uint64_t file_size = 0;
    std::uint32_t plain_size = 0;
    std::uint32_t block_size = 0;
    std::uint32_t block_count = 0;   // n; the table holds n + 1 offsets
    std::uint64_t table_offset = 0;  // where the table begins
    std::uint64_t table_size = 0;    // 4 × (n + 1) bytes
};

struct Lz41TrailerRead {
    Lz41Trailer trailer;
    std::optional<Lz41Fault> fault;
};

// Reads the trailer from `last_bytes`, the file's final min(file_size, 12) bytes, for a file of `file_size` bytes
// whose signature the caller has recognised. Checks, in order: the file holds the signature and the trailer; the
// plain size; the block size; the count against the plain and block sizes; the table inside the file.
Lz41TrailerRead read_lz41_trailer(std::uint64_t file_size, std::span<const std::uint8_t> last_bytes);

// The trailer with its table: block i is the file's bytes [offsets[i], offsets[i + 1]).
struct Lz41Layout {
    Lz41Trailer trailer;
    std::vector<std::uint32_t> offsets;
};

struct Lz41LayoutRead {
    Lz41Layout layout;
    std::optional<Lz41Fault> fault;
};

// Reads the table, the file's trailer.table_size bytes from trailer.table_offset: offset[0] at 4 or later, the
// offsets strictly increasing, the last one at or before where the table begins.
Lz41LayoutRead read_lz41_table(const Lz41Trailer& trailer, std::span<const std::uint8_t> table);

// Both steps over a whole container in memory.
Lz41LayoutRead read_lz41_layout(std::span<const std::uint8_t> file);

// Block i's place in the file and its plain length (block_size, or less for the last block); i < block_count.
struct Lz41Block {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t plain_size;
};
Lz41Block lz41_block(const Lz41Layout& layout, std::uint32_t i);

// Decodes block i, given its compressed bytes (lz41_block's range of the file), into the front of `plain`, which
// holds at least lz41_block(layout, i).plain_size bytes. The fault "block <i> does not decode to <len> bytes".
std::optional<Lz41Fault> decode_lz41_block(const Lz41Layout& layout, std::uint32_t i,
                                           std::span<const std::uint8_t> block, std::span<std::uint8_t> plain);

// The whole plain model of a container in memory, every check in order.
struct Lz41Decoded {
    std::vector<std::uint8_t> plain;
    std::optional<Lz41Fault> fault;
};
Lz41Decoded decode_lz41(std::span<const std::uint8_t> file);

// ---- writing ----

// A container being written: plain bytes go in by pieces of any size, each full block is compressed and handed on
// at once, so it holds one block of plain bytes, one compressed and the table; or blocks compressed elsewhere go in
// whole, and it holds the table alone. The first block begins at 4.
struct Lz41Encoder {
    std::uint32_t block_size = 0;
    OutputDrain sink{};                    // where the container goes, in file order: only its `write` is used
    std::vector<std::uint8_t> pending;     // plain bytes of the block being filled
    std::vector<std::uint8_t> compressed;  // one block's compressed bytes
    std::vector<std::uint32_t> offsets;    // where each block handed on begins, then where the last one ends
    std::uint64_t plain_size = 0;
    std::optional<Lz41Fault> fault;  // once set, nothing more is handed on; what was is to be discarded
};

// Starts a container of blocks of `block_size` bytes (17 to 16,777,216) and hands on its signature.
Lz41Encoder start_lz41(std::uint32_t block_size, OutputDrain sink);

// Adds plain bytes; false once the encoder has a fault (a block size out of range, or plain bytes passing
// 2,147,483,647, or a container that would).
bool add_lz41_plain(Lz41Encoder& encoder, std::span<const std::uint8_t> plain);

// Hands on a block compressed elsewhere in high-compression mode from `plain_size` plain bytes (the block size, or
// fewer for the last block), as add_lz41_plain hands on the blocks it compresses; false once the encoder has a fault.
// Blocks go in whole and in order, and neither way of adding plain bytes is mixed with the other.
bool add_lz41_block(Lz41Encoder& encoder, std::span<const std::uint8_t> compressed, std::uint32_t plain_size);

struct Lz41Written {
    std::uint64_t size = 0;  // bytes handed on
    std::optional<Lz41Fault> fault;
};

// Compresses the last block and hands on the table and the trailer. An empty plain model is refused.
Lz41Written finish_lz41(Lz41Encoder& encoder);

// A whole plain image in one call.
Lz41Written encode_lz41(std::span<const std::uint8_t> plain, std::uint32_t block_size, OutputDrain sink);

}  // namespace bf
