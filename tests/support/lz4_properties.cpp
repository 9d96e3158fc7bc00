/*
 * Checks the LZ4 codec and the LZ41 container against simpler models of the same work. Blocks are
 * judged by lz4_rule_fault and expanded by expand_lz4_sequences, neither of which calls the
 * decoder, while containers are decoded both whole and step by step. Each check stops at the first
 * broken property and returns its description, so later comparisons can rely on the earlier ones.
 * seed_lz4_inputs supplies sound and damaged inputs in the shapes that lz41_fault and
 * lz4_decoder_fault read.
 */
#include "support/lz4_properties.hpp"

#include <algorithm>

#include "lz4/lz41_container.hpp"
#include "lz4/lz4_block.hpp"
#include "support/lz4_builder.hpp"

namespace bft {

namespace {

constexpr std::size_t guard_size = 32;
constexpr std::uint8_t guard_byte = 0xA5;

using ByteSpan = std::span<const std::uint8_t>;

// A buffer of `size` bytes between two guards, and whether both guards are still whole.
struct Guarded {
    // The whole buffer starts as guard_byte, and only inner() is handed to the decoder. A write
    // beyond either edge therefore shows up in guards_whole, unless it writes that same value.
    explicit Guarded(std::size_t plain_size) : bytes(plain_size + 2 * guard_size, guard_byte), size(plain_size) {}
    std::span<std::uint8_t> inner() { return std::span(bytes).subspan(guard_size, size); }
    bool guards_whole() const {
        auto whole = [](auto first, auto last) {
            return std::all_of(first, last, [](auto b) { return b == guard_byte; });
        };
        return whole(bytes.begin(), bytes.begin() + guard_size) && whole(bytes.end() - guard_size, bytes.end());
    }
    Bytes bytes;
    std::size_t size;
};

// The plain model read as a caller holding only a source would: the last 12 bytes, the table, each block alone.
bf::Lz41Decoded decode_stepwise(ByteSpan file) {
    bf::Lz41Decoded out;
    // A file shorter than 12 bytes is passed whole, since `last` must not ask for more than there
    // is.
    bf::Lz41TrailerRead trailer = bf::read_lz41_trailer(file.size(), file.last(std::min<std::size_t>(file.size(), 12)));
    // Each fault returns before the values it concerns are used: the trailer's table offset and
    // size may slice the file only once the trailer was accepted.
    if (trailer.fault) return {{}, trailer.fault};
    const bf::Lz41Trailer& t = trailer.trailer;
    bf::Lz41LayoutRead table = bf::read_lz41_table(t, file.subspan(t.table_offset, t.table_size));
    if (table.fault) return {{}, table.fault};
    Bytes block_plain(t.block_size);
    for (std::uint32_t i = 0; i < t.block_count; ++i) {
        bf::Lz41Block place = bf::lz41_block(table.layout, i);
        auto fault = bf::decode_lz41_block(table.layout, i, file.subspan(place.offset, place.size), block_plain);
        if (fault) return {{}, fault};
        // The buffer is reused and one full block long. Behind a shorter block it still holds
        // bytes that do not belong to it, so only the block's own plain size is taken.
        out.plain.insert(out.plain.end(), block_plain.begin(), block_plain.begin() + place.plain_size);
    }
    return out;
}

std::string what_of(const bf::Lz41Decoded& d) { return d.fault ? d.fault->what : "no fault"; }

std::string reencoded_fault(const Bytes& plain, std::uint32_t block_size) {
    Bytes again = encode_container(plain, block_size);
    bf::Lz41LayoutRead layout = bf::read_lz41_layout(again);
    if (layout.fault) return "the container written again is damaged: " + layout.fault->what;
    const bf::Lz41Trailer& t = layout.layout.trailer;
    // The encoder leaves no gap behind the 4-byte signature, even when the container that was
    // decoded had one.
    if (layout.layout.offsets[0] != 4)
        return "the container written again begins its first block at " + std::to_string(layout.layout.offsets[0]);
    if (t.block_size != block_size || t.plain_size != plain.size()) return "the trailer written again differs";
    bf::Lz41Decoded back = bf::decode_lz41(again);
    if (back.fault || back.plain != plain) return "the container written again does not decode to its plain bytes";
    return "";
}

std::string round_trip_fault(bf::Lz4BlockEncoder encode, ByteSpan plain) {
    Bytes block(bf::lz4_block_bound(plain.size()));
    // The encoder returns the block's size, and 0 counts as a refusal. That holds for empty input
    // too, whose block still needs one token.
    block.resize(encode(plain, block));
    if (block.empty()) return "refused " + std::to_string(plain.size()) + " bytes";
    if (std::string rules = lz4_rule_fault(block, plain.size()); !rules.empty()) return "encoded: " + rules;
    Guarded back(plain.size());
    if (!bf::decode_lz4_block(block, back.inner())) return "the encoded block does not decode";
    if (!back.guards_whole()) return "the decoder wrote outside the plain span";
    if (!std::equal(plain.begin(), plain.end(), back.inner().begin())) return "the block decodes to other bytes";
    // The same bytes elsewhere in memory, behind a byte, give the same block.
    Bytes moved(plain.size() + 1);
    std::copy(plain.begin(), plain.end(), moved.begin() + 1);
    Bytes again(bf::lz4_block_bound(plain.size()));
    // The size is compared first, because `again` keeps its full bound and only its beginning is
    // the block.
    if (encode(std::span(moved).subspan(1), again) != block.size() ||
        !std::equal(block.begin(), block.end(), again.begin()))
        return "the same bytes elsewhere encode to another block";
    return "";
}

}  // namespace

Bytes expand_lz4_sequences(const Bytes& block) {
    Bytes out;
    const auto sequences = lz4_sequences(block);
    // The result is used without a test, so the block must be one that lz4_sequences can split.
    // lz4_decoder_fault calls this only once lz4_rule_fault has found nothing.
    for (const Lz4Sequence& s : *sequences) {
        auto literals = block.begin() + static_cast<std::ptrdiff_t>(s.literals_at);
        out.insert(out.end(), literals, literals + static_cast<std::ptrdiff_t>(s.literals));
        // A match may reach into its own output, so each byte must be in place before the next is
        // read. After "xyz", distance 1 and length 300 append 300 times 'z'.
        for (std::size_t i = 0; i < s.length; ++i) out.push_back(out[out.size() - s.distance]);
    }
    return out;
}

std::string lz4_round_trip_fault(ByteSpan plain) {
    const std::pair<const char*, bf::Lz4BlockEncoder> modes[] = {{"fast mode: ", bf::encode_lz4_block},
                                                                 {"high-compression mode: ", bf::encode_lz4_block_hc}};
    for (const auto& [mode, encode] : modes)
        if (std::string fault = round_trip_fault(encode, plain); !fault.empty()) return mode + fault;
    return "";
}

std::string lz4_decoder_fault(ByteSpan input) {
    if (input.size() < 3) return "";
    // The length is little-endian: bytes 0x7F, 0x01, 0x00 give 383. The mask keeps it at 1048575
    // or less, which bounds the buffers allocated below.
    const std::size_t plain_size = (input[0] | input[1] << 8 | input[2] << 16) & 0xFFFFF;
    const Bytes block(input.begin() + 3, input.end());
    Bytes exact(plain_size);  // no room around it: the sanitizers see any step outside
    const bool decoded = bf::decode_lz4_block(block, exact);
    Guarded guarded(plain_size);
    if (bf::decode_lz4_block(block, guarded.inner()) != decoded) return "the decoder's verdict depends on the buffer";
    if (!guarded.guards_whole()) return "the decoder wrote outside the plain span";
    const std::string rules = lz4_rule_fault(block, plain_size);
    // Disagreement either way is a fault: accepting a block that breaks a rule, or refusing one
    // that keeps them all.
    if (decoded != rules.empty())
        return decoded ? "the decoder accepted a block that breaks the rules: " + rules
                       : "the decoder refused a sound block";
    if (decoded && exact != expand_lz4_sequences(block)) return "the decoder's bytes differ from the sequences'";
    return "";
}

std::string lz41_fault(ByteSpan input) {
    const bf::Lz41Decoded whole = bf::decode_lz41(input);
    const bf::Lz41Decoded steps = decode_stepwise(input);
    if (what_of(whole) != what_of(steps))
        return "the whole-file fault '" + what_of(whole) + "' differs from '" + what_of(steps) + "'";
    // Both ways reported the same fault, so the property holds and there are no plain bytes to
    // encode again.
    if (whole.fault) return "";
    if (whole.plain != steps.plain) return "the whole-file decode differs from the stepwise one";
    return reencoded_fault(whole.plain, bf::read_lz41_layout(input).layout.trailer.block_size);
}

std::vector<SeedModel> seed_lz4_inputs() {
    std::vector<SeedModel> seeds;
    int n = 0;
    for (const SeedModel& model : seed_models()) {
        // The counter also moves for models that are passed over, so an empty one in a third place
        // is dropped, not replaced by its neighbour.
        if (n++ % 3 != 0 || model.image.empty()) continue;
        for (std::uint32_t block_size : {64u, 4096u})
            seeds.push_back(
                {"lz41-" + std::to_string(block_size) + "-" + model.name, encode_container(model.image, block_size)});
    }
    Bytes plain(3000, 'x');
    for (std::size_t i = 0; i < plain.size(); i += 7) plain[i] = static_cast<std::uint8_t>(i);
    Lz41 sound = lz41_of(plain, 1024);
    seeds.push_back({"lz41-gap", Lz41(sound).gap(8).image()});
    // 3000 bytes in blocks of 1024 make 3 blocks and 4 offsets, so a count of 2 contradicts the
    // table.
    seeds.push_back({"lz41-bad-count", Lz41(sound).count(2).image()});
    // The table still has 4 entries, so the count agrees with it, but the offsets no longer mark
    // where the blocks lie.
    seeds.push_back({"lz41-bad-offsets", Lz41(sound).offsets({4, 4, 9, 12}).image()});
    // The sum of the literals and matches below, 383, stored in front of the block as 127, 1, 0.
    // The empty literals put one match right behind another, and the match of 19 is the shortest
    // that needs an extra length byte: 19 - 4 = 15 leaves a 0 to write.
    const std::size_t raw_plain = 8 + 40 + 19 + 3 + 300 + 13;
    Bytes raw = Lz4Block()
                    .raw({raw_plain & 0xFF, raw_plain >> 8, 0})
                    .literals("abcdefgh")
                    .match(8, 40)
                    .literals("")
                    .match(3, 19)
                    .literals("xyz")
                    .match(1, 300)
                    .last("twelve bytes!")
                    .bytes;
    seeds.push_back({"block-behind-its-length", raw});
    return seeds;
}

}  // namespace bft
