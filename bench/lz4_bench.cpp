// The LZ4 block codec over generated models cut into blocks as the LZ41 container cuts them: encode throughput in
// both modes and decode throughput of the high-compression blocks containers hold, in plain bytes per second on one
// core, beside the size the blocks come to. Then the container read through the plain source, walked from the front
// in 64 KiB views or chunk by chunk as the passes walk it. (bench/lz4_run sets the encoder beside python3-lz4.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "builders/model_generator.hpp"
#include "lz4/lz41_source.hpp"
#include "lz4/lz4_block.hpp"
#include "pof/le.hpp"

namespace {

constexpr std::size_t mib = 1024 * 1024;

// compressed[i] is the encoding of plain from i * block_size on; decode relies on that order to
// know each block's plain length.
struct Blocks {
    bfbench::Bytes plain;
    std::vector<bfbench::Bytes> compressed;
};

// A 64 MB model, or a run of small models such as an archive holds, cut into blocks of `block_size`.
const Blocks& blocks_of(bool small_models, std::size_t block_size) {
    static std::vector<std::pair<std::pair<bool, std::size_t>, Blocks>> made;
    for (const auto& [key, blocks] : made)
        if (key == std::pair(small_models, block_size)) return blocks;
    Blocks b;
    if (small_models) {
        // Models are appended whole, so the total can pass 64 MiB by part of the last one. Seeds
        // start at 1 every time, which gives both block sizes the same plain bytes.
        for (std::uint32_t seed = 1; b.plain.size() < 64 * mib; ++seed) {
            bfbench::Bytes model = bfbench::generate_model(bfbench::small_model_shape(seed));
            b.plain.insert(b.plain.end(), model.begin(), model.end());
        }
    } else {
        b.plain = bfbench::generate_model(bfbench::large_model_shape(64 * mib));
    }
    for (std::size_t at = 0; at < b.plain.size(); at += block_size) {
        // The last piece may be shorter: 150 KiB cut at 64 KiB gives pieces of 64, 64 and 22 KiB.
        std::span<const std::uint8_t> piece(b.plain.data() + at, std::min(block_size, b.plain.size() - at));
        // Sized for the worst case first, then cut to the length the encoder returns.
        bfbench::Bytes out(bf::lz4_block_bound(piece.size()));
        out.resize(bf::encode_lz4_block_hc(piece, out));
        b.compressed.push_back(std::move(out));
    }
    made.emplace_back(std::pair(small_models, block_size), std::move(b));
    return made.back().second;
}

void count(benchmark::State& state, const Blocks& b, std::size_t compressed) {
    // Plain bytes are counted for encoding and decoding alike, so their speeds compare directly.
    // The ratio is compressed over plain: 16 MiB from 64 MiB gives 0.25, and lower is better.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(b.plain.size()));
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(b.plain.size());
}

void encode(benchmark::State& state, bf::Lz4BlockEncoder encoder, bool small_models, std::size_t block_size) {
    const Blocks& b = blocks_of(small_models, block_size);
    // One buffer sized for a full block is overwritten by every piece, which keeps allocation out
    // of the timing.
    bfbench::Bytes out(bf::lz4_block_bound(block_size));
    std::size_t compressed = 0;
    for (auto _ : state) {
        // Reset in each iteration so that the ratio describes a single pass over the input.
        compressed = 0;
        for (std::size_t at = 0; at < b.plain.size(); at += block_size) {
            std::span<const std::uint8_t> piece(b.plain.data() + at, std::min(block_size, b.plain.size() - at));
            compressed += encoder(piece, out);
        }
        benchmark::DoNotOptimize(compressed);
    }
    count(state, b, compressed);
}

void decode(benchmark::State& state, bool small_models, std::size_t block_size) {
    const Blocks& b = blocks_of(small_models, block_size);
    bfbench::Bytes out(block_size);
    for (auto _ : state) {
        std::size_t at = 0;
        for (const auto& block : b.compressed) {
            // The decoder is given exactly the plain length, which for the last block can be less
            // than block_size.
            const std::size_t n = std::min(block_size, b.plain.size() - at);
            if (!bf::decode_lz4_block(block, std::span(out).first(n))) {
                // The benchmark library requires leaving the loop after an error is reported,
                // hence the return.
                state.SkipWithError("a block did not decode");
                return;
            }
            benchmark::DoNotOptimize(out.data());
            at += n;
        }
    }
    std::size_t compressed = 0;
    for (const auto& block : b.compressed) compressed += block.size();
    count(state, b, compressed);
}

// Views of 64 KiB from the front; false when one fails.
bool walk_in_views(const bf::InputSource& in) {
    constexpr std::size_t view_size = 64 * 1024;
    for (std::uint64_t at = 0; at < in.size; at += view_size) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(view_size, in.size - at));
        auto bytes = bf::fetch(in, at, size);
        // A fetch that fails shows as a span of another length than asked for.
        if (bytes.size() != size) return false;
        benchmark::DoNotOptimize(bytes.data());
    }
    return true;
}

// Each chunk's 8-byte header, then the chunk whole, as the passes read a model.
bool walk_in_chunks(const bf::InputSource& in) {
    // Starts behind the 8-byte file header, so the source must hold at least that much or the
    // unsigned subtraction would wrap.
    std::uint64_t at = 8;
    while (in.size - at >= 8) {
        auto header = bf::fetch(in, at, 8);
        if (header.size() != 8) return false;
        // Added in 64 bits: a size field of 4294967295 gives 4294967303 here instead of wrapping
        // to 7.
        const std::uint64_t size = 8 + std::uint64_t{bf::load_u32(header.data() + 4)};
        // The second fetch covers the header again. A chunk with 100 payload bytes costs one fetch
        // of 8 and one of 108, then at moves by 108.
        if (size > in.size - at || bf::fetch(in, at, static_cast<std::size_t>(size)).size() != size) return false;
        at += size;
    }
    return true;
}

void read_source(benchmark::State& state, std::size_t block_size, bool by_chunks) {
    const Blocks& b = blocks_of(false, block_size);
    bfbench::Bytes file;
    // Encoded once before timing. The span taken below points into file, which must not change
    // afterwards.
    bf::encode_lz41(b.plain, static_cast<std::uint32_t>(block_size), bf::drain_to<bft::collect>(file));
    std::span<const std::uint8_t> image(file);
    bf::Lz41Reader reader;
    for (auto _ : state) {
        // Opening the container is inside the timed loop, while the reader is kept across
        // iterations.
        bf::Lz41Opened opened = bf::open_lz41(bf::memory_source(image), reader);
        if (opened.fault || !(by_chunks ? walk_in_chunks(opened.plain) : walk_in_views(opened.plain))) {
            state.SkipWithError("the container did not read");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(b.plain.size()));
}

// Initialising this constant runs the registrations before main. Two inputs, two block sizes and
// three operations give 12 benchmarks, and the container reads add 4.
const bool registered = [] {
    for (bool small_models : {false, true}) {
        // The std::size_t{1} factor gives both list elements one type; an int beside a std::size_t
        // would not deduce.
        for (std::size_t block_size : {64 * 1024 * std::size_t{1}, 1 * mib}) {
            // One buffer serves several names because the library keeps its own copy of each.
            char name[80];
            const char* input = small_models ? "small_models_64MB" : "large_model_64MB";
            const std::pair<const char*, bf::Lz4BlockEncoder> modes[] = {{"fast", bf::encode_lz4_block},
                                                                         {"hc", bf::encode_lz4_block_hc}};
            for (const auto& [mode, encoder] : modes) {
                std::snprintf(name, sizeof name, "lz4_encode_%s/%s/%zuKiB_blocks", mode, input, block_size / 1024);
                benchmark::RegisterBenchmark(name, encode, encoder, small_models, block_size)
                    ->Unit(benchmark::kMillisecond);
            }
            std::snprintf(name, sizeof name, "lz4_decode/%s/%zuKiB_blocks", input, block_size / 1024);
            benchmark::RegisterBenchmark(name, decode, small_models, block_size)->Unit(benchmark::kMillisecond);
        }
    }
    // Uses the large model at the same two block sizes, so blocks_of can answer from the sets
    // already made when the benchmarks run in order.
    for (std::size_t block_size : {64 * 1024 * std::size_t{1}, 1 * mib}) {
        for (bool by_chunks : {false, true}) {
            char name[80];
            std::snprintf(name, sizeof name, "lz41_source/large_model_64MB/%zuKiB_blocks/%s", block_size / 1024,
                          by_chunks ? "chunk_views" : "64KiB_views");
            benchmark::RegisterBenchmark(name, read_source, block_size, by_chunks)->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
