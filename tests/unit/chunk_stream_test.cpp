#include <gtest/gtest.h>

#include "pof/chunk_stream.hpp"
#include "support/pof_builder.hpp"

using namespace bf;
using bft::Payload;

TEST(PaddedSize, RoundsUpToMultiplesOfFour) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {95, 96}, {0xFFFFFFFF, 0x100000000}};
    for (auto [n, padded] : cases) EXPECT_EQ(padded_size(n), padded) << n;
}

TEST(HeaderReaders, ReadIdAndSizeWithoutMovingAnything) {
    auto bytes = Payload().text(std::string_view("TX\0R", 4)).u32(0x01020304).u32(7).bytes;
    char id[5] = {'x', 'x', 'x', 'x', 'x'};
    std::uint32_t size = 0;
    read_typechar_and_size(bytes.data(), id, &size);
    EXPECT_EQ(std::string(id, 5), std::string("TX\0R\0", 5));
    EXPECT_EQ(std::string_view(id), "TX");  // an ID with a zero byte compares only up to it
    EXPECT_EQ(size, 0x01020304u);

    std::uint32_t type = 0;
    read_typeint_and_size(bytes.data() + 4, &type, &size);
    EXPECT_EQ(type, 0x01020304u);
    EXPECT_EQ(size, 7u);
}

TEST(ReadChunk, FramesThePayloadOnlyWhenItLiesInsideTheImage) {
    auto image =
        bft::Model(2117).chunk("TXTR", Payload().zeros(5)).chunk_declared("ABCD", 9, Payload().zeros(8)).image();
    Chunk first = read_chunk(image, 8);
    EXPECT_TRUE(first.fits);
    EXPECT_EQ(first.id(), "TXTR");
    EXPECT_EQ(first.payload.size(), 5u);
    EXPECT_EQ(first.payload.data(), image.data() + 16);

    Chunk second = read_chunk(image, 21);
    EXPECT_FALSE(second.fits);
    EXPECT_TRUE(second.payload.empty());
    EXPECT_EQ(describe_damage(chunk_past_end_damage(second)),
              "ABCD chunk at offset 21: its payload of 9 bytes runs past the end of the file");
}
