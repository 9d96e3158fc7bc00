#include "lz4/lz41_drain.hpp"

#include <algorithm>
#include <cstring>

namespace bf {

namespace {

constexpr std::uint64_t blocks_budget = std::uint64_t{48} << 20;

// The workers the budget holds, whatever was asked: each worker's block takes up to three times the block size (its
// pieces or the block gathered from them, its compressed form, the encoder's tables), and the two blocks waiting
// besides take two each; one at least. Blocks of 1 MiB have 14 workers at most: the memory does not grow with
// -threads past what the processors can use.
unsigned workers_for(std::uint32_t block_size, unsigned asked) {
    const std::uint64_t size = std::max<std::uint64_t>(block_size, 1);
    const std::uint64_t fit = blocks_budget > 4 * size ? (blocks_budget - 4 * size) / (3 * size) : 1;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, std::max(asked, 1u)));
}

// Blocks taken ahead of the one handed on last: one per worker and two more.
std::size_t window_for(unsigned workers) { return std::size_t{workers} + 2; }

void let_go(const Lz41PlainBlock& block) {
    for (const Lz41Part& part : block.parts) part.piece->users.fetch_sub(1, std::memory_order_release);
}

// The block's plain bytes gathered into the worker's memory, the pieces let go.
std::span<const std::uint8_t> gather(const Lz41PlainBlock& block, Lz41Worker& worker, std::uint32_t block_size) {
    if (!worker.gathered) worker.gathered = std::make_unique_for_overwrite<std::uint8_t[]>(block_size);
    std::size_t at = 0;
    for (const Lz41Part& part : block.parts) {
        std::memcpy(worker.gathered.get() + at, part.bytes.data(), part.bytes.size());
        at += part.bytes.size();
    }
    let_go(block);
    return {worker.gathered.get(), at};
}

// Compresses the block in place when it lies in one piece, else gathered.
std::size_t compress(Lz41Blocks& b, Lz41PlainBlock& block) {
    const std::uint32_t block_size = b.encoder.block_size;
    const std::size_t bound = lz4_block_bound(block_size);
    if (!block.room) block.room = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
    auto worker = b.workers.take();
    const bool in_place = block.parts.size() == 1;
    const auto plain = in_place ? block.parts.front().bytes : gather(block, *worker, block_size);
    const std::size_t size = encode_lz4_block_hc(plain, std::span(block.room.get(), bound), worker->tables);
    if (in_place) let_go(block);
    return size;
}

// The pieces at the front that no block needs any more go back for the pass's next output.
void free_done_pieces(Lz41Blocks& b) {
    while (!b.pieces.empty() && b.pieces.front().users.load(std::memory_order_acquire) == 0) {
        b.pieces.front().bytes.clear();
        b.free_pieces.push_back(std::move(b.pieces.front().bytes));
        b.pieces.pop_front();
    }
}

bool hand_on(Lz41Blocks& b, Lz41PlainBlock& block, std::size_t compressed) {
    const bool go_on =
        add_lz41_block(b.encoder, std::span(block.room.get(), compressed), static_cast<std::uint32_t>(block.size));
    block.parts.clear();
    block.size = 0;
    b.spares.push_back(std::move(block));
    return go_on;
}

auto handing_on(Lz41Blocks& b) {
    return [&b](Lz41PlainBlock& block, std::size_t& compressed) { return hand_on(b, block, compressed); };
}

// Hands the filled block to the workers, the blocks they have compressed on to the encoder, and starts the next
// block in a spare.
bool push_filling(Lz41Blocks& b) {
    const bool pushed = b.stream.push(std::move(b.filling), handing_on(b));
    b.filling = Lz41PlainBlock{};
    if (!b.spares.empty()) {
        b.filling = std::move(b.spares.back());
        b.spares.pop_back();
    }
    return pushed;
}

// Cuts the piece just held into the blocks it fills; the piece's own use ends with it.
void cut_blocks(Lz41Blocks& b, Lz41Piece& piece) {
    std::span<const std::uint8_t> plain = piece.bytes;
    while (!plain.empty() && !b.encoder.fault) {
        const std::size_t take = std::min<std::size_t>(b.encoder.block_size - b.filling.size, plain.size());
        piece.users.fetch_add(1, std::memory_order_relaxed);
        b.filling.parts.push_back(Lz41Part{&piece, plain.first(take)});
        b.filling.size += take;
        plain = plain.subspan(take);
        if (b.filling.size == b.encoder.block_size && !push_filling(b)) break;
    }
    piece.users.fetch_sub(1, std::memory_order_release);
}

// A piece no block needs, or an empty one with the room of the piece it replaces.
std::vector<std::uint8_t> free_piece(Lz41Blocks& b, std::size_t room) {
    free_done_pieces(b);
    std::vector<std::uint8_t> piece;
    if (!b.free_pieces.empty()) {
        piece = std::move(b.free_pieces.back());
        b.free_pieces.pop_back();
    }
    piece.reserve(room);
    return piece;
}

}  // namespace

Lz41Blocks::Lz41Blocks(Lz41Encoder& e, unsigned workers_)
    : encoder(e),
      encoders(workers_for(e.block_size, workers_)),
      workers(encoders),
      stream(encoders, window_for(encoders), [this](Lz41PlainBlock& block) { return compress(*this, block); }) {}

void give_lz41_plain(Lz41Blocks& b, std::vector<std::uint8_t>& plain) {
    if (plain.empty() || b.encoder.fault) {
        plain.clear();
        return;
    }
    std::vector<std::uint8_t> next = free_piece(b, plain.capacity());
    Lz41Piece& piece = b.pieces.emplace_back();
    piece.bytes = std::move(plain);
    plain = std::move(next);
    cut_blocks(b, piece);
}

void write_lz41_plain(Lz41Blocks& b, std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> piece = free_piece(b, plain.size());
    piece.assign(plain.begin(), plain.end());
    give_lz41_plain(b, piece);
    b.free_pieces.push_back(std::move(piece));
}

std::string close_lz41_plain(Lz41Blocks& b) {
    if (!b.encoder.fault && b.filling.size != 0) push_filling(b);
    b.stream.flush(handing_on(b));
    b.written = finish_lz41(b.encoder);
    if (b.written.fault) return "";
    return "LZ41 COMPRESSED AGAIN: " + std::to_string(b.written.size) + " BYTES\n";
}

}  // namespace bf
