// The plain model of a container read through views, block by block, and the pass's output written back into one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "builders/model_generator.hpp"
#include "lz4/lz41_drain.hpp"
#include "lz4/lz41_source.hpp"
#include "model/align_pof.hpp"
#include "support/lz4_builder.hpp"
#include "support/pass_runner.hpp"

using bft::Bytes;
using bft::Lz41;

namespace {

constexpr std::uint32_t block_size = 4096;

// A model of about 200 KB: some fifty blocks of 4096 bytes, the last one shorter.
const Bytes& model() {
    static const Bytes plain = bfbench::generate_model({200 * 1024, 8, 5});
    return plain;
}

// A container's bytes as a source that notes where each view and each read into the caller's memory began, and
// fails those from `failing`.
struct Counted {
    Bytes image;
    std::vector<std::uint64_t> views, reads;
    std::optional<std::uint64_t> failing;
};

std::span<const std::uint8_t> view_counted(Counted& c, std::uint64_t offset, std::size_t size) {
    c.views.push_back(offset);
    if (offset == c.failing || offset > c.image.size() || size > c.image.size() - offset) return {};
    return std::span<const std::uint8_t>(c.image).subspan(static_cast<std::size_t>(offset), size);
}

bf::SystemFailure why_counted(Counted&) { return bf::SystemError{EIO, "the disk gave up"}; }

bool read_counted(Counted& c, std::uint64_t offset, std::span<std::uint8_t> into) {
    c.reads.push_back(offset);
    if (offset == c.failing || offset > c.image.size() || into.size() > c.image.size() - offset) return false;
    std::copy_n(c.image.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
}

// A container opened over a counted source, its blocks decoded ahead by `workers` threads (1: none). It stays where
// it is built: the sources point into it.
struct Opened {
    explicit Opened(Bytes file, std::optional<std::uint64_t> failing = std::nullopt, unsigned workers = 1,
                    bool reads_into = false) {
        counted.image = std::move(file);
        counted.failing = failing;
        reader.workers = workers;
        const std::uint64_t size = counted.image.size();
        result = bf::open_lz41(reads_into ? bf::source_of<view_counted, why_counted, read_counted>(counted, size)
                                          : bf::source_of<view_counted, why_counted>(counted, size),
                               reader);
    }
    Opened(const Opened&) = delete;

    Bytes view(std::uint64_t offset, std::size_t size) {
        auto bytes = bf::fetch(result.plain, offset, size);
        return Bytes(bytes.begin(), bytes.end());
    }
    // How often each block was read from the container, that is decoded.
    std::vector<std::size_t> decodes() const {
        std::vector<std::size_t> counts;
        for (std::size_t i = 0; i + 1 < reader.layout.offsets.size(); ++i)
            counts.push_back(static_cast<std::size_t>(
                std::count(counted.views.begin(), counted.views.end(), reader.layout.offsets[i])));
        return counts;
    }
    std::string fault() const { return reader.fault ? reader.fault->what : ""; }

    Counted counted;
    bf::Lz41Reader reader;
    bf::Lz41Opened result;
};

Bytes part(const Bytes& b, std::uint64_t offset, std::size_t size) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
                 b.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Without workers decoding ahead, and with them.
constexpr unsigned worker_counts[] = {1, 4};

Bytes damaged(std::vector<std::size_t> blocks) {
    Lz41 c = bft::lz41_of(model(), block_size);
    for (std::size_t i : blocks) c.blocks[i] = Bytes{0x70, 1, 2, 3};
    return c.image();
}

}  // namespace

TEST(Lz41Source, ViewsOfEveryShapeGiveThePlainBytes) {
    const Bytes& plain = model();
    const std::uint64_t p = plain.size(), b = block_size;
    ASSERT_GT(p, 40 * b);
    for (unsigned workers : worker_counts) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        Opened c(bft::encode_container(plain, block_size), std::nullopt, workers);
        ASSERT_FALSE(c.result.fault || c.result.unreadable);
        EXPECT_EQ(c.result.plain.size, p);
        const std::pair<std::uint64_t, std::uint64_t> views[] = {
            {10, 100}, {b, b}, {b - 3, 8}, {b / 2, 5 * b}, {p - 8, 8}, {p - 1, 1}, {0, p}, {3 * b - 1, 2}, {0, 1}};
        for (auto [offset, size] : views) {
            SCOPED_TRACE(std::to_string(size) + " bytes from " + std::to_string(offset));
            EXPECT_TRUE(c.view(offset, size) == part(plain, offset, size));
        }
        const std::pair<std::uint64_t, std::size_t> past_the_end[] = {{p - 4, 8}, {p, 1}, {p + 10, 1}};
        for (auto [offset, size] : past_the_end)
            EXPECT_LT(c.view(offset, size).size(), size) << size << " bytes from " << offset;
        EXPECT_TRUE(c.view(b - 3, 8) == part(plain, b - 3, 8));
        EXPECT_EQ(c.fault(), "");
    }
}

// Views anywhere, in any order, of any size: the kept blocks never stand for the wrong ones.
TEST(Lz41Source, ViewsInAnyOrderGiveThePlainBytes) {
    const Bytes& plain = model();
    for (unsigned workers : worker_counts) {
        Opened c(bft::encode_container(plain, block_size), std::nullopt, workers);
        std::uint64_t state = 12345;
        auto next = [&state](std::uint64_t below) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            return (state >> 33) % below;
        };
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t offset = next(plain.size());
            const auto size =
                static_cast<std::size_t>(1 + next(std::min<std::uint64_t>(3 * block_size, plain.size() - offset)));
            ASSERT_TRUE(c.view(offset, size) == part(plain, offset, size))
                << size << " bytes from " << offset << ", " << workers << " workers";
        }
    }
}

// Steps of every size; with `head`, each step views its first 8 bytes first, as the passes view a chunk's header
// before the chunk: a head across two blocks, or a step covering a block it begins in, reads no block again.
TEST(Lz41Source, WalkFromTheFrontDecodesEachBlockOnce) {
    const Bytes& plain = model();
    const std::size_t b = block_size;
    const std::pair<std::size_t, bool> walks[] = {{1, false},         {7, false},    {b, false},        {5000, false},
                                                  {3 * b + 5, false}, {2 * b, true}, {2 * b - 4, true}, {5000, true}};
    for (unsigned workers : worker_counts) {
        for (auto [step, head] : walks) {
            SCOPED_TRACE("steps of " + std::to_string(step) + (head ? " after their heads, " : ", ") +
                         std::to_string(workers) + " workers");
            Opened c(bft::encode_container(plain, block_size), std::nullopt, workers);
            for (std::uint64_t at = 0; at < plain.size(); at += step) {
                const std::size_t size = std::min<std::size_t>(step, plain.size() - at);
                const std::size_t header = std::min<std::size_t>(8, size);
                if (head) {
                    ASSERT_TRUE(c.view(at, header) == part(plain, at, header));
                }
                ASSERT_TRUE(c.view(at, size) == part(plain, at, size));
            }
            EXPECT_EQ(c.decodes(), std::vector<std::size_t>(c.reader.layout.trailer.block_count, 1));
        }
    }
}

// The pass looks at the chunk headers of a 2117 model before its own walk: two walks, each block decoded at most
// once in each.
TEST(Lz41Source, ThePassReadsThePlainModelDecodingEachBlockAtMostTwice) {
    const Bytes& plain = model();
    bf::TextSink whole_sink;
    bft::AlignResult whole = bft::align_image(plain, whole_sink);
    for (unsigned workers : worker_counts) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        Opened c(bft::encode_container(plain, block_size), std::nullopt, workers);
        bf::TextSink sink;
        Bytes out;
        bf::ByteWriter buffer;
        bf::StreamedResult result = bf::align_pof(c.result.plain, sink, bf::drain_to<bft::collect>(out), buffer);
        ASSERT_FALSE(result.damage || result.unreadable);
        EXPECT_TRUE(out == whole.aligned_pof);
        EXPECT_EQ(sink.text, whole_sink.text);
        const std::vector<std::size_t> decodes = c.decodes();
        EXPECT_LE(*std::max_element(decodes.begin(), decodes.end()), 2u);
    }
}

TEST(Lz41Source, BlockThatDoesNotDecodeFailsTheViewAndIsNamed) {
    const std::uint64_t b = block_size;
    const std::size_t last = (model().size() - 1) / b;
    const std::string last_length = std::to_string(model().size() - last * b);
    struct Case {
        std::vector<std::size_t> damaged;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> views;  // each fails
        std::string what;
    };
    const Case cases[] = {
        {{2}, {{2 * b + 5, 10}}, "block 2 does not decode to 4096 bytes"},
        {{2}, {{b + 5, 2 * b}}, "block 2 does not decode to 4096 bytes"},
        {{2}, {{0, 3 * b}}, "block 2 does not decode to 4096 bytes"},
        {{2, 5}, {{5 * b, 1}, {2 * b, 1}}, "block 2 does not decode to 4096 bytes"},
        {{2, 5}, {{2 * b, 1}, {5 * b, 1}}, "block 2 does not decode to 4096 bytes"},
        {{last},
         {{model().size() - 1, 1}},
         "block " + std::to_string(last) + " does not decode to " + last_length + " bytes"},
    };
    for (unsigned workers : worker_counts) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what + ", " + std::to_string(workers) + " workers");
            Opened c(damaged(k.damaged), std::nullopt, workers);
            ASSERT_FALSE(c.result.fault);
            for (auto [offset, size] : k.views) EXPECT_LT(c.view(offset, size).size(), size);
            EXPECT_EQ(c.fault(), k.what);
            EXPECT_FALSE(c.reader.unreadable);
            EXPECT_FALSE(bf::failure_of(c.result.plain));      // damage, not a failure of the source
            EXPECT_TRUE(c.view(1, b) == part(model(), 1, b));  // the sound blocks still read
        }
    }
}

TEST(Lz41Source, CheckDecodesEveryBlockOnceAndStopsAtTheFirstDamaged) {
    Opened sound(bft::encode_container(model(), block_size));
    EXPECT_TRUE(bf::check_lz41_blocks(sound.reader));
    EXPECT_EQ(sound.decodes(), std::vector<std::size_t>(sound.reader.layout.trailer.block_count, 1));
    EXPECT_TRUE(sound.view(0, model().size()) == model());

    Opened broken(damaged({2, 5}));
    EXPECT_FALSE(bf::check_lz41_blocks(broken.reader));
    EXPECT_EQ(broken.fault(), "block 2 does not decode to 4096 bytes");
    const std::vector<std::size_t> decodes = broken.decodes();
    EXPECT_EQ(std::vector(decodes.begin() + 3, decodes.end()), std::vector<std::size_t>(decodes.size() - 3, 0));

    // Workers decode past the damaged block, which is named all the same, and the blocks after it still read.
    Opened ahead(damaged({2, 5}), std::nullopt, 4);
    EXPECT_FALSE(bf::check_lz41_blocks(ahead.reader));
    EXPECT_EQ(ahead.fault(), "block 2 does not decode to 4096 bytes");
    EXPECT_TRUE(ahead.view(3 * block_size, 2 * block_size) == part(model(), 3 * block_size, 2 * block_size));
}

// The count is judged before the table is read, and a table that cannot be in order is not read either.
TEST(Lz41Source, OpeningNamesTheFirstCheckThatFailsReadingNoMoreThanItNeeds) {
    const Lz41 sound = bft::lz41_of(model(), block_size);
    const auto offsets = bf::read_lz41_layout(sound.image()).layout.offsets;
    std::vector<std::int32_t> swapped(offsets.begin(), offsets.end());
    std::swap(swapped[1], swapped[2]);
    const std::tuple<Bytes, std::string, std::size_t> rows[] = {
        {Bytes{'L', 'Z', '4', '1', 0, 0}, "shorter than its trailer", 1},
        {Lz41(sound).count(3000).image(),
         "3000 offsets for " + std::to_string(model().size()) + " bytes in blocks of 4096", 1},
        {Lz41().gap(450000).plain_size(1700000).block_size(17).count(100001).offsets({}).image(),
         "offsets out of order", 1},
        {Lz41(sound).offsets(swapped).image(), "offsets out of order", 2},
    };
    for (const auto& [file, what, views] : rows) {
        Opened c(file);
        ASSERT_TRUE(c.result.fault) << what;
        EXPECT_EQ(c.result.fault->what, what);
        EXPECT_EQ(c.counted.views.size(), views) << what;
        EXPECT_EQ(c.result.plain.fetch, nullptr);
    }
}

TEST(Lz41Source, SourceThatFailsIsUnreadableNotDamage) {
    const Bytes file = bft::encode_container(model(), block_size);
    Opened trailer(file, file.size() - 12);
    EXPECT_TRUE(trailer.result.unreadable);
    EXPECT_FALSE(trailer.result.fault);

    for (unsigned workers : worker_counts) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        Opened c(file, std::nullopt, workers);
        c.counted.failing = c.reader.layout.offsets[1];
        EXPECT_TRUE(c.view(0, 10) == part(model(), 0, 10));
        EXPECT_TRUE(c.view(block_size, 10).empty());
        EXPECT_TRUE(c.reader.unreadable);
        EXPECT_EQ(c.fault(), "");
        EXPECT_EQ(bf::failure_of(c.result.plain).value_or(bf::SystemError{}).reason,
                  "the disk gave up");  // the compressed source's reason
    }
}

// Workers decoding ahead take each block's bytes read straight into their memory where the source can, and its
// failure is the source's as for a view; the trailer and the table are still viewed.
TEST(Lz41Source, WorkersReadTheBlocksStraightIntoTheirMemoryWhereTheSourceCan) {
    const Bytes file = bft::encode_container(model(), block_size);
    Opened c(file, std::nullopt, 4, true);
    EXPECT_TRUE(c.view(0, model().size()) == model());
    const std::vector<std::uint32_t>& offsets = c.reader.layout.offsets;
    EXPECT_TRUE(c.counted.reads == std::vector<std::uint64_t>(offsets.begin(), offsets.end() - 1));
    EXPECT_EQ(c.counted.views.size(), 2u);  // the trailer, the table

    Opened failing(file, std::nullopt, 4, true);
    failing.counted.failing = offsets[1];
    EXPECT_TRUE(failing.view(0, 10) == part(model(), 0, 10));
    EXPECT_TRUE(failing.view(block_size, 10).empty());
    EXPECT_TRUE(failing.reader.unreadable);
    EXPECT_EQ(failing.fault(), "");
    EXPECT_EQ(bf::failure_of(failing.result.plain).value_or(bf::SystemError{}).reason, "the disk gave up");
}

// Whatever the pieces, copied or given, and however many workers compress the blocks, the container is the same
// byte for byte; a piece given is taken whole and its place left empty.
TEST(Lz41Drain, PiecesOfAnySizeAndAnyWorkersMakeTheContainerOfTheWholeAndReadBack) {
    const Bytes& plain = model();
    const Bytes whole = bft::encode_container(plain, block_size);
    for (bool given : {false, true}) {
        for (unsigned workers : {1u, 2u, 5u}) {
            for (std::size_t piece :
                 {std::size_t{1}, std::size_t{7}, std::size_t{block_size}, std::size_t{5000}, plain.size()}) {
                Bytes out;
                bf::Lz41Encoder encoder = bf::start_lz41(block_size, bf::drain_to<bft::collect>(out));
                bf::Lz41Blocks blocks(encoder, workers);
                const bf::OutputDrain drain = bf::drain_to<bf::write_lz41_plain, bf::give_lz41_plain>(blocks);
                for (std::size_t at = 0; at < plain.size(); at += piece) {
                    const auto part = std::span(plain).subspan(at, std::min(piece, plain.size() - at));
                    Bytes bytes(part.begin(), part.end());
                    if (given)
                        bf::hand_over(drain, bytes);
                    else
                        bf::drain_write(drain, bytes);
                    EXPECT_TRUE(bytes.empty() || !given);
                }
                std::string closing = bf::close_lz41_plain(blocks);
                EXPECT_EQ(closing, "LZ41 COMPRESSED AGAIN: " + std::to_string(out.size()) + " BYTES\n");
                ASSERT_FALSE(blocks.written.fault);
                EXPECT_EQ(blocks.written.size, out.size());
                EXPECT_TRUE(out == whole)
                    << (given ? "given, " : "copied, ") << workers << " workers, pieces of " << piece;
            }
        }
    }
    Opened back(whole);
    EXPECT_TRUE(back.view(0, plain.size()) == plain);
}

// A block size the container refuses is named when the drain finishes, and nothing is handed on.
TEST(Lz41Drain, RefusedBlockSizeIsTheFault) {
    Bytes out;
    bf::Lz41Encoder encoder = bf::start_lz41(0, bf::drain_to<bft::collect>(out));
    bf::Lz41Blocks blocks(encoder, 3);
    bf::write_lz41_plain(blocks, model());
    EXPECT_EQ(bf::close_lz41_plain(blocks), "");
    ASSERT_TRUE(blocks.written.fault);
    EXPECT_EQ(blocks.written.fault->what, "block size 0 out of range");
    EXPECT_TRUE(out.empty());
}

// Container in, container out: the pass reads the plain model through the reader and writes through the encoder.
TEST(Lz41Drain, ThePassAlignsACompressedModelIntoAContainerOfTheSameBlockSize) {
    const Bytes& plain = model();
    Opened in(bft::encode_container(plain, block_size));
    Bytes out;
    bf::Lz41Encoder encoder = bf::start_lz41(in.reader.layout.trailer.block_size, bf::drain_to<bft::collect>(out));
    bf::Lz41Blocks blocks(encoder, 3);
    bf::TextSink sink;
    bf::ByteWriter buffer;
    bf::StreamedResult result =
        bf::align_pof(in.result.plain, sink,
                      bf::drain_to<bf::write_lz41_plain, bf::give_lz41_plain, bf::close_lz41_plain>(blocks), buffer);
    ASSERT_FALSE(result.damage || result.unreadable);
    ASSERT_FALSE(blocks.written.fault);
    // The container's line closes the pass's lines, in front of the blank line that ends them.
    EXPECT_TRUE(sink.text.ends_with(")\nLZ41 COMPRESSED AGAIN: " + std::to_string(out.size()) + " BYTES\n\n"))
        << sink.text;
    bf::TextSink whole_sink;
    EXPECT_TRUE(out == bft::encode_container(bft::align_image(plain, whole_sink).aligned_pof, block_size));
}
