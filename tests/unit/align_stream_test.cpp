// The streamed pass must hand on exactly the bytes of the whole pass, in order, in pieces that end between
// chunks or inside a chunk copied in pieces, and print the same lines; a refused model is refused with the same
// damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/align_pof.hpp"
#include "pof/le.hpp"
#include "support/pass_runner.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;

namespace {

struct Collected {
    Bytes bytes;
    std::vector<std::size_t> piece_ends;
};

void collect(Collected& c, std::span<const std::uint8_t> piece) {
    c.bytes.insert(c.bytes.end(), piece.begin(), piece.end());
    c.piece_ends.push_back(c.bytes.size());
}

struct Streamed {
    Collected out;
    std::string text;
    bf::StreamedResult result;
};

Streamed align_streamed(const Bytes& image) {
    Streamed s;
    bf::TextSink sink;
    s.result = bft::align_image_streamed(image, sink, bf::drain_to<collect>(s.out));
    s.text = sink.text;
    return s;
}

// Where the chunks of a well-framed image start, and where the last one ends (a short tail may follow).
std::vector<std::size_t> chunk_starts(const Bytes& image) {
    std::vector<std::size_t> starts;
    std::size_t at = 8;
    for (; at + 8 <= image.size(); at += 8 + bf::load_u32(image.data() + at + 4)) starts.push_back(at);
    starts.push_back(at);
    return starts;
}

// `count` chunks of `size` payload bytes each, of an ID that gets basic alignment.
Model with_chunks(Model model, std::size_t count, std::size_t size) {
    for (std::size_t i = 0; i < count; ++i) model.chunk("HDR2", Payload().fill(size, static_cast<std::uint8_t>(i + 1)));
    return model;
}

}  // namespace

TEST(StreamedPass, HandsOnTheBytesAndLinesOfTheWholePass) {
    struct Case {
        const char* name;
        Bytes image;
        bool several_pieces;
    };
    const Case cases[] = {
        {"header only", Model(2117).image(), false},
        {"small", Model(2116).chunk("PINF", Payload().text("abc")).chunk("SLC2", Payload().zeros(6)).image(), false},
        {"many unaligned chunks", with_chunks(Model(2117), 40, 300001).chunk("PINF", Payload().text("x")).image(),
         true},
        {"one chunk past the threshold, copied in pieces", with_chunks(Model(2118), 1, 3 << 20).image(), true},
        {"large with a short tail", with_chunks(Model(2118), 9, 500002).raw(Payload().zeros(5)).image(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto whole = bft::align(c.image);
        auto streamed = align_streamed(c.image);
        ASSERT_FALSE(streamed.result.damage.has_value());
        EXPECT_EQ(streamed.out.bytes, whole.bytes);
        EXPECT_EQ(streamed.text, whole.text);
        EXPECT_EQ(streamed.result.size, whole.bytes.size());
        EXPECT_EQ(streamed.out.piece_ends.size() > 1, c.several_pieces);
        // Every large chunk here gets basic alignment, which is copied in pieces: a piece that ends inside one
        // ends where a whole piece of its payload was copied.
        auto starts = chunk_starts(whole.bytes);
        for (std::size_t end : streamed.out.piece_ends) {
            if (end == whole.bytes.size()) continue;
            auto next = std::upper_bound(starts.begin(), starts.end(), end);
            bool between = std::find(starts.begin(), starts.end(), end) != starts.end();
            bool inside_copy = next != starts.begin() && (end - *std::prev(next) - 8) % bf::payload_piece_size == 0;
            EXPECT_TRUE(between || inside_copy) << "a piece ends at " << end;
        }
    }
}

TEST(StreamedPass, DamageAfterPiecesWereHandedOnIsTheWholePassDamage) {
    auto image = with_chunks(Model(2117), 6, 400000).chunk_declared("TXTR", 1000, Payload().zeros(10)).image();
    auto whole = bft::align(image);
    auto streamed = align_streamed(image);
    ASSERT_TRUE(whole.damage.has_value());
    ASSERT_TRUE(streamed.result.damage.has_value());
    EXPECT_EQ(bf::describe_damage(*streamed.result.damage), bf::describe_damage(*whole.damage));
    EXPECT_EQ(streamed.text, whole.text);
    EXPECT_FALSE(streamed.out.piece_ends.empty());  // the caller has to discard what it was handed
}

TEST(StreamedPass, TooShortImageIsRefusedBeforeAnythingIsHandedOn) {
    auto streamed = align_streamed(Bytes{'P', 'S', 'P'});
    ASSERT_TRUE(streamed.result.damage.has_value());
    EXPECT_EQ(streamed.result.damage->chunk, "FILE");
    EXPECT_TRUE(streamed.out.bytes.empty());
    EXPECT_EQ(streamed.text, "");
}
