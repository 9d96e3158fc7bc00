#include "lz4/lz41_source.hpp"

#include <algorithm>
#include <cstring>

namespace bf {

namespace {

using Bytes = std::span<const std::uint8_t>;

Bytes view_of(const InputSource& in, std::uint64_t offset, std::uint64_t size) {
    return fetch(in, offset, static_cast<std::size_t>(size));
}

std::uint64_t block_start(const Lz41Reader& r, std::uint32_t i) {
    return std::uint64_t{i} * r.layout.trailer.block_size;
}

void note_fault(Lz41Reader& r, std::uint32_t i, Lz41Fault fault) {
    if (r.fault && r.fault_block <= i) return;
    r.fault = std::move(fault);
    r.fault_block = i;
}

// ---- decoding ahead ----

constexpr std::uint64_t ahead_budget = std::uint64_t{16} << 20;
constexpr unsigned ahead_workers_most = 2;  // a block decodes some ten times faster than the passes use it

unsigned ahead_workers(unsigned workers) { return std::min(workers, ahead_workers_most); }

// Blocks held ahead: one per worker and two more, as many as the budget holds counting each block twice for its
// compressed bytes; two at least.
std::size_t ahead_window(std::uint32_t block_size, unsigned workers) {
    const std::uint64_t fit = ahead_budget / (2 * std::uint64_t{block_size});
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, 2, std::uint64_t{workers} + 2));
}

std::optional<Lz41Fault> decode_ahead(const Lz41Layout& layout, Lz41AheadBlock& b) {
    if (!b.read) return std::nullopt;
    b.plain.resize(lz41_block(layout, b.block).plain_size);
    return decode_lz41_block(layout, b.block, b.compressed, b.plain);
}

bool keep_decoded(Lz41Ahead& a, Lz41AheadBlock& block, std::optional<Lz41Fault>& fault) {
    a.decoded.push_back(Lz41Ahead::Decoded{std::move(block), std::move(fault)});
    return true;
}

auto decoded_into(Lz41Ahead& a) {
    return [&a](Lz41AheadBlock& block, std::optional<Lz41Fault>& fault) { return keep_decoded(a, block, fault); };
}

// Hands the next block to the workers, with its compressed bytes read here straight into the job's memory, which
// keeps the size of the block before, so only what a larger block adds is filled first.
void hand_ahead(Lz41Reader& r) {
    Lz41Ahead& a = *r.ahead;
    Lz41AheadBlock job;
    if (!a.spares.empty()) {
        job = std::move(a.spares.back());
        a.spares.pop_back();
    }
    job.block = a.next_handed++;
    const Lz41Block place = lz41_block(r.layout, job.block);
    job.compressed.resize(static_cast<std::size_t>(place.size));
    job.read = read_into(r.compressed, place.offset, job.compressed);
    a.stalled = !job.read;
    a.stream.push(std::move(job), decoded_into(a));
}

void top_up_ahead(Lz41Reader& r) {
    Lz41Ahead& a = *r.ahead;
    while (!a.stalled && a.next_handed < r.layout.trailer.block_count && a.next_handed - a.next_taken < a.window)
        hand_ahead(r);
}

void drop_oldest(Lz41Ahead& a) {
    a.spares.push_back(std::move(a.decoded.front().block));
    a.decoded.pop_front();
    ++a.next_taken;
}

void restart_ahead(Lz41Ahead& a, std::uint32_t i) {
    a.stream.flush(decoded_into(a));
    while (!a.decoded.empty()) drop_oldest(a);
    a.next_taken = a.next_handed = i;
    a.stalled = false;
}

// Block i as the workers decoded it, the blocks before it passed over; they start from i when they are not on it.
Lz41Ahead::Decoded& decoded_ahead(Lz41Reader& r, std::uint32_t i) {
    Lz41Ahead& a = *r.ahead;
    if (i < a.next_taken || i >= a.next_handed) restart_ahead(a, i);
    for (;;) {
        top_up_ahead(r);
        if (a.decoded.empty()) a.stream.commit_next(decoded_into(a));
        if (a.decoded.front().block.block == i) return a.decoded.front();
        drop_oldest(a);
    }
}

// Takes block i from the workers, as decode_block would have decoded it, and hands them the next one: copied into
// `into`, or, given `whole`, swapped with it, which holds the block's plain bytes then.
bool take_ahead(Lz41Reader& r, std::uint32_t i, std::span<std::uint8_t> into,
                std::vector<std::uint8_t>* whole = nullptr) {
    Lz41Ahead::Decoded& d = decoded_ahead(r, i);
    const bool read = d.block.read;
    std::optional<Lz41Fault> fault = std::move(d.fault);
    if (read && !fault && whole)
        whole->swap(d.block.plain);
    else if (read && !fault)
        std::memcpy(into.data(), d.block.plain.data(), into.size());
    drop_oldest(*r.ahead);
    top_up_ahead(r);
    if (!read) {
        r.unreadable = true;
        return false;
    }
    if (fault) {
        note_fault(r, i, std::move(*fault));
        return false;
    }
    r.decoded[i] = true;
    return true;
}

// Decodes block i into `into`, which holds exactly its plain bytes.
bool decode_block(Lz41Reader& r, std::uint32_t i, std::span<std::uint8_t> into) {
    if (r.ahead) return take_ahead(r, i, into);
    const Lz41Block place = lz41_block(r.layout, i);
    const Bytes block = view_of(r.compressed, place.offset, place.size);
    if (block.size() != place.size) {
        r.unreadable = true;
        return false;
    }
    if (auto fault = decode_lz41_block(r.layout, i, block, into)) {
        note_fault(r, i, std::move(*fault));
        return false;
    }
    r.decoded[i] = true;
    return true;
}

Lz41KeptBlock* find_kept(Lz41Reader& r, std::uint32_t i) {
    for (std::size_t k = 0; k < 2; ++k) {
        if (r.kept[k].block == i) {
            r.last_used = k;
            return &r.kept[k];
        }
    }
    return nullptr;
}

// Block i's plain bytes, decoded into the kept block used less lately unless kept already; empty when it fails.
Bytes kept_block(Lz41Reader& r, std::uint32_t i) {
    if (Lz41KeptBlock* kept = find_kept(r, i)) return kept->plain;
    r.last_used = 1 - r.last_used;
    Lz41KeptBlock& slot = r.kept[r.last_used];
    slot.block.reset();
    if (r.ahead) {
        if (!take_ahead(r, i, {}, &slot.plain)) return {};
    } else {
        slot.plain.resize(lz41_block(r.layout, i).plain_size);
        if (!decode_block(r, i, slot.plain)) return {};
    }
    slot.block = i;
    return slot.plain;
}

// Fills `part` with block i's plain bytes from `from` on: a block covered whole and not kept is decoded in place.
bool fill_from_block(Lz41Reader& r, std::uint32_t i, std::uint64_t from, std::span<std::uint8_t> part) {
    const bool whole = from == 0 && part.size() == lz41_block(r.layout, i).plain_size;
    if (whole && !find_kept(r, i)) return decode_block(r, i, part);
    const Bytes plain = kept_block(r, i);
    if (plain.empty()) return false;
    std::memcpy(part.data(), plain.data() + from, part.size());
    return true;
}

Bytes joined_view(Lz41Reader& r, std::uint64_t offset, std::size_t size, std::uint32_t first, std::uint32_t last) {
    r.joined.resize(size);
    const std::uint64_t end = offset + size;
    for (std::uint32_t i = first; i <= last; ++i) {
        const std::uint64_t begin = block_start(r, i);
        const std::uint64_t from = std::max(begin, offset);
        const std::uint64_t to = std::min(begin + r.layout.trailer.block_size, end);
        auto part =
            std::span(r.joined).subspan(static_cast<std::size_t>(from - offset), static_cast<std::size_t>(to - from));
        if (!fill_from_block(r, i, from - begin, part)) return {};
    }
    return r.joined;
}

Bytes view_plain(Lz41Reader& r, std::uint64_t offset, std::size_t size) {
    const std::uint64_t plain_size = r.layout.trailer.plain_size;
    if (size == 0 || offset > plain_size || size > plain_size - offset) return {};
    const std::uint64_t block_size = r.layout.trailer.block_size;
    const auto first = static_cast<std::uint32_t>(offset / block_size);
    const auto last = static_cast<std::uint32_t>((offset + size - 1) / block_size);
    if (first != last) return joined_view(r, offset, size, first, last);
    const Bytes plain = kept_block(r, first);
    return plain.empty() ? plain : plain.subspan(static_cast<std::size_t>(offset - block_start(r, first)), size);
}

// A block that does not decode is the container's damage, not a failure of the source: it has no reason.
SystemFailure plain_failure(Lz41Reader& r) { return r.unreadable ? failure_of(r.compressed) : SystemFailure{}; }

void empty_reader(Lz41Reader& r, InputSource compressed) {
    r.ahead.reset();
    r.compressed = compressed;
    r.layout = Lz41Layout{};
    for (Lz41KeptBlock& kept : r.kept) kept.block.reset();
    r.decoded.clear();
    r.fault.reset();
    r.fault_block = 0;
    r.unreadable = false;
}

// The offsets are 32-bit and rise from 4 to no further than where the table begins, so a table that begins too
// early, or past what they reach, cannot be in order: judged without reading a table that may be as large as the
// file.
bool table_could_be_in_order(const Lz41Trailer& t) {
    return t.table_offset <= lz41_max_size && t.block_count + std::uint64_t{1} + 3 <= t.table_offset;
}

Lz41Opened failed(std::optional<Lz41Fault> fault) {
    Lz41Opened opened;
    opened.unreadable = !fault;
    opened.fault = std::move(fault);
    return opened;
}

}  // namespace

Lz41Ahead::Lz41Ahead(const Lz41Layout& layout, unsigned workers, std::size_t window_)
    : window(window_), stream(workers, window_, [&layout](Lz41AheadBlock& b) { return decode_ahead(layout, b); }) {}

Lz41Opened open_lz41(InputSource compressed, Lz41Reader& reader) {
    empty_reader(reader, compressed);
    const std::uint64_t tail = std::min<std::uint64_t>(compressed.size, lz41_trailer_size);
    const Bytes last = tail == 0 ? Bytes{} : view_of(compressed, compressed.size - tail, tail);
    if (last.size() != tail) return failed(std::nullopt);
    Lz41TrailerRead trailer = read_lz41_trailer(compressed.size, last);
    if (trailer.fault) return failed(std::move(trailer.fault));
    const Lz41Trailer& t = trailer.trailer;
    if (!table_could_be_in_order(t)) return failed(Lz41Fault{"offsets out of order"});
    const Bytes table = view_of(compressed, t.table_offset, t.table_size);
    if (table.size() != t.table_size) return failed(std::nullopt);
    Lz41LayoutRead read = read_lz41_table(t, table);
    if (read.fault) return failed(std::move(read.fault));
    reader.layout = std::move(read.layout);
    reader.decoded.assign(reader.layout.trailer.block_count, false);
    const unsigned workers = ahead_workers(reader.workers);
    if (workers > 1 && reader.layout.trailer.block_count > 1)
        reader.ahead.emplace(reader.layout, workers, ahead_window(reader.layout.trailer.block_size, workers));
    Lz41Opened opened;
    opened.plain = source_of<view_plain, plain_failure>(reader, reader.layout.trailer.plain_size);
    return opened;
}

bool check_lz41_blocks(Lz41Reader& reader) {
    for (std::uint32_t i = 0; i < reader.layout.trailer.block_count; ++i) {
        if (reader.decoded[i]) continue;
        reader.checked.resize(lz41_block(reader.layout, i).plain_size);
        if (!decode_block(reader, i, reader.checked)) return false;
    }
    return true;
}

}  // namespace bf
