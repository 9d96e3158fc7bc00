/*
 * Checks the LZ41 container from both ends: what the encoder writes must decode to the same plain
 * bytes, and a damaged file must be refused with the expected message. Most damage cases start
 * from one shared container, `sound`, and alter a copy of it through the builder before its bytes
 * are laid out. Those bytes then go to the layout, trailer or full decoder, and the fault text is
 * compared word for word, so a reworded message fails here. The encoder tests run its start, add
 * and finish steps, or the single call, into a byte vector.
 */
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <tuple>

#include "lz4/lz41_container.hpp"
#include "pof/damage.hpp"
#include "support/lz4_builder.hpp"
#include "support/lz4_properties.hpp"

using bft::Bytes;
using bft::Lz41;

namespace {

Bytes plain_of(std::size_t n) {
    Bytes b(n);
    // The shift and the remainder bind tighter than the xor: for i = 100 this is 78 ^ 1 = 79. The
    // bytes depend on the index alone, so a test can rebuild the expected plain bytes instead of
    // keeping them.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * i) >> 7 ^ i % 11);
    return b;
}

// An empty result means that the container decoded without a fault.
std::string fault_of(const Bytes& file) {
    bf::Lz41Decoded decoded = bf::decode_lz41(file);
    return decoded.fault ? decoded.fault->what : "";
}

// 70,000 plain bytes in two blocks of 65,536: 65,536 and 4,464 plain bytes.
const Lz41 sound = bft::lz41_of(plain_of(70000), 65536);

// Takes the container by value, so the shared `sound` stays whole and calls can be nested to
// damage several blocks.
Lz41 with_block(Lz41 c, std::size_t i, Bytes block) {
    c.blocks[i] = std::move(block);
    return c;
}

Bytes truncated(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

}  // namespace

TEST(Lz41Container, RecognisesItsSignature) {
    EXPECT_TRUE(bf::has_lz41_signature(sound.image()));
    EXPECT_FALSE(bf::has_lz41_signature(Bytes{'L', 'Z', '4'}));
    // The fourth character counts too: five bytes are enough, but the '2' rules them out.
    EXPECT_FALSE(bf::has_lz41_signature(Bytes{'L', 'Z', '4', '2', 0}));
    EXPECT_EQ(bf::describe_damage({"", 0, "offsets out of order", bf::DamageScope::container}),
              "LZ41 container: offsets out of order");
}

TEST(Lz41Container, RoundTripsWithTheFirstBlockAtFourAndTheTrailerItWasGiven) {
    // The edges of both sizes: a block exactly full, one byte more (a second block of 1 byte), a
    // last block of 14 bytes (1000 = 58 * 17 + 14), and 17 and 16 MiB, the smallest and largest
    // block sizes accepted.
    const std::pair<std::size_t, std::uint32_t> cases[] = {
        {1, 65536}, {65536, 65536}, {65537, 65536}, {3 * 4096, 4096}, {1000, 17}, {13, 17}, {5000, 16 * 1024 * 1024}};
    for (auto [size, block_size] : cases) {
        SCOPED_TRACE(std::to_string(size) + " bytes in blocks of " + std::to_string(block_size));
        const Bytes plain = plain_of(size);
        const Bytes file = bft::encode_container(plain, block_size);
        bf::Lz41LayoutRead read = bf::read_lz41_layout(file);
        // Stops here on a fault, since front() below needs a table that is not empty.
        ASSERT_FALSE(read.fault) << read.fault->what;
        EXPECT_EQ(read.layout.offsets.front(), 4u);
        EXPECT_EQ(read.layout.trailer.block_size, block_size);
        // Division rounded up: 65537 bytes give (65537 + 65535) / 65536 = 2 blocks.
        EXPECT_EQ(read.layout.trailer.block_count, (size + block_size - 1) / block_size);
        bf::Lz41Decoded decoded = bf::decode_lz41(file);
        EXPECT_FALSE(decoded.fault);
        EXPECT_TRUE(decoded.plain == plain);
        EXPECT_EQ(bft::lz41_fault(file), "");
    }
}

TEST(Lz41Container, PiecesOfAnySizeMakeTheSameContainer) {
    const Bytes plain = plain_of(200000);
    const Bytes whole = bft::encode_container(plain, 65536);
    // Pieces smaller than a block, equal to one and larger, so blocks have to be filled across
    // calls and one call has to fill more than one. The last piece is cut to what is left.
    for (std::size_t piece : {1u, 7u, 4096u, 65536u, 70000u}) {
        Bytes out;
        bf::Lz41Encoder e = bf::start_lz41(65536, bf::drain_to<bft::collect>(out));
        for (std::size_t at = 0; at < plain.size(); at += piece)
            ASSERT_TRUE(bf::add_lz41_plain(e, std::span(plain).subspan(at, std::min(piece, plain.size() - at))));
        bf::Lz41Written written = bf::finish_lz41(e);
        EXPECT_FALSE(written.fault);
        EXPECT_EQ(written.size, out.size());
        EXPECT_TRUE(out == whole) << "pieces of " << piece;
    }
}

// Bytes before the first block and between the last block and the table are passed over.
TEST(Lz41Container, ReaderTakesTheBlocksFromTheTable) {
    for (const Bytes& file : {Lz41(sound).gap(9).image(), Lz41(sound).slack(1).image(), Lz41(sound).slack(300).image(),
                              Lz41(sound).gap(3).slack(5).image()}) {
        EXPECT_EQ(fault_of(file), "");
        EXPECT_TRUE(bf::decode_lz41(file).plain == plain_of(70000));
        EXPECT_EQ(bft::lz41_fault(file), "");
    }
}

// Each row's case breaks its own check and, where it can, the later ones too: the first broken check is named.
TEST(Lz41Container, DamageIsNamedByTheFirstCheckThatFails) {
    // As an LZ4 block this promises 7 literals in its first byte, but only 3 bytes follow.
    const Bytes garbage{0x70, 1, 2, 3};
    // Steps back over the 12-byte trailer and the table of three 4-byte offsets: two block starts
    // and the end of the last block.
    const auto table_at = static_cast<std::int32_t>(sound.image().size() - 12 - 12);
    const auto block_1_at = static_cast<std::int32_t>(4 + sound.blocks[0].size());
    // A count is right when it is the number of blocks plus one. The row with block size 16
    // therefore gives 70000 / 16 + 1 = 4376, leaving the block size as the only thing wrong, and
    // 1700000 bytes in blocks of 17 give 100001, which passes the count check but needs a table
    // larger than the file. Offsets {4, 100, 200} are in order and inside the file, so only
    // decoding finds them wrong.
    const std::pair<Bytes, std::string> rows[] = {
        {Bytes{'L', 'Z', '4', '1'}, "shorter than its trailer"},
        {truncated(Lz41().plain_size(1).block_size(17).image(), 15), "shorter than its trailer"},
        {Lz41(sound).plain_size(0).image(), "plain size 0 out of range"},
        {Lz41(sound).plain_size(-5).block_size(0).count(9).image(), "plain size -5 out of range"},
        {Lz41(sound).block_size(0).count(-1).image(), "block size 0 out of range"},
        {Lz41(sound).block_size(16777217).image(), "block size 16777217 out of range"},
        {Lz41(sound).block_size(16).count(4376).image(), "block size 16 out of range"},
        {Lz41(sound).block_size(1).count(70001).image(), "block size 1 out of range"},
        {Lz41(sound).block_size(-65536).image(), "block size -65536 out of range"},
        {Lz41(sound).count(2).image(), "2 offsets for 70000 bytes in blocks of 65536"},
        {Lz41(sound).count(-1).image(), "-1 offsets for 70000 bytes in blocks of 65536"},
        {Lz41(sound).count(100000).offsets({0}).image(), "100000 offsets for 70000 bytes in blocks of 65536"},
        {Lz41(sound).plain_size(1700000).block_size(17).count(100001).image(), "offset table outside the file"},
        {Lz41().plain_size(1).block_size(17).count(2).offsets({}).image(), "offset table outside the file"},
        {Lz41().plain_size(1).block_size(17).offsets({4, 4}).image(), "offsets out of order"},
        {Lz41(sound).offsets({3, 100, 200}).image(), "offsets out of order"},
        {Lz41(sound).offsets({-4, 100, 200}).image(), "offsets out of order"},
        {Lz41(sound).offsets({4, 4, 8}).image(), "offsets out of order"},
        {Lz41(sound).offsets({4, 300, 200}).image(), "offsets out of order"},
        {Lz41(sound).offsets({4, block_1_at, table_at + 1}).image(),
         "the last block ends at " + std::to_string(table_at + 1) + ", past the offset table at " +
             std::to_string(table_at)},
        {Lz41(sound).offsets({4, 100, 200}).image(), "block 0 does not decode to 65536 bytes"},
        {Lz41(sound).offsets({4, block_1_at, table_at - 1}).image(), "block 1 does not decode to 4464 bytes"},
        {with_block(sound, 0, garbage).image(), "block 0 does not decode to 65536 bytes"},
        {with_block(with_block(sound, 1, garbage), 0, garbage).image(), "block 0 does not decode to 65536 bytes"},
        {with_block(sound, 1, garbage).image(), "block 1 does not decode to 4464 bytes"},
        {with_block(sound, 1, sound.blocks[0]).image(), "block 1 does not decode to 4464 bytes"},
    };
    for (const auto& [file, what] : rows) {
        EXPECT_EQ(fault_of(file), what);
        // Empty although the file is damaged: this checks that the properties hold on bad input,
        // not that the container is sound.
        EXPECT_EQ(bft::lz41_fault(file), "") << what;
    }
}

// The count is judged from the trailer and the file's size alone, before the table is read.
TEST(Lz41Container, TrailerIsJudgedFromTheLastTwelveBytes) {
    const Bytes file = Lz41(sound).count(3000).image();
    bf::Lz41TrailerRead read = bf::read_lz41_trailer(file.size(), std::span(file).last(12));
    ASSERT_TRUE(read.fault);
    EXPECT_EQ(read.fault->what, "3000 offsets for 70000 bytes in blocks of 65536");

    const Bytes good = sound.image();
    read = bf::read_lz41_trailer(good.size(), std::span(good).last(12));
    ASSERT_FALSE(read.fault);
    EXPECT_EQ(read.trailer.table_offset, good.size() - 12 - 12);
    EXPECT_EQ(read.trailer.table_size, 12u);
}

TEST(Lz41Container, EncoderRefusesWhatNoContainerHolds) {
    const std::tuple<std::uint32_t, std::size_t, std::string> cases[] = {
        {0, 10, "block size 0 out of range"},
        {16, 10, "block size 16 out of range"},
        {16777217, 10, "block size 16777217 out of range"},
        {65536, 0, "plain size 0 out of range"},
    };
    for (const auto& [block_size, size, what] : cases) {
        Bytes out;
        bf::Lz41Written written = bf::encode_lz41(plain_of(size), block_size, bf::drain_to<bft::collect>(out));
        ASSERT_TRUE(written.fault) << what;
        EXPECT_EQ(written.fault->what, what);
        // The reported size has to match what reached the drain even when the encoder refuses.
        EXPECT_EQ(written.size, out.size());
    }
}

// 2^31 plain bytes, mapped but never touched: refused before any is read.
TEST(Lz41Container, EncoderRefusesPlainBytesPastTheLimitBeforeReadingThem) {
    // One more than the largest plain size, 2,147,483,647.
    const std::size_t size = std::size_t{1} << 31;
#if defined(_WIN32)
    void* mapped = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);  // reserved, never committed...
    ASSERT_NE(mapped, nullptr);
    ASSERT_NE(VirtualAlloc(mapped, 4096, MEM_COMMIT, PAGE_READONLY), nullptr);  // ...but for the byte read first
#else
    // Private anonymous memory gets pages only when touched, and MAP_NORESERVE asks for no swap to
    // be set aside for the 2 GiB.
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
#endif
    const std::span<const std::uint8_t> huge(static_cast<const std::uint8_t*>(mapped), size);
    Bytes out;
    bf::Lz41Encoder e = bf::start_lz41(65536, bf::drain_to<bft::collect>(out));
    EXPECT_TRUE(bf::add_lz41_plain(e, huge.first(1)));
    // The remaining 2,147,483,647 bytes would fit the limit by themselves. Only together with the
    // byte already added do they pass it, so the check has to be on the running total.
    EXPECT_FALSE(bf::add_lz41_plain(e, huge.subspan(1)));
    bf::Lz41Written written = bf::finish_lz41(e);
    ASSERT_TRUE(written.fault);
    EXPECT_EQ(written.fault->what, "plain size passes 2,147,483,647 bytes");
    // The signature has gone out, but the one accepted byte has not: it was still waiting for its
    // block to fill.
    EXPECT_TRUE(out == (Bytes{'L', 'Z', '4', '1'}));
#if defined(_WIN32)
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, including the committed
    // page.
    VirtualFree(mapped, 0, MEM_RELEASE);
#else
    munmap(mapped, size);
#endif
}
