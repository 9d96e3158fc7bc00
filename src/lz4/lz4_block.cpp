#include "lz4/lz4_block.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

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

// Stretches a match back over the pending literals that its source repeats too.
Match stretch_back(const Byte* plain, Match m, std::size_t anchor) {
    while (m.start > anchor && m.source > 0 && plain[m.start - 1] == plain[m.source - 1]) {
        --m.start;
        --m.source;
    }
    return m;
}

// Stretches a match of 4 bytes at `at` from `source`: back over pending literals, forward up to `end_limit`.
Match stretch(const Byte* plain, std::size_t at, std::size_t source, std::size_t anchor, std::size_t end_limit) {
    const std::size_t end =
        at + min_match + common_length(plain + at + min_match, plain + source + min_match, plain + end_limit);
    return stretch_back(plain, Match{at, source, end}, anchor);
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

// ---- high-compression encoder ----

constexpr unsigned chain_depth = 48;  // earlier positions tried for each position searched
// A walk that has not found a longer match in 32 tries ends: most walks that went the whole depth found their longest
// in the first two, and ending them saves a tenth of the steps for a few bytes in ten thousand.
constexpr unsigned chain_patience = 32;
// The search a byte on from a match only pays when it beats that match: a few candidates find nearly all it gains,
// and this search made a third of the chain steps at the full depth.
constexpr unsigned next_byte_depth = 8;
// After 2^7 searches in a row find nothing the search steps 2 bytes, then 3, then 4 at most: a match of 7 bytes or
// more is still found.
constexpr unsigned hc_miss_shift = 7;
constexpr unsigned hc_most_step = 4;
constexpr std::size_t window_positions = 65536;  // the reach of a distance, as a power of two

// Hash chains over the block, in tables kept from one block to the next: for each hash of 4 bytes the latest
// position with it, and for each position the distance back to the one before with the same hash: the earlier
// positions with the same 4 bytes are walked from the latest back, among those of other bytes with the same hash.
struct Chains {
    std::vector<std::uint32_t>& head;  // position + window_positions; 0 for none, out of reach from every position
    std::vector<std::uint16_t>& back;  // by position modulo its size; 0 when none lies within reach
    int hash_bits = 0;
    std::size_t inserted = 0;  // positions below this are in the chains
};

// Tables in proportion to the block, up to 2^17 heads (fewer other bytes in each chain than with 2^16, for a
// tenth fewer steps) and one distance for each position within reach, emptied of the block before.
Chains chains_for(std::size_t plain_size, Lz4HcTables& tables) {
    Chains c{tables.head, tables.back};
    c.hash_bits = std::clamp(static_cast<int>(std::bit_width(plain_size)), 8, 17);
    c.head.assign(std::size_t{1} << c.hash_bits, 0);
    c.back.assign(std::bit_ceil(std::min(plain_size, window_positions)), 0);
    return c;
}

// Puts every position before `end` in the chains; each must have 4 bytes after it.
void insert_before(Chains& c, const Byte* plain, std::size_t end) {
    const std::size_t mask = c.back.size() - 1;
    const int shift = 32 - c.hash_bits;
    std::uint32_t* const heads = c.head.data();
    std::uint16_t* const back = c.back.data();
    for (std::size_t at = c.inserted; at < end; ++at) {
        std::uint32_t& head = heads[(load_u32(plain + at) * 2654435761u) >> shift];
        const std::size_t distance = at + window_positions - head;
        back[at & mask] = static_cast<std::uint16_t>(distance <= max_distance ? distance : 0);
        head = static_cast<std::uint32_t>(at + window_positions);
    }
    c.inserted = std::max(c.inserted, end);
}

struct Found {
    std::size_t source = 0, length = 0;  // length 0: nothing longer was found
};

// The place inside a match of `length` bytes from `source` whose 4 bytes were last seen farthest back: a longer
// match from elsewhere holds them at the same place, so its chain reaches the candidates left in fewer steps.
std::size_t sparsest_place(const Chains& c, std::size_t source, std::size_t length, std::size_t at) {
    const std::size_t mask = c.back.size() - 1;
    const std::size_t last = std::min(length - min_match, at - 1 - source);  // places inside the chains
    std::size_t place = 0, farthest = 0;
    for (std::size_t k = 0; k <= last; ++k) {
        const std::size_t step = c.back[(source + k) & mask];
        if (step == 0) return k;  // nothing within reach holds them: no longer match is left
        if (step > farthest) {
            farthest = step;
            place = k;
        }
    }
    return place;
}

// The longest match at `at`, longer than `longer_than` bytes and ending by `end_limit`, among `depth` earlier
// positions within reach that share its hash, the latest first, or until `chain_patience` of them in a row find no
// longer one. `at` must be in the chains: its own distance back leads to the first candidate, without hashing it
// again. Once a match is found, the walk goes on along the chain of its sparsest place.
Found longest_match(const Chains& c, const Byte* plain, std::size_t at, std::size_t end_limit, std::size_t longer_than,
                    unsigned depth) {
    Found best{0, longer_than};
    const std::size_t mask = c.back.size() - 1;
    const std::size_t first = c.back[at & mask];
    if (first == 0 || at + longer_than >= end_limit) return {};
    std::uint32_t end_four = load_u32(plain + at + best.length - 3);
    std::size_t place = 0, link = at - first;  // the candidate is link - place
    for (unsigned tries = depth, idle = 0; tries > 0 && idle < chain_patience && at - (link - place) <= max_distance;
         --tries, ++idle) {
        const std::size_t source = link - place;
        // A source that cannot beat the best mostly differs in the 4 bytes up to the best's end, which one load
        // tells at once; the best is 3 bytes or more, so a longer match is 4 or more.
        if (load_u32(plain + source + best.length - 3) == end_four) {
            const std::size_t length = common_length(plain + at, plain + source, plain + end_limit);
            if (length > best.length) {
                best = Found{source, length};
                idle = 0;
                if (at + length == end_limit) break;
                end_four = load_u32(plain + at + length - 3);
                place = sparsest_place(c, source, length, at);
                link = source + place;
            }
        }
        const std::size_t step = c.back[link & mask];
        if (step == 0 || link - step < place) break;
        link -= step;
    }
    return best.length > longer_than ? best : Found{};
}

// Whether the walk from `at` would find a match at all: among the first `chain_patience` earlier positions within reach
// that share its hash, one holds its 4 bytes. `at` must be in the chains. Where most positions match nothing, this
// loop alone runs for them, and the full search only where it finds one.
bool has_alike(const Chains& c, const Byte* plain, std::size_t at) {
    const std::size_t mask = c.back.size() - 1;
    std::size_t step = c.back[at & mask];
    if (step == 0) return false;
    const std::uint32_t four = load_u32(plain + at);
    std::size_t link = at - step;
    for (unsigned tries = chain_patience;; link -= step) {
        if (load_u32(plain + link) == four) return true;
        step = c.back[link & mask];
        if (step == 0 || --tries == 0 || at - (link - step) > max_distance) return false;
    }
}

struct HcBlock {
    const Byte* plain;
    std::size_t last_start, end_limit;  // where the last match may start, where every match ends by
    Chains chains;
};

// The longest match at `at` longer than `longer_than` bytes, stretched back over the pending literals from `anchor`;
// empty when there is none, among `depth` candidates. `at` goes in the chains first, which links it to the first.
Match match_at(HcBlock& b, std::size_t at, std::size_t longer_than, std::size_t anchor, unsigned depth = chain_depth) {
    insert_before(b.chains, b.plain, at + 1);
    const Found found = longest_match(b.chains, b.plain, at, b.end_limit, longer_than, depth);
    if (found.length == 0) return Match{at, 0, at};
    return stretch_back(b.plain, Match{at, found.source, at + found.length}, anchor);
}

// The step on from a position whose search found nothing.
std::size_t miss_step(unsigned& misses) { return std::min(1 + (misses++ >> hc_miss_shift), hc_most_step); }

// The first position from `at` on whose search finds a match, the positions before it stepped over as searches that
// find nothing step; past the last start when none is left.
std::size_t next_alike(HcBlock& b, std::size_t at, unsigned& misses) {
    for (;; at += miss_step(misses)) {
        if (at > b.last_start) return at;
        insert_before(b.chains, b.plain, at + 1);
        if (has_alike(b.chains, b.plain, at)) return at;
    }
}

std::size_t length_of(const Match& m) { return m.end - m.start; }

Byte* put_match(Byte* out, const Byte* plain, const Match& m, std::size_t& anchor) {
    out = put_sequence(out, plain + anchor, m.start - anchor, m.start - m.source, length_of(m));
    anchor = m.end;
    return out;
}

// The same match begun at `at`, where a match stretched back from there would stand once what lies before `at` is
// written: found at `at`, it keeps 4 bytes or more.
Match from(Match m, std::size_t at) {
    if (m.start < at) {
        m.source += at - m.start;
        m.start = at;
    }
    return m;
}

// At each position the longest match is taken, unless the one a byte on is longer: then that one, the byte going
// with the literals. The match found where it ends, stretched back into it, takes over when longer: the first is cut
// where the second begins, or left to the literals when fewer than 4 of its bytes would remain; and so on. When it
// is not longer it is the match found at the next position, so every position after a match is searched once.
// Where nothing matches for long, fewer positions are searched, though every one goes in the chains.
Byte* encode_sequences_hc(std::span<const Byte> plain, Byte* out, std::size_t& anchor, Lz4HcTables& tables) {
    HcBlock b{plain.data(), plain.size() - last_match_margin, plain.size() - last_literals,
              chains_for(plain.size(), tables)};
    std::size_t at = 0;
    unsigned misses = 0;
    Match m{};
    bool searched = false;  // m is the match at `at`, found from where the last match ended
    while (at <= b.last_start) {
        if (!searched) {
            at = next_alike(b, at, misses);
            if (at > b.last_start) break;
            m = match_at(b, at, min_match - 1, anchor);
        }
        searched = false;
        if (length_of(m) == 0) {
            at += miss_step(misses);
            continue;
        }
        misses = 0;
        if (at < b.last_start) {
            const Match next = match_at(b, at + 1, m.end - at, anchor, next_byte_depth);
            if (length_of(next) > 0) m = next;
        }
        Match over{m.end, 0, m.end};  // none found where m ends
        while (m.end <= b.last_start) {
            over = match_at(b, m.end, min_match - 1, anchor);
            if (length_of(over) <= length_of(m)) break;
            if (over.start >= m.start + min_match) {
                m.end = over.start;
                out = put_match(out, b.plain, m, anchor);
            }
            m = over;
        }
        out = put_match(out, b.plain, m, anchor);
        at = m.end;
        m = from(over, at);
        searched = at <= b.last_start;
    }
    return out;
}

// `sequences(plain, out, anchor)` writes the sequences before the last literals, from `anchor` on.
template <class Sequences>
std::size_t encode_with(Sequences sequences, std::span<const Byte> plain, std::span<Byte> out) {
    if (plain.size() > lz4_max_plain_size || out.size() < lz4_block_bound(plain.size())) return 0;
    Byte* o = out.data();
    std::size_t anchor = 0;
    if (plain.size() > last_match_margin) o = sequences(plain, o, anchor);
    o = put_literals(o + 1, o, plain.data() + anchor, plain.size() - anchor);
    return static_cast<std::size_t>(o - out.data());
}

}  // namespace

std::size_t encode_lz4_block(std::span<const Byte> plain, std::span<Byte> out) {
    return encode_with(encode_sequences, plain, out);
}

std::size_t encode_lz4_block_hc(std::span<const Byte> plain, std::span<Byte> out) {
    Lz4HcTables tables;
    return encode_lz4_block_hc(plain, out, tables);
}

std::size_t encode_lz4_block_hc(std::span<const Byte> plain, std::span<Byte> out, Lz4HcTables& tables) {
    return encode_with([&tables](std::span<const Byte> p, Byte* o,
                                 std::size_t& anchor) { return encode_sequences_hc(p, o, anchor, tables); },
                       plain, out);
}

}  // namespace bf
