// Models read from their files a piece at a time, and the buffers the drivers carry from one model to the next:
// every output must be the one the whole pass gives the model alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "model/align_pof.hpp"
#include "model/model_road.hpp"
#include "platform/files.hpp"
#include "support/lz4_builder.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
namespace fs = std::filesystem;

namespace {

// `count` chunks of `size` payload bytes, each filled with its own byte and unaligned when `size` is.
Bytes sized_model(std::int32_t version, std::size_t count, std::size_t size, std::uint8_t fill) {
    Model model(version);
    for (std::size_t i = 0; i < count; ++i)
        model.chunk("HDR2", Payload().fill(size, static_cast<std::uint8_t>(fill + i)));
    return model.chunk("PINF", Payload().text("made here")).image();
}

Bytes with_tail(Bytes image) {
    image.insert(image.end(), {1, 2, 3, 4, 5});
    return image;
}

Bytes damaged_after(std::size_t size) {
    return Model(2118).chunk("HDR2", Payload().fill(size, 9)).chunk_declared("TXTR", 99, Payload().zeros(4)).image();
}

struct Streamed {
    Bytes bytes;
    std::string text;
    bf::StreamedResult result;
};

Streamed align_through(bf::FileWindow& window, bf::ByteWriter& output) {
    Streamed s;
    bf::TextSink sink;
    s.result = bf::align_pof(bf::window_source(window), sink, bf::drain_to<bft::collect>(s.bytes), output);
    s.text = sink.text;
    return s;
}

// A source over an image whose fetches past `good` bytes fail, for a reason of its own.
struct Failing {
    Bytes image;
    std::uint64_t good;
};

std::span<const std::uint8_t> fetch_failing(Failing& f, std::uint64_t offset, std::size_t size) {
    if (offset + size > f.good) return {};
    return std::span<const std::uint8_t>(f.image).subspan(static_cast<std::size_t>(offset), size);
}

bf::SystemFailure why_failing(Failing&) { return bf::SystemError{EIO, "the disk gave up"}; }

}  // namespace

TEST(FileWindow, PiecesOfAnySizeGiveTheWholePassOutput) {
    bft::TempDir dir;
    const Bytes models[] = {
        Model(2117).image(),
        sized_model(2117, 3, 7, 1),
        with_tail(sized_model(2118, 5, 33, 2)),
        sized_model(2116, 2, 1000, 3),
    };
    bf::GrowingBuffer buffer;
    bf::ByteWriter output;
    for (std::size_t piece : {std::size_t{1}, std::size_t{8}, std::size_t{13}, std::size_t{4096}}) {
        for (const Bytes& image : models) {
            SCOPED_TRACE("piece " + std::to_string(piece) + ", model of " + std::to_string(image.size()));
            bft::write_file(dir / "in.pof", image);
            bf::FileWindow window;
            ASSERT_FALSE(bf::open_file_window(dir / "in.pof", buffer, window));
            window.piece = piece;
            Streamed s = align_through(window, output);
            auto whole = bft::align(image);
            EXPECT_FALSE(s.result.damage || s.result.unreadable);
            EXPECT_EQ(s.bytes, whole.bytes);
            EXPECT_EQ(s.text, whole.text);
        }
    }
}

TEST(FileWindow, FileCutShortAfterOpeningStopsThePassAsUnreadable) {
    bft::TempDir dir;
    Bytes image = sized_model(2117, 4, 301, 1);
    bf::GrowingBuffer buffer;
    bf::ByteWriter output;
    for (std::uintmax_t cut_to : {std::uintmax_t{0}, std::uintmax_t{6}, std::uintmax_t{700}}) {
        SCOPED_TRACE("cut to " + std::to_string(cut_to));
        bft::write_file(dir / "in.pof", image);
        bf::FileWindow window;
        ASSERT_FALSE(bf::open_file_window(dir / "in.pof", buffer, window));
        window.piece = 100;
        fs::resize_file(dir / "in.pof", cut_to);
        Streamed s = align_through(window, output);
        EXPECT_TRUE(s.result.unreadable);
        EXPECT_FALSE(s.result.damage);
        EXPECT_EQ(s.text.find("FINISHED"), std::string::npos) << s.text;
        EXPECT_EQ(s.text.empty(), cut_to < 8);  // nothing is printed before the file header is read
        const bf::SystemFailure failure = bf::failure_of(bf::window_source(window));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->reason, "the file was cut short while it was read");
        EXPECT_EQ(failure->code, 0);
    }
}

// One set of buffers through models that shrink and grow, past the size of a window piece and below it, some
// refused: each output and each line must be those of the model aligned alone, with nothing left of the model
// before.
TEST(ModelFile, BuffersCarriedAcrossModelsOfFallingAndRisingSizes) {
    bft::TempDir dir;
    const Bytes models[] = {
        sized_model(2117, 3, 3'000'001, 1),  // windows of 4 MiB, chunks across their ends
        sized_model(2118, 1, 5, 2),
        damaged_after(2'000'000),
        sized_model(2116, 1, 5'000'003, 3),  // one chunk larger than a window
        with_tail(sized_model(2117, 40, 1001, 4)),
        Model(2118).image(),
        with_tail(sized_model(2117, 2, 6'000'002, 5)),
    };
    bf::ModelBuffers buffers;
    for (std::size_t i = 0; i < std::size(models); ++i) {
        SCOPED_TRACE("model " + std::to_string(i));
        std::string in = (dir / ("in" + std::to_string(i) + ".pof")).string();
        std::string out = (dir / ("out" + std::to_string(i) + ".pof")).string();
        bft::write_file(in, models[i]);
        bf::TextSink sink;
        bf::ModelOutcome outcome = bf::align_model_file(in, "m.pof", out, sink, buffers).outcome;
        auto alone = bft::align(models[i]);
        if (alone.damage) {
            EXPECT_EQ(outcome, bf::ModelOutcome::damaged);
            EXPECT_EQ(sink.text, alone.text + bf::damage_line("m.pof", *alone.damage));
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(outcome, bf::ModelOutcome::aligned);
            EXPECT_EQ(sink.text, alone.text);
            EXPECT_EQ(bft::read_file(out), alone.bytes);
        }
    }
}

TEST(ModelFile, MissingModelIsUnreadableAndWritesNothing) {
    bft::TempDir dir;
    bf::ModelBuffers buffers;
    bf::TextSink sink;
    bf::AlignRun run =
        bf::align_model_file((dir / "none.pof").string(), "none.pof", (dir / "out.pof").string(), sink, buffers);
    EXPECT_EQ(run.outcome, bf::ModelOutcome::unreadable);
    EXPECT_EQ(sink.text, "");
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->code, ENOENT);
    EXPECT_EQ(run.failure->reason, std::strerror(ENOENT));
    EXPECT_TRUE(fs::is_empty(dir.path));
}

// A source that fails, plain or under a container, at its header, in the version look or in the pass: every call
// of the road finds the model unreadable and hands on the source's reason; the check prints its line and the
// reason under the file that holds the model.
TEST(ModelRoad, SourceThatFailsIsUnreadableWithItsReasonInEveryCall) {
    const Bytes plain = sized_model(2117, 6, 3001, 1);
    const Bytes compressed = bft::encode_container(plain, 4096);
    const Failing cases[] = {
        {plain, 4},
        {plain, plain.size() - 10},
        {compressed, 4},
        {compressed, compressed.size() - 20},
    };
    for (const Failing& k : cases) {
        SCOPED_TRACE(std::to_string(k.image.size()) + " bytes failing past " + std::to_string(k.good));
        Failing failing = k;
        bf::ModelBuffers buffers;
        const bf::InputSource in = bf::source_of<fetch_failing, why_failing>(failing, failing.image.size());
        bf::TextSink quiet;
        bf::ModelContext inspected(in, "m.pof", "in.vp", buffers);
        const bf::InspectRun run = bf::inspect_model(inspected, quiet);
        EXPECT_TRUE(run.unreadable);
        ASSERT_TRUE(run.failure);
        EXPECT_EQ(run.failure->reason, "the disk gave up");

        bf::ModelContext aligned(in, "m.pof", "in.vp", buffers);
        const bf::AlignRun align = bf::align_model(aligned, quiet, bf::discarding_drain());
        EXPECT_EQ(align.outcome, bf::ModelOutcome::unreadable);
        ASSERT_TRUE(align.failure);
        EXPECT_EQ(align.failure->code, EIO);

        bf::TextSink lines;
        bf::ModelContext checked(in, "m.pof", "in.vp", buffers);
        EXPECT_EQ(bf::check_verdict(bf::check_model(checked, lines)), bf::CheckVerdict::unreadable);
        EXPECT_EQ(lines.text, "CANT OPEN FILE: m.pof\n");
        EXPECT_EQ(lines.errors, "brickfitter: in.vp: the disk gave up\n");
    }
}
