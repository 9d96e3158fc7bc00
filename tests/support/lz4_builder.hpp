// Builds LZ4 blocks and LZ41 containers for tests, readably, and walks blocks independently of the decoder:
//   Lz4Block().literals("abcd").match(4, 20).last("twelve bytes").bytes
//   Lz41().block(b0).block(b1).plain_size(70000).block_size(65536).image()
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builders/pof_builder.hpp"

namespace bft {

// A raw block, sequence by sequence; lengths of 15 or more get their extra length bytes.
struct Lz4Block {
    // The literals of the next sequence (its token is written here).
    Lz4Block& literals(std::string_view text);
    Lz4Block& literals(const Bytes& plain);
    // The current sequence's match: its distance and full length (4 or more).
    Lz4Block& match(std::uint16_t distance, std::size_t length);
    // The last sequence: literals only.
    Lz4Block& last(std::string_view text);
    Lz4Block& raw(const Bytes& more);

    Bytes bytes;
    std::size_t token_at = 0;
};

// A block's sequences as the format reads them, without any of the decoder's code.
struct Lz4Sequence {
    std::size_t literals = 0;
    std::size_t literals_at = 0;  // where they lie in the block
    std::size_t distance = 0;     // 0 for the last sequence
    std::size_t length = 0;       // the match's full length; 0 for the last sequence
};
// The sequences of a well-framed block (every length and offset inside it), or nothing.
std::optional<std::vector<Lz4Sequence>> lz4_sequences(const Bytes& block);

// "" when the sequences of a block for `plain_size` bytes keep the format's rules: distances from 1 back to the
// start of the output, the last 5 bytes literals, the last match starting 12 or more bytes before the end, and the
// lengths adding up to `plain_size`; otherwise what breaks.
std::string lz4_rule_fault(const Bytes& block, std::size_t plain_size);

// An LZ41 container: the blocks as given, after `gap` bytes past the signature and before `slack` bytes; the
// table and the trailer's fields follow unless set.
struct Lz41 {
    Lz41& block(const Bytes& compressed);
    Lz41& gap(std::size_t bytes);
    Lz41& slack(std::size_t bytes);
    Lz41& offsets(std::vector<std::int32_t> values);
    Lz41& count(std::int32_t value);
    Lz41& plain_size(std::int32_t value);
    Lz41& block_size(std::int32_t value);
    Bytes image() const;

    std::vector<Bytes> blocks;
    std::size_t gap_bytes = 0;
    std::size_t slack_bytes = 0;
    std::optional<std::vector<std::int32_t>> table;
    std::optional<std::int32_t> count_field;
    std::int32_t plain_field = 0, block_field = 0;
};

// `plain` cut into blocks of `block_size` and compressed as the container compresses them, with the trailer to match.
Lz41 lz41_of(const Bytes& plain, std::uint32_t block_size);

// The container the tool's encoder writes.
Bytes encode_container(const Bytes& plain, std::uint32_t block_size);

}  // namespace bft
