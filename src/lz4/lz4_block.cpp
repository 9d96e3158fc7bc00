#include "lz4/lz4_block.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "pof/le.hpp"

namespace bf {

namespace {

constexpr std::size_t min_match = 4;
constexpr std::size_t last_literals = 5;       // the last 5 plain bytes are always literals
constexpr std::size_t last_match_margin = 12;  // the last match starts 12 or more bytes before the end
constexpr std::size_t max_distance = 65535;
constexpr unsigned length_code_more = 15;  // a length code of 15: length bytes follow

using Byte = std::uint8_t;

std::size_t load_u16(const Byte* p) { return static_cast<std::size_t>(p[0] | p[1] << 8); }

// ---- decoder ----

// Adds the length bytes that follow a length code of 15 to `length`: false when the block ends first or the
// length passes `limit` (checked at every byte, so the sum cannot wrap).
bool add_length_bytes(const Byte*& in, const Byte* in_end, std::size_t limit, std::size_t& length) {
    for (;;) {
        if (in == in_end) return false;
        Byte more = *in++;
        length += more;
        if (length > limit) return false;
        if (more != 255) return true;
    }
}

// Copies `n` bytes 16 at a time, so up to 15 bytes past `n` are read and written: only where both sides have that
// room, and where the source lies 16 or more bytes behind the destination (or apart from it).
void copy_wide(Byte* to, const Byte* from, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16) std::memcpy(to + i, from + i, 16);
}

void copy_by_8(Byte* to, const Byte* from, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) std::memcpy(to + i, from + i, 8);
}

// A match whose source overlaps what it writes repeats a pattern of `distance` bytes: each copy doubles what can
// be copied in one piece, and nothing is written past the match.
void copy_repeating(Byte* to, std::size_t distance, std::size_t n) {
    const Byte* from = to - distance;
    while (n > 0) {
        std::size_t piece = std::min(n, static_cast<std::size_t>(to - from));
        std::memcpy(to, from, piece);
        to += piece;
        n -= piece;
    }
}

// A pattern of fewer than 8 bytes, with room to spare: written byte by byte up to a whole number of patterns of 8
// or more bytes, which the rest then repeats 8 bytes at a time.
void copy_short_pattern(Byte* out, std::size_t distance, std::size_t length) {
    const std::size_t period = distance * ((8 + distance - 1) / distance);
    const Byte* from = out - distance;
    for (std::size_t i = 0; i < period; ++i) out[i] = from[i];
    if (length > period) copy_by_8(out + period, out, length - period);
}

// `room` is what the output holds from `out` on; the wide copies write up to 15 bytes past the match.
void copy_match(Byte* out, std::size_t distance, std::size_t length, std::size_t room) {
    if (length + 15 > room) {
        copy_repeating(out, distance, length);
    } else if (distance >= 16) {
        copy_wide(out, out - distance, length);
    } else if (distance >= 8) {
        copy_by_8(out, out - distance, length);
    } else {
        copy_short_pattern(out, distance, length);
    }
}

}  // namespace

bool decode_lz4_block(std::span<const Byte> block, std::span<Byte> plain) {
    const Byte* in = block.data();
    const Byte* const in_end = in + block.size();
    Byte* const out_begin = plain.data();
    Byte* out = out_begin;
    Byte* const out_end = out + plain.size();
    for (;;) {
        if (in == in_end) return false;
        const unsigned token = *in++;

        std::size_t literals = token >> 4;
        const auto in_room = static_cast<std::size_t>(in_end - in);
        const auto out_room = static_cast<std::size_t>(out_end - out);
        if (literals == length_code_more && !add_length_bytes(in, in_end, std::min(in_room, out_room), literals))
            return false;
        if (literals > static_cast<std::size_t>(in_end - in) || literals > out_room) return false;
        if (literals + 15 <= static_cast<std::size_t>(in_end - in) && literals + 15 <= out_room)
            copy_wide(out, in, literals);
        else if (literals > 0)  // an empty plain span may have no address
            std::memcpy(out, in, literals);
        in += literals;
        out += literals;

        if (in == in_end) return out == out_end;  // the last sequence: literals only, up to the plain end
        if (static_cast<std::size_t>(out_end - out) < last_match_margin || in_end - in < 2) return false;
        const std::size_t distance = load_u16(in);
        in += 2;
        if (distance == 0 || distance > static_cast<std::size_t>(out - out_begin)) return false;
        const std::size_t match_room = static_cast<std::size_t>(out_end - out) - last_literals;
        std::size_t length = token & 15u;
        if (length == length_code_more && !add_length_bytes(in, in_end, match_room, length)) return false;
        length += min_match;
        if (length > match_room) return false;
        copy_match(out, distance, length, static_cast<std::size_t>(out_end - out));
        out += length;
    }
}

namespace {

// ---- encoder ----

constexpr int hash_bits = 13;
constexpr unsigned miss_shift = 6;  // after 2^6 misses in a row the search steps 2 bytes, then 3, ...

std::uint32_t hash_of(std::uint32_t four_bytes) { return (four_bytes * 2654435761u) >> (32 - hash_bits); }

// How many bytes from `a` on equal those from `b`, stopping at `a_end`; `b` lies before `a`.
std::size_t common_length(const Byte* a, const Byte* b, const Byte* a_end) {
    const Byte* const start = a;
    while (a_end - a >= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (std::uint64_t diff = x ^ y) {
            int bits = std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
            return static_cast<std::size_t>(a - start) + static_cast<std::size_t>(bits / 8);
        }
        a += 8;
        b += 8;
    }
    while (a < a_end && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<std::size_t>(a - start);
}

// Writes a length of 15 or more past its code: 255s, then the rest.
Byte* put_length_bytes(Byte* out, std::size_t rest) {
    for (; rest >= 255; rest -= 255) *out++ = 255;
    *out++ = static_cast<Byte>(rest);
    return out;
}

unsigned length_code(std::size_t length) {
    return length >= length_code_more ? length_code_more : static_cast<unsigned>(length);
}

Byte* put_literals(Byte* out, Byte* token, const Byte* literals, std::size_t count) {
    *token = static_cast<Byte>(length_code(count) << 4);
    if (count >= length_code_more) out = put_length_bytes(out, count - length_code_more);
    if (count > 0) std::memcpy(out, literals, count);  // an empty plain span may have no address
    return out + count;
}

// One sequence: its literals, then a match of `length` bytes `distance` back. A sequence never takes more bytes
// than the plain bytes it stands for plus one per 255 literals, so lz4_block_bound leaves room for every block.
Byte* put_sequence(Byte* out, const Byte* literals, std::size_t count, std::size_t distance, std::size_t length) {
    Byte* token = out;
    out = put_literals(out + 1, token, literals, count);
    *out++ = static_cast<Byte>(distance & 0xFF);
    *out++ = static_cast<Byte>(distance >> 8);
    std::size_t extra = length - min_match;
    *token = static_cast<Byte>(*token | length_code(extra));
    if (extra >= length_code_more) out = put_length_bytes(out, extra - length_code_more);
    return out;
}

struct Match {
    std::size_t start, source, end;  // positions in the plain run
};

// Stretches a match of 4 bytes at `at` from `source`: back over pending literals, forward up to `end_limit`.
Match stretch(const Byte* plain, std::size_t at, std::size_t source, std::size_t anchor, std::size_t end_limit) {
    Match m{at, source, at + min_match};
    m.end += common_length(plain + m.end, plain + source + min_match, plain + end_limit);
    while (m.start > anchor && m.source > 0 && plain[m.start - 1] == plain[m.source - 1]) {
        --m.start;
        --m.source;
    }
    return m;
}

Byte* encode_sequences(std::span<const Byte> plain, Byte* out, std::size_t& anchor) {
    const Byte* const p = plain.data();
    const std::size_t last_start = plain.size() - last_match_margin;  // the last position a match may start at
    const std::size_t end_limit = plain.size() - last_literals;
    std::array<std::uint32_t, std::size_t{1} << hash_bits> table{};  // positions; a stale one fails its check
    std::size_t at = 0;
    unsigned misses = 0;
    while (at <= last_start) {
        const std::uint32_t four = load_u32(p + at);
        std::uint32_t& slot = table[hash_of(four)];
        const std::size_t source = slot;
        slot = static_cast<std::uint32_t>(at);
        if (source < at && at - source <= max_distance && load_u32(p + source) == four) {
            Match m = stretch(p, at, source, anchor, end_limit);
            out = put_sequence(out, p + anchor, m.start - anchor, m.start - m.source, m.end - m.start);
            anchor = m.end;
            table[hash_of(load_u32(p + m.end - 2))] = static_cast<std::uint32_t>(m.end - 2);
            at = m.end;
            misses = 0;
        } else {
            at += 1 + (misses++ >> miss_shift);
        }
    }
    return out;
}

}  // namespace

std::size_t encode_lz4_block(std::span<const Byte> plain, std::span<Byte> out) {
    if (plain.size() > lz4_max_plain_size || out.size() < lz4_block_bound(plain.size())) return 0;
    Byte* o = out.data();
    std::size_t anchor = 0;
    if (plain.size() > last_match_margin) o = encode_sequences(plain, o, anchor);
    o = put_literals(o + 1, o, plain.data() + anchor, plain.size() - anchor);
    return static_cast<std::size_t>(o - out.data());
}

}  // namespace bf
