// The LZ4 block format: one run of plain bytes compressed on its own, read back with its plain length known from
// outside. No frame, no checksum, no dictionary.
//
// A block is a series of sequences: a token (literal length in the high 4 bits, match length - 4 in the low 4,
// 15 meaning more length bytes follow, each added, ending at the first below 255), the literals, then, but for
// the last sequence, a 2-byte little-endian distance back into the output (1 to 65535) and the match's extra
// length bytes. The last 5 plain bytes are literals and the last match starts 12 or more bytes before the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bf {

// The most bytes the encoder writes for `plain_size` plain bytes (all literals with their length bytes, and room).
constexpr std::size_t lz4_block_bound(std::size_t plain_size) { return plain_size + plain_size / 255 + 16; }

// The largest plain run the encoder takes: its positions are kept in 32 bits.
inline constexpr std::size_t lz4_max_plain_size = 0x7E000000;

// Compresses `plain` into the front of `out` and returns the bytes written, or 0 when `out` holds fewer than
// lz4_block_bound(plain.size()) bytes or `plain` is longer than lz4_max_plain_size. A greedy matcher over a hash
// table of 4-byte sequences, its result a function of `plain` alone. The spans must not overlap.
std::size_t encode_lz4_block(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out);

// The same in high-compression mode: hash chains over the block find the longest match within reach at a position,
// taken unless the next position has a longer one, and a longer match found where it ends takes over the bytes
// it stretches back over. About six times slower than encode_lz4_block and 15% smaller on models; its
// result too is a function of `plain` alone. The LZ41 container writes its blocks in this mode.
std::size_t encode_lz4_block_hc(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out);

// The hash chains the high-compression encoder works in, kept from one block to the next so that a worker encoding
// many blocks makes them once (some 640 KiB for a block of 64 KiB or more) rather than faulting them in afresh.
struct Lz4HcTables {
    std::vector<std::uint32_t> head;
    std::vector<std::uint16_t> back;
};

// The same in the tables given; the result does not depend on what they held.
std::size_t encode_lz4_block_hc(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out, Lz4HcTables& tables);

// Either mode.
using Lz4BlockEncoder = std::size_t (*)(std::span<const std::uint8_t> plain, std::span<std::uint8_t> out);

// Decodes `block` into `plain`: true when the block is exactly a series of sequences that keeps the format's end
// rules and fills `plain` to its last byte. Nothing outside the two spans is read or written, whatever the
// block holds; on failure `plain` holds what was decoded so far. The spans must not overlap.
bool decode_lz4_block(std::span<const std::uint8_t> block, std::span<std::uint8_t> plain);

}  // namespace bf
