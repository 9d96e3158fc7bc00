// The tool's LZ4 block encoder in both modes, and its decoder, over files cut into blocks as the LZ41 container
// cuts them, for bench/lz4_versus.py to set beside python3-lz4 on the same bytes:
//   lz4_compare ROUNDS BLOCK_SIZE FILE...
// prints one line per file: its name, plain bytes, fast-mode bytes, high-compression bytes, then the best of
// ROUNDS times in seconds to encode it whole in high-compression mode and to decode those blocks. Every block is
// decoded and compared with its plain bytes; exit status 1 when one differs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lz4/lz4_block.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::span<const std::uint8_t>> cut(const Bytes& plain, std::size_t block_size) {
    std::vector<std::span<const std::uint8_t>> pieces;
    for (std::size_t at = 0; at < plain.size(); at += block_size)
        pieces.emplace_back(plain.data() + at, std::min(block_size, plain.size() - at));
    return pieces;
}

template <class Encode>
std::vector<Bytes> encode_all(const std::vector<std::span<const std::uint8_t>>& pieces, Encode encode) {
    std::vector<Bytes> blocks;
    for (auto piece : pieces) {
        Bytes out(bf::lz4_block_bound(piece.size()));
        out.resize(encode(piece, std::span(out)));
        blocks.push_back(std::move(out));
    }
    return blocks;
}

std::size_t total(const std::vector<Bytes>& blocks) {
    std::size_t n = 0;
    for (const Bytes& b : blocks) n += b.size();
    return n;
}

template <class Run>
double best_seconds(int rounds, Run run) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: lz4_compare ROUNDS BLOCK_SIZE FILE...\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    const auto block_size = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    Bytes out(bf::lz4_block_bound(block_size)), back(block_size);
    for (int i = 3; i < argc; ++i) {
        const Bytes plain = read_all(argv[i]);
        const auto pieces = cut(plain, block_size);
        const auto fast = encode_all(pieces, bf::encode_lz4_block);
        const auto hc = encode_all(pieces, bf::encode_lz4_block_hc);
        for (std::size_t b = 0; b < pieces.size(); ++b) {
            auto into = std::span(back).first(pieces[b].size());
            if (!bf::decode_lz4_block(hc[b], into) || !std::equal(into.begin(), into.end(), pieces[b].begin())) {
                std::fprintf(stderr, "%s: block %zu does not decode to its plain bytes\n", argv[i], b);
                return 1;
            }
        }
        const double encode = best_seconds(rounds, [&] {
            for (auto piece : pieces) bf::encode_lz4_block_hc(piece, out);
        });
        const double decode = best_seconds(rounds, [&] {
            for (std::size_t b = 0; b < pieces.size(); ++b)
                bf::decode_lz4_block(hc[b], std::span(back).first(pieces[b].size()));
        });
        std::printf("%s\t%zu\t%zu\t%zu\t%.6f\t%.6f\n", std::filesystem::path(argv[i]).filename().string().c_str(),
                    plain.size(), total(fast), total(hc), encode, decode);
    }
    return 0;
}
