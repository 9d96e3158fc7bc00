/*
 * Writes LZ4 blocks and LZ41 containers byte by byte, and reads blocks back to judge them.
 * Lz4Block puts a token before each literal run and match then completes that token, so a literals
 * call must precede each match, even an empty one. lz4_sequences splits a block into sequences,
 * and lz4_rule_fault replays their lengths against a plain size. Lz41 collects blocks and field
 * overrides, which image lays out in one go.
 */
#include "support/lz4_builder.hpp"

#include <algorithm>

#include "lz4/lz41_container.hpp"
#include "lz4/lz4_block.hpp"

namespace bft {

namespace {

// Writes 255s and a closing byte below 255: a rest of 300 gives 255, 45, and a rest of 255 gives
// 255, 0. The closing 0 is needed, as read_length goes on after a 255.
void put_length(Bytes& out, std::size_t rest) {
    for (; rest >= 255; rest -= 255) out.push_back(255);
    out.push_back(static_cast<std::uint8_t>(rest));
}

std::uint8_t code_of(std::size_t length) { return static_cast<std::uint8_t>(std::min<std::size_t>(length, 15)); }

// Reads a length code's extra bytes; false when the block ends first.
bool read_length(const Bytes& block, std::size_t& at, std::size_t& length) {
    for (;;) {
        if (at >= block.size()) return false;
        std::uint8_t more = block[at++];
        length += more;
        if (more != 255) return true;
    }
}

}  // namespace

Lz4Block& Lz4Block::literals(const Bytes& plain) {
    // Kept because match later fills the low four bits of this token.
    token_at = bytes.size();
    bytes.push_back(static_cast<std::uint8_t>(code_of(plain.size()) << 4));
    if (plain.size() >= 15) put_length(bytes, plain.size() - 15);
    bytes.insert(bytes.end(), plain.begin(), plain.end());
    return *this;
}

Lz4Block& Lz4Block::literals(std::string_view text) { return literals(Bytes(text.begin(), text.end())); }

Lz4Block& Lz4Block::match(std::uint16_t distance, std::size_t length) {
    // The format stores the length less 4, and a smaller length would wrap in the subtraction. A
    // match of 20 puts 15 in the token and 20 - 4 - 15 = 1 in one extra byte.
    bytes[token_at] = static_cast<std::uint8_t>(bytes[token_at] | code_of(length - 4));
    bytes.push_back(static_cast<std::uint8_t>(distance & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(distance >> 8));
    if (length - 4 >= 15) put_length(bytes, length - 4 - 15);
    return *this;
}

Lz4Block& Lz4Block::last(std::string_view text) { return literals(text); }

Lz4Block& Lz4Block::raw(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

std::optional<std::vector<Lz4Sequence>> lz4_sequences(const Bytes& block) {
    std::vector<Lz4Sequence> sequences;
    std::size_t at = 0;
    while (at < block.size()) {
        Lz4Sequence s;
        const std::uint8_t token = block[at++];
        s.literals = token >> 4;
        if (s.literals == 15 && !read_length(block, at, s.literals)) return std::nullopt;
        // Compared with the bytes left, so that no sum of position and length can overflow.
        if (s.literals > block.size() - at) return std::nullopt;
        s.literals_at = at;
        at += s.literals;
        // A block that ends right behind its literals closes with a sequence whose distance and
        // length stay 0. One that ends behind a match has no such sequence, which lz4_rule_fault
        // reports.
        if (at < block.size()) {
            if (block.size() - at < 2) return std::nullopt;
            s.distance = static_cast<std::size_t>(block[at] | block[at + 1] << 8);
            at += 2;
            s.length = token & 15u;
            if (s.length == 15 && !read_length(block, at, s.length)) return std::nullopt;
            s.length += 4;
        }
        sequences.push_back(s);
    }
    if (sequences.empty()) return std::nullopt;
    return sequences;
}

std::string lz4_rule_fault(const Bytes& block, std::size_t plain_size) {
    auto sequences = lz4_sequences(block);
    if (!sequences) return "the block is not a series of sequences";
    std::size_t out = 0;
    for (std::size_t i = 0; i < sequences->size(); ++i) {
        const Lz4Sequence& s = (*sequences)[i];
        out += s.literals;
        const bool is_last = i + 1 == sequences->size();
        // A match is at least 4 long, so length 0 can only mean that no match followed. It must
        // hold for the last sequence and for no other.
        if (is_last != (s.length == 0)) return "sequence " + std::to_string(i) + " ends the block out of turn";
        if (is_last) break;
        if (s.distance == 0 || s.distance > out) return "sequence " + std::to_string(i) + " reaches before the start";
        // `out` is where the match starts. With 70 plain bytes it may start at 58 at the latest,
        // and end at 65 at the latest.
        if (out + 12 > plain_size) return "a match starts at " + std::to_string(out) + ", within 12 bytes of the end";
        out += s.length;
        if (out + 5 > plain_size) return "a match ends at " + std::to_string(out) + ", within 5 bytes of the end";
    }
    if (out != plain_size) return "the sequences make " + std::to_string(out) + " bytes";
    return "";
}

Lz41& Lz41::block(const Bytes& compressed) {
    blocks.push_back(compressed);
    return *this;
}
Lz41& Lz41::gap(std::size_t bytes) {
    gap_bytes = bytes;
    return *this;
}
Lz41& Lz41::slack(std::size_t bytes) {
    slack_bytes = bytes;
    return *this;
}
Lz41& Lz41::offsets(std::vector<std::int32_t> values) {
    table = std::move(values);
    return *this;
}
Lz41& Lz41::count(std::int32_t value) {
    count_field = value;
    return *this;
}
Lz41& Lz41::plain_size(std::int32_t value) {
    plain_field = value;
    return *this;
}
Lz41& Lz41::block_size(std::int32_t value) {
    block_field = value;
    return *this;
}

Bytes Lz41::image() const {
    Payload file;
    file.text("LZ41").zeros(gap_bytes);
    // There is one offset more than there are blocks, as each block ends where the next begins.
    // Blocks of 10 and 20 bytes without a gap give 4, 14, 34.
    std::vector<std::int32_t> offsets{static_cast<std::int32_t>(file.size())};
    for (const Bytes& b : blocks) {
        file.append(b);
        offsets.push_back(static_cast<std::int32_t>(file.size()));
    }
    file.fill(slack_bytes, 0xEE);
    if (table) offsets = *table;
    for (std::int32_t offset : offsets) file.i32(offset);
    // The count defaults to the number of offsets, not of blocks, so it follows a table set by
    // hand as well.
    file.i32(count_field.value_or(static_cast<std::int32_t>(offsets.size()))).i32(plain_field).i32(block_field);
    return file.bytes;
}

Lz41 lz41_of(const Bytes& plain, std::uint32_t block_size) {
    Lz41 container;
    Bytes compressed(bf::lz4_block_bound(block_size));
    // 3000 bytes in blocks of 1024 give pieces of 1024, 1024 and 952, and empty input gives no
    // block. `block_size` must not be 0, or the loop would not advance.
    for (std::size_t at = 0; at < plain.size(); at += block_size) {
        std::span<const std::uint8_t> piece(plain.data() + at, std::min<std::size_t>(block_size, plain.size() - at));
        // Back to the full bound, because the round before shrank the buffer to its block's size.
        compressed.resize(bf::lz4_block_bound(block_size));
        compressed.resize(bf::encode_lz4_block_hc(piece, compressed));
        container.block(compressed);
    }
    return container.plain_size(static_cast<std::int32_t>(plain.size()))
        .block_size(static_cast<std::int32_t>(block_size));
}

Bytes encode_container(const Bytes& plain, std::uint32_t block_size) {
    Bytes out;
    bf::encode_lz41(plain, block_size, bf::drain_to<collect>(out));
    return out;
}

}  // namespace bft
