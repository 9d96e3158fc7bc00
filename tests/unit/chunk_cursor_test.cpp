// The chunk cursor both passes walk with: its tail rule, payloads pulled in pieces, a source failing part-way.
#include <gtest/gtest.h>

#include <vector>

#include "builders/pof_builder.hpp"
#include "pof/chunk_cursor.hpp"
#include "pof/submodel.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;

namespace {

// The IDs the cursor frames, then the step it ends with.
struct Walked {
    std::vector<std::string> ids;
    bf::Step last;
    std::uint64_t tail;  // bytes left at the last step
};

Walked walk(const Bytes& image, std::uint64_t tail_limit) {
    std::span<const std::uint8_t> whole = image;
    bf::ChunkCursor cursor = bf::chunk_cursor(bf::memory_source(whole), tail_limit);
    Walked w{};
    bf::Chunk chunk;
    for (w.last = bf::next_chunk(cursor, chunk); w.last == bf::Step::chunk; w.last = bf::next_chunk(cursor, chunk))
        w.ids.emplace_back(chunk.id());
    w.tail = bf::bytes_left(cursor);
    return w;
}

Bytes with_tail(Bytes image, std::size_t n) {
    image.insert(image.end(), n, 0);
    return image;
}

// A source over an image that fails every fetch reaching past `good` bytes.
struct Failing {
    std::span<const std::uint8_t> image;
    std::uint64_t good;
};

std::span<const std::uint8_t> fetch_failing(const Failing& f, std::uint64_t offset, std::size_t size) {
    if (offset + size > f.good) return f.image.subspan(static_cast<std::size_t>(offset), 0);
    return f.image.subspan(static_cast<std::size_t>(offset), size);
}

}  // namespace

TEST(ChunkCursor, TailRuleIsTheCursorsParameter) {
    Bytes one = Model(2118).chunk("HDR2", Payload().zeros(4)).image();
    struct Case {
        const char* name;
        Bytes image;
        std::uint64_t tail_limit;
        std::size_t chunks;
        bf::Step last;
        std::uint64_t tail;
    };
    const Case cases[] = {
        {"no tail", one, bf::alignment_tail, 1, bf::Step::end, 0},
        {"7 bytes are the alignment's tail", with_tail(one, 7), bf::alignment_tail, 1, bf::Step::tail, 7},
        {"8 bytes are a chunk to the alignment", with_tail(one, 8), bf::alignment_tail, 2, bf::Step::end, 0},
        {"8 bytes are the inspection's tail", with_tail(one, 8), bf::inspection_tail, 1, bf::Step::tail, 8},
        {"9 bytes are a chunk and a tail to the inspection", with_tail(one, 9), bf::inspection_tail, 2, bf::Step::tail,
         1},
        {"header alone", Model(2118).image(), bf::inspection_tail, 0, bf::Step::end, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Walked w = walk(c.image, c.tail_limit);
        EXPECT_EQ(w.ids.size(), c.chunks);
        EXPECT_EQ(w.last, c.last);
        EXPECT_EQ(w.tail, c.tail);
    }
}

TEST(ChunkCursor, PullsAPayloadInPiecesOfItsPieceSize) {
    Bytes image = Model(2118).chunk("HDR2", Payload().fill(10, 7)).chunk("PINF", Payload().text("abc")).image();
    std::span<const std::uint8_t> whole = image;
    bf::ChunkCursor cursor = bf::chunk_cursor(bf::memory_source(whole), bf::alignment_tail);
    cursor.piece = 4;
    bf::Chunk chunk;
    ASSERT_EQ(bf::next_chunk(cursor, chunk), bf::Step::chunk);
    std::vector<std::size_t> sizes;
    Bytes pulled;
    EXPECT_TRUE(bf::pull_payload(cursor, chunk, 0, [&](std::span<const std::uint8_t> piece) {
        sizes.push_back(piece.size());
        pulled.insert(pulled.end(), piece.begin(), piece.end());
        return true;
    }));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 2}));
    EXPECT_EQ(pulled, Bytes(10, 7));
    std::size_t calls = 0;
    bf::pull_payload(cursor, chunk, 0, [&](std::span<const std::uint8_t>) { return ++calls < 2; });
    EXPECT_EQ(calls, 2u);                                       // a take that returns false ends the pull
    ASSERT_EQ(bf::next_chunk(cursor, chunk), bf::Step::chunk);  // the pull does not move the cursor
    EXPECT_EQ(chunk.id(), "PINF");
}

TEST(ChunkCursor, SourceFailingPartWayMakesTheCursorUnreadable) {
    Bytes image = Model(2118).chunk("HDR2", Payload().zeros(20)).chunk("TXTR", Payload().zeros(20)).image();
    Failing failing{image, 44};  // the first chunk whole, the second one's header, not its payload
    bf::ChunkCursor cursor = bf::chunk_cursor(bf::source_of<fetch_failing>(failing, image.size()), 7);
    bf::Chunk chunk;
    ASSERT_EQ(bf::next_chunk(cursor, chunk), bf::Step::chunk);
    EXPECT_EQ(bf::hold_payload(cursor, chunk).size(), 20u);
    ASSERT_EQ(bf::next_chunk(cursor, chunk), bf::Step::chunk);
    EXPECT_FALSE(cursor.unreadable);
    EXPECT_TRUE(bf::hold_payload(cursor, chunk).empty());
    EXPECT_TRUE(cursor.unreadable);
    EXPECT_EQ(bf::next_chunk(cursor, chunk), bf::Step::unreadable);
}

TEST(BspTopLevel, TheStepsTheAlignmentActsOnAreKeptAndAFlawEndsOrMarksTheWalk) {
    auto walk_of = [](const Payload& p) {
        std::vector<bf::TopBlock> blocks;
        bf::walk_bsp_top_level(p.bytes, 0, blocks);
        return blocks;
    };
    // A DEFPOINTS block of 21 bytes with vertex offset 20, a plain block, a SORTNORM block, an end word and a
    // block of size 3: the plain block and the end word are copied as they lie, and not kept.
    auto blocks = walk_of(
        Payload().u32(1).u32(21).zeros(8).i32(20).zeros(1).u32(3).u32(8).u32(4).u32(56).zeros(48).u32(0).u32(5).u32(3));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].flaw, bf::BlockFlaw::none);
    EXPECT_EQ(blocks[0].vertex_offset, 20);
    EXPECT_EQ(blocks[1].at, 29u);
    EXPECT_EQ(blocks[1].type, bf::bsp_sortnorm);
    EXPECT_EQ(blocks[2].at, 89u);
    EXPECT_EQ(blocks[2].flaw, bf::BlockFlaw::size_below_header);

    // An unaligned DEFPOINTS block whose vertex offset lies outside is flawed, and the walk goes on.
    blocks = walk_of(Payload().u32(1).u32(21).zeros(8).i32(30).zeros(1).u32(2).u32(100));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].flaw, bf::BlockFlaw::vertex_offset_outside);
    EXPECT_EQ(blocks[1].flaw, bf::BlockFlaw::past_end);

    // Behind an end word, two zero bytes are the payload's padding; any other two bytes are a header cut short.
    EXPECT_TRUE(walk_of(Payload().u32(0).zeros(2)).empty());
    blocks = walk_of(Payload().u32(0).u8(0).u8(1));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].at, 4u);
    EXPECT_EQ(blocks[0].flaw, bf::BlockFlaw::header_cut);
}
