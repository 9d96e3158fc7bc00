// The LZ4 block codec over generated models cut into blocks as the LZ41 container cuts them: encode and decode
// throughput in plain bytes per second on one core, beside the size the blocks come to.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/model_generator.hpp"
#include "pof/lz4_block.hpp"

namespace {

constexpr std::size_t mib = 1024 * 1024;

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
        for (std::uint32_t seed = 1; b.plain.size() < 64 * mib; ++seed) {
            bfbench::Bytes model = bfbench::generate_model(bfbench::small_model_shape(seed));
            b.plain.insert(b.plain.end(), model.begin(), model.end());
        }
    } else {
        b.plain = bfbench::generate_model(bfbench::large_model_shape(64 * mib));
    }
    for (std::size_t at = 0; at < b.plain.size(); at += block_size) {
        std::span<const std::uint8_t> piece(b.plain.data() + at, std::min(block_size, b.plain.size() - at));
        bfbench::Bytes out(bf::lz4_block_bound(piece.size()));
        out.resize(bf::encode_lz4_block(piece, out));
        b.compressed.push_back(std::move(out));
    }
    made.emplace_back(std::pair(small_models, block_size), std::move(b));
    return made.back().second;
}

void count(benchmark::State& state, const Blocks& b) {
    std::size_t compressed = 0;
    for (const auto& block : b.compressed) compressed += block.size();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(b.plain.size()));
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(b.plain.size());
}

void encode(benchmark::State& state, bool small_models, std::size_t block_size) {
    const Blocks& b = blocks_of(small_models, block_size);
    bfbench::Bytes out(bf::lz4_block_bound(block_size));
    for (auto _ : state) {
        for (std::size_t at = 0; at < b.plain.size(); at += block_size) {
            std::span<const std::uint8_t> piece(b.plain.data() + at, std::min(block_size, b.plain.size() - at));
            benchmark::DoNotOptimize(bf::encode_lz4_block(piece, out));
        }
    }
    count(state, b);
}

void decode(benchmark::State& state, bool small_models, std::size_t block_size) {
    const Blocks& b = blocks_of(small_models, block_size);
    bfbench::Bytes out(block_size);
    for (auto _ : state) {
        std::size_t at = 0;
        for (const auto& block : b.compressed) {
            const std::size_t n = std::min(block_size, b.plain.size() - at);
            if (!bf::decode_lz4_block(block, std::span(out).first(n))) {
                state.SkipWithError("a block did not decode");
                return;
            }
            benchmark::DoNotOptimize(out.data());
            at += n;
        }
    }
    count(state, b);
}

const bool registered = [] {
    for (bool small_models : {false, true}) {
        for (std::size_t block_size : {64 * 1024 * std::size_t{1}, 1 * mib}) {
            char name[80];
            const char* input = small_models ? "small_models_64MB" : "large_model_64MB";
            std::snprintf(name, sizeof name, "lz4_encode/%s/%zuKiB_blocks", input, block_size / 1024);
            benchmark::RegisterBenchmark(name, encode, small_models, block_size)->Unit(benchmark::kMillisecond);
            std::snprintf(name, sizeof name, "lz4_decode/%s/%zuKiB_blocks", input, block_size / 1024);
            benchmark::RegisterBenchmark(name, decode, small_models, block_size)->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
