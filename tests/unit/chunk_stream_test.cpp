/*
 * Checks how a model's bytes are framed: the rounding of sizes, the readers of chunk and BSP block
 * headers, and the cursor that steps from chunk to chunk.
 */
#include <gtest/gtest.h>

#include "builders/pof_builder.hpp"
#include "pof/chunk_cursor.hpp"
#include "pof/submodel.hpp"

using namespace bf;
using bft::Payload;

TEST(PaddedSize, RoundsUpToMultiplesOfFour) {
    // The last pair needs 64 bits: in 32, rounding 0xFFFFFFFF up would wrap to 0.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {95, 96}, {0xFFFFFFFF, 0x100000000}};
    for (auto [n, padded] : cases) EXPECT_EQ(padded_size(n), padded) << n;
}

TEST(HeaderReaders, ReadIdAndSizeWithoutMovingAnything) {
    auto bytes = Payload().text(std::string_view("TX\0R", 4)).u32(0x01020304).u32(7).bytes;
    // Filled with x, so that the check of all five bytes shows the reader itself writes the
    // closing zero.
    char id[5] = {'x', 'x', 'x', 'x', 'x'};
    std::uint32_t size = 0;
    read_typechar_and_size(bytes.data(), id, &size);
    EXPECT_EQ(std::string(id, 5), std::string("TX\0R\0", 5));
    EXPECT_EQ(std::string_view(id), "TX");  // an ID with a zero byte compares only up to it
    EXPECT_EQ(size, 0x01020304u);

    auto block = read_bsp_block(bytes, 4);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->type, 0x01020304u);
    EXPECT_EQ(block->size, 7u);
    EXPECT_FALSE(read_bsp_block(bytes, 5).has_value());  // 7 bytes left: no room for the header
}

TEST(ChunkCursor, FramesThePayloadOnlyWhenItLiesInsideTheImage) {
    // File header and chunk header take 8 bytes each, so the first payload lies at 16 to 21 and
    // the next chunk follows unpadded. Its header ends at 29 with 8 bytes left, one short of the
    // declared 9.
    auto image =
        bft::Model(2117).chunk("TXTR", Payload().zeros(5)).chunk_declared("ABCD", 9, Payload().zeros(8)).image();
    std::span<const std::uint8_t> whole = image;
    ChunkCursor cursor = chunk_cursor(memory_source(whole), alignment_tail);
    Chunk first;
    ASSERT_EQ(next_chunk(cursor, first), Step::chunk);
    EXPECT_TRUE(first.fits);
    EXPECT_EQ(first.id(), "TXTR");
    EXPECT_EQ(hold_payload(cursor, first).size(), 5u);
    // The same address, not just equal bytes: a memory source lends its payload uncopied.
    EXPECT_EQ(hold_payload(cursor, first).data(), image.data() + 16);

    Chunk second;
    ASSERT_EQ(next_chunk(cursor, second), Step::chunk);
    EXPECT_EQ(second.offset, 21u);
    EXPECT_FALSE(second.fits);
    EXPECT_EQ(next_chunk(cursor, second), Step::end);  // a chunk that does not fit ends the walk
    EXPECT_EQ(describe_damage(chunk_past_end_damage(second)),
              "ABCD chunk at offset 21: its payload of 9 bytes runs past the end of the file");
}
