#include "lz4/lz41_drain.hpp"

#include <algorithm>
#include <memory>

#include "lz4/lz41_container.hpp"
#include "lz4/lz4_block.hpp"

namespace bf {

namespace {

constexpr std::uint64_t blocks_budget = std::uint64_t{64} << 20;

// Blocks taken ahead of the one handed on last: one per worker and two more, as many as the budget holds, counting
// each block twice for its compressed form; two at least.
std::size_t window_for(std::uint32_t block_size, unsigned workers) {
    const std::uint64_t fit = blocks_budget / (2 * std::max<std::uint64_t>(block_size, 1));
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, 2, std::uint64_t{workers} + 2));
}

// The block is encoded into memory written only as far as it reaches, then kept alone: a block waiting to be handed
// on holds its own size, not the bound.
std::vector<std::uint8_t> compress(Lz41PlainBlock& plain) {
    const std::size_t bound = lz4_block_bound(plain.size());
    const auto out = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
    const std::size_t size = encode_lz4_block_hc(plain, std::span(out.get(), bound));
    return std::vector<std::uint8_t>(out.get(), out.get() + size);
}

bool hand_on(Lz41Blocks& b, Lz41PlainBlock& plain, std::vector<std::uint8_t>& compressed) {
    const bool go_on = add_lz41_block(b.encoder, compressed, static_cast<std::uint32_t>(plain.size()));
    plain.clear();
    b.spares.push_back(std::move(plain));
    return go_on;
}

// Hands the filled block to the workers, the blocks they have compressed on to the encoder, and starts the next
// block in a spare.
bool push_filling(Lz41Blocks& b) {
    const bool pushed = b.stream.push(std::move(b.filling),
                                      [&b](auto& plain, auto& compressed) { return hand_on(b, plain, compressed); });
    b.filling.clear();
    if (!b.spares.empty()) {
        b.filling = std::move(b.spares.back());
        b.spares.pop_back();
    }
    return pushed;
}

}  // namespace

Lz41Blocks::Lz41Blocks(Lz41Encoder& e, unsigned workers)
    : encoder(e),
      stream(static_cast<unsigned>(std::min<std::size_t>(workers, window_for(e.block_size, workers))),
             window_for(e.block_size, workers), compress) {
    if (!e.fault) filling.reserve(e.block_size);
}

void write_lz41_plain(Lz41Blocks& b, std::span<const std::uint8_t> plain) {
    while (!plain.empty() && !b.encoder.fault) {
        const std::size_t take = std::min<std::size_t>(b.encoder.block_size - b.filling.size(), plain.size());
        b.filling.insert(b.filling.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(take));
        plain = plain.subspan(take);
        if (b.filling.size() == b.encoder.block_size && !push_filling(b)) return;
    }
}

std::string close_lz41_plain(Lz41Blocks& b) {
    if (!b.encoder.fault && !b.filling.empty()) push_filling(b);
    b.stream.flush([&b](auto& plain, auto& compressed) { return hand_on(b, plain, compressed); });
    b.written = finish_lz41(b.encoder);
    if (b.written.fault) return "";
    return "LZ41 COMPRESSED AGAIN: " + std::to_string(b.written.size) + " BYTES\n";
}

}  // namespace bf
