#include <gtest/gtest.h>

#include <array>
#include <random>

#include "lz4/lz4_block.hpp"
#include "support/lz4_builder.hpp"
#include "support/lz4_properties.hpp"

using bft::Bytes;
using bft::Lz4Block;

namespace {

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& byte : b) byte = static_cast<std::uint8_t>(rng());
    return b;
}

Bytes repeated(std::string_view pattern, std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    return b;
}

// Random bytes with copies of earlier stretches at every distance, long and short.
Bytes with_far_and_near_copies(std::size_t n) {
    Bytes b = random_bytes(n, 9);
    std::mt19937 rng(10);
    for (std::size_t at = 70000; at + 300 < n; at += 500) {
        std::size_t distance = 1 + rng() % 66000, length = 4 + rng() % 290;
        for (std::size_t i = 0; i < length; ++i) b[at + i] = b[at + i - distance];
    }
    return b;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

const std::pair<const char*, bf::Lz4BlockEncoder> modes[] = {{"fast", bf::encode_lz4_block},
                                                             {"hc", bf::encode_lz4_block_hc}};

std::vector<bft::Lz4Sequence> sequences_of(bf::Lz4BlockEncoder encode, const Bytes& plain) {
    Bytes block(bf::lz4_block_bound(plain.size()));
    block.resize(encode(plain, block));
    auto sequences = bft::lz4_sequences(block);
    return sequences ? *sequences : std::vector<bft::Lz4Sequence>{};
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST(Lz4Block, RoundTripsKeepTheFormatsRules) {
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"one byte", {9}},
        {"twelve bytes, all alike", Bytes(12, 0)},
        {"thirteen bytes, all alike", Bytes(13, 0)},
        {"sixteen bytes, all alike", Bytes(16, 0)},
        {"a long run", Bytes(300000, 0xEE)},
        {"a run of a 3-byte pattern", repeated("abc", 5000)},
        {"a run of a 7-byte pattern", repeated("abcdefg", 5000)},
        {"a run of a 12-byte pattern", repeated("abcdefghijkl", 5000)},
        {"incompressible", random_bytes(100000, 1)},
        {"copies near and far", with_far_and_near_copies(400000)},
        {"literals of every length code", random_bytes(15 + 255 + 255, 2)},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(bft::lz4_round_trip_fault(plain), "") << name;
}

TEST(Lz4Block, EncoderFindsMatchesAndStopsThemShortOfTheEnd) {
    for (const auto& [mode, encode] : modes) {
        auto sequences = sequences_of(encode, repeated("abcd", 64));
        ASSERT_EQ(sequences.size(), 2u) << mode;
        EXPECT_EQ(sequences[0].literals, 4u) << mode;
        EXPECT_EQ(sequences[0].distance, 4u) << mode;
        EXPECT_EQ(sequences[0].length, 64u - 4 - 5) << mode;  // ends 5 bytes before the end
        EXPECT_EQ(sequences[1].literals, 5u) << mode;
    }
}

TEST(Lz4Block, EncoderRefusesAnOutputBelowTheBound) {
    for (const auto& [mode, encode] : modes) {
        Bytes plain = random_bytes(1000, 3), out(bf::lz4_block_bound(plain.size()) - 1);
        EXPECT_EQ(encode(plain, out), 0u) << mode;
        out.push_back(0);
        EXPECT_EQ(encode(plain, out), 1000u + 1 + 4) << mode;  // literals, their token and 4 length bytes
    }
}

// How the high-compression mode parses a few planted copies: the sequences from `first` on, as literals, distance
// and length.
struct HcParse {
    const char* what;
    Bytes plain;
    std::size_t count, first;
    std::vector<std::array<std::size_t, 3>> expected;
};

TEST(Lz4Block, HighCompressionParsesPlantedCopies) {
    const HcParse cases[] = {
        // "abcd" has one earlier copy, "bcdefghijklmnop" another: a byte of literal (with the "a") buys the longer
        // match.
        {"a longer match one byte on",
         joined({random_bytes(20, 4), text("abcd"), random_bytes(20, 5), text("bcdefghijklmnop"), random_bytes(20, 6),
                 text("abcdefghijklmnop"), random_bytes(20, 7)}),
         2,
         0,
         {{80, 36, 15}}},
        // "PQRSTUVW" has an earlier copy and "TUVWxyz0123456789" another (whose "TUVW" is a match of its own): the
        // second, found where the first match ends, stretches back over "TUV" and cuts the first to "PQRS".
        {"a match cut where a longer one begins",
         joined({random_bytes(20, 8), text("PQRSTUVW"), random_bytes(20, 9), text("TUVWxyz0123456789"),
                 random_bytes(20, 10), text("PQRSTUVWxyz0123456789"), random_bytes(20, 11)}),
         4,
         1,
         {{33, 65, 4}, {0, 41, 17}}},
        // "ABCDEFGHIJKLMNOP" has an earlier copy and "MNOPqrst" another: the match found where the first ends
        // stretches back over "MNOP" but is shorter, so the first stays whole and "qrst" follows it with no literals
        // between. (The "MNOP" of "MNOPqrst" repeats the first: that is sequence 0.)
        {"a match followed by the shorter one found where it ends",
         joined({random_bytes(20, 12), text("ABCDEFGHIJKLMNOP"), random_bytes(20, 13), text("MNOPqrst"),
                 random_bytes(20, 14), text("ABCDEFGHIJKLMNOPqrst"), random_bytes(20, 15)}),
         4,
         1,
         {{24, 64, 16}, {0, 40, 4}}},
    };
    for (const HcParse& c : cases) {
        const auto hc = sequences_of(bf::encode_lz4_block_hc, c.plain);
        ASSERT_EQ(hc.size(), c.count) << c.what;
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            const bft::Lz4Sequence& got = hc[c.first + k];
            EXPECT_EQ(got.literals, c.expected[k][0]) << c.what << ", sequence " << c.first + k;
            EXPECT_EQ(got.distance, c.expected[k][1]) << c.what << ", sequence " << c.first + k;
            EXPECT_EQ(got.length, c.expected[k][2]) << c.what << ", sequence " << c.first + k;
        }
    }
}

// After thousands of bytes with nothing to match, fewer positions are searched, but a copy of 7 bytes is found
// wherever it falls among them.
TEST(Lz4Block, HighCompressionFindsAShortCopyAfterALongStretchOfNone) {
    for (std::size_t length : {7u, 8u, 30u}) {
        for (std::size_t shift = 0; shift < 4; ++shift) {
            Bytes plain = random_bytes(20000 + shift + length + 20, 13);
            const auto at = static_cast<std::ptrdiff_t>(20000 + shift);
            std::copy_n(plain.begin() + 100, length, plain.begin() + at);
            const auto hc = sequences_of(bf::encode_lz4_block_hc, plain);
            const bool found = std::any_of(hc.begin(), hc.end(), [&](const bft::Lz4Sequence& q) {
                return q.distance == 19900 + shift && q.length >= length;
            });
            EXPECT_TRUE(found) << length << " bytes at " << at;
        }
    }
}

// A copy 65,535 bytes back is within an offset's reach, one 65,536 back is not.
TEST(Lz4Block, HighCompressionReachesBackExactlyAsFarAsAnOffsetGoes) {
    for (std::size_t distance : {65535u, 65536u}) {
        Bytes plain = random_bytes(distance + 100, 12);
        std::copy_n(plain.begin(), 80, plain.begin() + static_cast<std::ptrdiff_t>(distance));
        const auto hc = sequences_of(bf::encode_lz4_block_hc, plain);
        const bool found = hc.size() == 2 && hc[0].distance == 65535 && hc[0].length == 80;
        EXPECT_EQ(found, distance == 65535) << distance;
    }
}

// Tables kept from blocks before, larger or smaller, with copies or none, give each block as fresh tables do.
TEST(Lz4Block, HighCompressionInKeptTablesGivesEachBlockAsFreshTablesDo) {
    const Bytes blocks[] = {with_far_and_near_copies(200000), repeated("abcabd", 3000), random_bytes(70000, 3),
                            with_far_and_near_copies(90000), text("tiny one, tiny one, tiny one")};
    bf::Lz4HcTables kept;
    for (const Bytes& plain : blocks) {
        Bytes fresh(bf::lz4_block_bound(plain.size())), again(fresh.size());
        fresh.resize(bf::encode_lz4_block_hc(plain, fresh));
        again.resize(bf::encode_lz4_block_hc(plain, again, kept));
        EXPECT_TRUE(again == fresh) << plain.size() << " bytes";
    }
}

// Matches at every distance from 1 to 40, short and long, far from the end or as close as the rules allow, so
// every copy the decoder has is used; the result is the byte-by-byte expansion.
TEST(Lz4Block, DecodesMatchesAtEveryDistanceAsTheirSequencesSay) {
    for (std::uint16_t distance = 1; distance <= 40; ++distance) {
        for (std::size_t length : {4u, 15u, 19u, 20u, 100u, 600u}) {
            for (std::string_view tail :
                 {"12345", "123456789012", "a tail of sixty-four bytes, far from any copy...................."}) {
                Lz4Block block = Lz4Block().literals(random_bytes(distance, distance)).match(distance, length);
                if (tail.size() < 12) block.literals("").match(1, 7);  // the last match 12 bytes before the end
                block.last(tail);
                const Bytes expected = bft::expand_lz4_sequences(block.bytes);
                Bytes out(expected.size());
                EXPECT_TRUE(bf::decode_lz4_block(block.bytes, out) && out == expected)
                    << "distance " << distance << ", length " << length << ", tail " << tail.size();
            }
        }
    }
}

struct DecodeCase {
    const char* name;
    Bytes block;
    std::size_t plain_size;
    bool sound;
};

// Each broken block beside a sound one a byte or a length away.
TEST(Lz4Block, DecoderAcceptsExactlyTheBlocksThatKeepTheRules) {
    const DecodeCase cases[] = {
        {"literals only", Lz4Block().last("hello").bytes, 5, true},
        {"empty plain", Lz4Block().last("").bytes, 0, true},
        {"an empty block", {}, 0, false},
        {"plain longer than the block makes", Lz4Block().last("hello").bytes, 6, false},
        {"plain shorter than the block makes", Lz4Block().last("hello").bytes, 4, false},
        {"literals past the block", Lz4Block().raw({0x60}).raw(text("hello")).bytes, 6, false},
        {"long literals", Lz4Block().last(std::string(270, 'q')).bytes, 270, true},
        {"length bytes past the block", Lz4Block().raw({0xF0, 255}).bytes, 270, false},
        {"a match", Lz4Block().literals("abcd").match(4, 8).last("twelve bytes").bytes, 24, true},
        {"half an offset", Lz4Block().literals("abcd").raw({4}).bytes, 24, false},
        {"offset 0", Lz4Block().literals("abcd").match(0, 8).last("twelve bytes").bytes, 24, false},
        {"offset before the start", Lz4Block().literals("abcd").match(5, 8).last("twelve bytes").bytes, 24, false},
        {"match length bytes past the block", Lz4Block().raw({0x4F}).raw(text("abcd")).raw({4, 0, 255}).bytes, 400,
         false},
        {"a match 12 bytes from the end", Lz4Block().literals("abcd").match(4, 4).last("eightbyt").bytes, 16, true},
        {"a match 11 bytes from the end", Lz4Block().literals("abcd").match(4, 4).last("sevenby").bytes, 15, false},
        {"a match ending 5 bytes from the end", Lz4Block().literals("abcd").match(4, 11).last("fiveb").bytes, 20, true},
        {"a match ending 4 bytes from the end", Lz4Block().literals("abcd").match(4, 12).last("four").bytes, 20, false},
        {"a match past the plain end", Lz4Block().literals("abcd").match(4, 40).last("fiveb").bytes, 20, false},
        {"a match with no sequence after it", Lz4Block().literals("abcd").match(4, 8).bytes, 24, false},
    };
    for (const DecodeCase& c : cases) {
        Bytes out(c.plain_size);
        EXPECT_EQ(bf::decode_lz4_block(c.block, out), c.sound) << c.name;
        // The plain length in the first 3 bytes, then the block. (Built by index: GCC 12 at -O2 takes an insert
        // behind a 3-byte vector for an overrun.)
        Bytes input(3 + c.block.size());
        input[0] = static_cast<std::uint8_t>(c.plain_size);
        input[1] = static_cast<std::uint8_t>(c.plain_size >> 8);
        std::copy(c.block.begin(), c.block.end(), input.begin() + 3);
        EXPECT_EQ(bft::lz4_decoder_fault(input), "") << c.name;
    }
}

// Wide copies near the end of the plain span must stop at it: the guards of a larger buffer stay whole.
TEST(Lz4Block, DecoderWritesNothingPastThePlainSpan) {
    for (std::size_t n : {13u, 16u, 17u, 31u, 32u, 33u, 64u, 100u}) {
        Bytes plain = repeated("xyzzy-", n);
        EXPECT_EQ(bft::lz4_round_trip_fault(plain), "") << n;
        EXPECT_EQ(bft::lz4_round_trip_fault(random_bytes(n, static_cast<std::uint32_t>(n))), "") << n;
    }
}

TEST(Lz4Properties, HoldForTheFuzzSeeds) {
    for (const auto& seed : bft::seed_lz4_inputs()) {
        EXPECT_EQ(bft::lz4_round_trip_fault(seed.image), "") << seed.name;
        EXPECT_EQ(bft::lz4_decoder_fault(seed.image), "") << seed.name;
        EXPECT_EQ(bft::lz41_fault(seed.image), "") << seed.name;
    }
}
