/*
 * Reads and writes a container that cuts plain data into blocks of one size, compresses each on
 * its own with LZ4, and ends with a table of offsets and a trailer. Reading starts at the end: the
 * trailer gives the sizes, the table gives the places, and any block can then be decoded alone.
 * Writing runs forward: start_lz41, then the add functions, which gather offsets as blocks go out,
 * then finish_lz41 for table and trailer. An encoder keeps its first fault and refuses later
 * additions.
 */
#include "lz4/lz41_container.hpp"

#include <algorithm>
#include <cstring>

#include "lz4/lz4_block.hpp"
#include "pof/le.hpp"

namespace bf {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t signature[lz41_signature_size] = {'L', 'Z', '4', '1'};

Lz41Fault fault_of(std::string what) { return Lz41Fault{std::move(what)}; }

std::uint64_t blocks_for(std::uint64_t plain_size, std::uint64_t block_size) {
    // Rounds up, so a short last block counts: 10 bytes in blocks of 4 give (10 + 3) / 4 = 3. The
    // block size must not be zero; the trailer reader tests its range before coming here.
    return (plain_size + block_size - 1) / block_size;
}

// A block of `size` bytes stands for at most 255 plain bytes per byte (its length bytes), plus one sequence's.
bool could_hold(std::uint64_t size, std::uint64_t plain_size) { return plain_size <= 255 * size + 64; }

bool block_size_in_range(std::int64_t size) { return size >= lz41_min_block_size && size <= lz41_max_block_size; }

Lz41Fault block_size_fault(std::int64_t size) {
    return fault_of("block size " + std::to_string(size) + " out of range");
}

}  // namespace

// The size test comes first so that memcmp never reads past a short file. The layout and decode
// functions do not look at the signature, so this question is asked separately.
bool has_lz41_signature(Bytes file) {
    return file.size() >= lz41_signature_size && std::memcmp(file.data(), signature, lz41_signature_size) == 0;
}

Lz41TrailerRead read_lz41_trailer(std::uint64_t file_size, Bytes last_bytes) {
    Lz41TrailerRead read;
    if (file_size < lz41_signature_size + lz41_trailer_size || last_bytes.size() < lz41_trailer_size) {
        read.fault = fault_of("shorter than its trailer");
        return read;
    }
    // Counted back from the end of last_bytes, so a caller may pass just the tail of a file or
    // more than the trailer needs.
    const std::uint8_t* fields = last_bytes.data() + last_bytes.size() - lz41_trailer_size;
    const std::int32_t count = load_i32(fields), plain = load_i32(fields + 4), block = load_i32(fields + 8);
    // The fields are read as signed, so this one test refuses zero as well as sizes above
    // 2,147,483,647. The sizes have to pass before the count is compared, because that divides by
    // the block size.
    if (plain <= 0) {
        read.fault = fault_of("plain size " + std::to_string(plain) + " out of range");
    } else if (!block_size_in_range(block)) {
        read.fault = block_size_fault(block);
    } else if (count < 1 || static_cast<std::uint64_t>(count) !=
                                blocks_for(static_cast<std::uint64_t>(plain), static_cast<std::uint64_t>(block)) + 1) {
        // The table has one offset for each block's start and one for the end of the last: 3
        // blocks need exactly 4 offsets.
        read.fault = fault_of(std::to_string(count) + " offsets for " + std::to_string(plain) + " bytes in blocks of " +
                              std::to_string(block));
    } else if (file_size - lz41_signature_size - lz41_trailer_size < 4 * static_cast<std::uint64_t>(count)) {
        read.fault = fault_of("offset table outside the file");
    } else {
        Lz41Trailer& t = read.trailer;
        t.file_size = file_size;
        t.plain_size = static_cast<std::uint32_t>(plain);
        t.block_size = static_cast<std::uint32_t>(block);
        t.block_count = static_cast<std::uint32_t>(count - 1);
        t.table_size = 4 * static_cast<std::uint64_t>(count);
        // Cannot wrap, as the table has just been found to fit. A 1000-byte file with 4 offsets
        // has its 16-byte table at 1000 - 12 - 16 = 972.
        t.table_offset = file_size - lz41_trailer_size - t.table_size;
    }
    return read;
}

// The trailer must come from a read without fault, since its counts size the table and the loop.
// Offsets have to rise strictly, which gives each block at least one byte and keeps the
// subtraction in lz41_block from wrapping.
Lz41LayoutRead read_lz41_table(const Lz41Trailer& trailer, Bytes table) {
    Lz41LayoutRead read;
    if (table.size() < trailer.table_size) {
        read.fault = fault_of("offset table outside the file");
        return read;
    }
    read.layout.trailer = trailer;
    auto& offsets = read.layout.offsets;
    offsets.reserve(trailer.block_count + std::size_t{1});
    std::int64_t previous = lz41_signature_size - 1;  // offset[0] is 4 or later
    for (std::size_t i = 0; i <= trailer.block_count; ++i) {
        const std::int32_t offset = load_i32(table.data() + 4 * i);
        // A repeated, falling or negative offset ends the loop early; the list is then too short,
        // which is how the test below recognises the fault.
        if (offset <= previous) break;
        offsets.push_back(static_cast<std::uint32_t>(offset));
        previous = offset;
    }
    if (offsets.size() != trailer.block_count + std::size_t{1}) {
        read.fault = fault_of("offsets out of order");
    } else if (offsets.back() > trailer.table_offset) {
        // The last block may end exactly at the table or before it, but not beyond it.
        read.fault = fault_of("the last block ends at " + std::to_string(offsets.back()) +
                              ", past the offset table at " + std::to_string(trailer.table_offset));
    }
    if (read.fault) read.layout.offsets.clear();
    return read;
}

Lz41LayoutRead read_lz41_layout(Bytes file) {
    // The min keeps last() within a file shorter than a trailer, which read_lz41_trailer then
    // refuses.
    Lz41TrailerRead trailer = read_lz41_trailer(file.size(), file.last(std::min(file.size(), lz41_trailer_size)));
    if (trailer.fault) return Lz41LayoutRead{{}, trailer.fault};
    const Lz41Trailer& t = trailer.trailer;
    return read_lz41_table(
        t, file.subspan(static_cast<std::size_t>(t.table_offset), static_cast<std::size_t>(t.table_size)));
}

Lz41Block lz41_block(const Lz41Layout& layout, std::uint32_t i) {
    const Lz41Trailer& t = layout.trailer;
    // Worked out in 64 bits so that the product cannot wrap. The index must be below block_count.
    // The last block gets the rest: with 10 plain bytes in blocks of 4, block 2 has 8 before it
    // and holds min(4, 2) = 2.
    const std::uint64_t before = std::uint64_t{i} * t.block_size;
    return Lz41Block{layout.offsets[i], layout.offsets[i + 1] - layout.offsets[i],
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(t.block_size, t.plain_size - before))};
}

std::optional<Lz41Fault> decode_lz41_block(const Lz41Layout& layout, std::uint32_t i, Bytes block,
                                           std::span<std::uint8_t> plain) {
    const Lz41Block place = lz41_block(layout, i);
    // The order matters: the room in plain is tested before first() cuts it, and decoding runs
    // last. A longer plain is allowed; the block is decoded into its first plain_size bytes only.
    if (block.size() != place.size || plain.size() < place.plain_size || !could_hold(place.size, place.plain_size) ||
        !decode_lz4_block(block, plain.first(place.plain_size)))
        return fault_of("block " + std::to_string(i) + " does not decode to " + std::to_string(place.plain_size) +
                        " bytes");
    return std::nullopt;
}

Lz41Decoded decode_lz41(Bytes file) {
    Lz41Decoded decoded;
    Lz41LayoutRead read = read_lz41_layout(file);
    if (read.fault) {
        decoded.fault = read.fault;
        return decoded;
    }
    // The plain bytes grow a block at a time, so a trailer cannot make room for more than its blocks give.
    for (std::uint32_t i = 0; i < read.layout.trailer.block_count; ++i) {
        const Lz41Block place = lz41_block(read.layout, i);
        const std::size_t before = decoded.plain.size();
        // If the block could not hold that much, nothing is added, and decode_lz41_block finds too
        // little room and returns the fault.
        if (could_hold(place.size, place.plain_size)) decoded.plain.resize(before + place.plain_size);
        decoded.fault = decode_lz41_block(read.layout, i, file.subspan(place.offset, place.size),
                                          std::span(decoded.plain).subspan(before));
        if (decoded.fault) {
            // A fault in one block drops the earlier ones too, so the result is either whole or
            // empty.
            decoded.plain.clear();
            return decoded;
        }
    }
    return decoded;
}

// ---- writing ----

namespace {

void hand_on(Lz41Encoder& e, Bytes bytes) { drain_write(e.sink, bytes); }

// The size a container reaches at least when its blocks end at `blocks_end` and its table holds `offsets`.
std::uint64_t container_size(std::uint64_t blocks_end, std::size_t offsets) {
    // The signature is already in blocks_end, because offsets count from the start of the file.
    // Blocks ending at 1000 with 4 offsets give 1000 + 16 + 12 = 1028.
    return blocks_end + 4 * std::uint64_t{offsets} + lz41_trailer_size;
}

void hand_on_block(Lz41Encoder& e, Bytes compressed) {
    const std::uint64_t end = e.offsets.back() + std::uint64_t{compressed.size()};
    // Tested before anything is handed on, with one offset more for the block's own end. A refused
    // block leaves no bytes in the sink, and an accepted end fits the 32-bit offset below.
    if (container_size(end, e.offsets.size() + 1) > lz41_max_size) {
        e.fault = fault_of("container size passes 2,147,483,647 bytes");
        return;
    }
    hand_on(e, compressed);
    e.offsets.push_back(static_cast<std::uint32_t>(end));
}

// The buffers are made at the first block, so that an encoder fed blocks compressed elsewhere holds none.
void compress_block(Lz41Encoder& e, Bytes block) {
    e.compressed.resize(lz4_block_bound(e.block_size));
    // The buffer has room for the worst case; only the bytes the encoder reports as used are
    // handed on.
    hand_on_block(e, Bytes(e.compressed).first(encode_lz4_block_hc(block, e.compressed)));
}

// Counts plain bytes going in; false, with the fault, once they would pass what a container holds.
bool count_plain(Lz41Encoder& e, std::size_t size) {
    if (e.plain_size + size > lz41_max_size) {
        e.fault = fault_of("plain size passes 2,147,483,647 bytes");
        return false;
    }
    e.plain_size += size;
    return true;
}

// Takes 64 bits so that counts and sizes can be passed alike. The limits kept by count_plain and
// hand_on_block make the narrowing keep their values.
void put_i32(std::vector<std::uint8_t>& out, std::int64_t v) {
    std::uint8_t b[4];
    store_i32(b, static_cast<std::int32_t>(v));
    out.insert(out.end(), b, b + 4);
}

}  // namespace

Lz41Encoder start_lz41(std::uint32_t block_size, OutputDrain sink) {
    Lz41Encoder e;
    e.block_size = block_size;
    e.sink = sink;
    // A refused block size leaves the sink untouched and offsets empty, which finish_lz41 reports
    // as 0 bytes written.
    if (!block_size_in_range(block_size)) {
        e.fault = block_size_fault(block_size);
        return e;
    }
    // The first block starts right behind the signature. hand_on_block reads the last offset, so
    // this entry must exist before any block is added.
    e.offsets.push_back(lz41_signature_size);
    hand_on(e, signature);
    return e;
}

bool add_lz41_plain(Lz41Encoder& e, Bytes plain) {
    if (e.fault || !count_plain(e, plain.size())) return false;
    while (!plain.empty() && !e.fault) {
        // Allowed only while nothing is pending; otherwise these bytes would overtake the ones
        // already waiting.
        if (e.pending.empty() && plain.size() >= e.block_size) {  // a whole block in place, without a copy
            compress_block(e, plain.first(e.block_size));
            plain = plain.subspan(e.block_size);
            continue;
        }
        // Tops pending up to one block. If it is 10 bytes short and 25 arrive, 10 are taken and
        // compressed with it, and the other 15 go round again.
        const std::size_t take = std::min<std::size_t>(e.block_size - e.pending.size(), plain.size());
        e.pending.reserve(e.block_size);
        e.pending.insert(e.pending.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(take));
        plain = plain.subspan(take);
        if (e.pending.size() == e.block_size) {
            compress_block(e, e.pending);
            e.pending.clear();
        }
    }
    return !e.fault;
}

// Every block but the last must stand for exactly block_size plain bytes, since readers work out
// each block's plain size from the trailer. No plain bytes may be pending either, as this block
// would go out ahead of them.
bool add_lz41_block(Lz41Encoder& e, Bytes compressed, std::uint32_t plain_size) {
    if (e.fault || !count_plain(e, plain_size)) return false;
    hand_on_block(e, compressed);
    return !e.fault;
}

// Call it once, after the last addition: pending and offsets are left as they are, so a second
// call would write them again.
Lz41Written finish_lz41(Lz41Encoder& e) {
    // An empty input is refused because the trailer reader accepts no plain size below 1.
    if (!e.fault && e.plain_size == 0) e.fault = fault_of("plain size 0 out of range");
    if (!e.fault && !e.pending.empty()) compress_block(e, e.pending);
    // Tells how far the sink was filled: up to the end of the last block handed on.
    if (e.fault) return Lz41Written{e.offsets.empty() ? 0 : e.offsets.back(), e.fault};
    std::vector<std::uint8_t> tail;
    tail.reserve(4 * e.offsets.size() + lz41_trailer_size);
    for (std::uint32_t offset : e.offsets) put_i32(tail, offset);
    // The count includes the closing offset, so it is one more than the number of blocks; the
    // reader takes that one off again. Count, plain size and block size must stay in this order.
    put_i32(tail, static_cast<std::int64_t>(e.offsets.size()));
    put_i32(tail, static_cast<std::int64_t>(e.plain_size));
    put_i32(tail, e.block_size);
    hand_on(e, tail);
    return Lz41Written{e.offsets.back() + tail.size(), std::nullopt};
}

Lz41Written encode_lz41(Bytes plain, std::uint32_t block_size, OutputDrain sink) {
    Lz41Encoder e = start_lz41(block_size, sink);
    // The result can be ignored, since a fault stays in the encoder and finish_lz41 returns it.
    add_lz41_plain(e, plain);
    return finish_lz41(e);
}

}  // namespace bf
