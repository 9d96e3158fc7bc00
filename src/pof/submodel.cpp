/*
 * Splits a submodel payload into its head and the BSP blocks behind it. The head reader checks
 * part after part and stops at the first that does not fit, so its fault must be looked at before
 * the parts or bsp_start are used. The decoders of fixed blocks and fields then load from spans
 * whose size the caller has ensured. The top-level walk goes from block to block by stated size,
 * judges each one and keeps those the alignment must act on.
 */
#include "pof/submodel.hpp"

#include "pof/chunk_stream.hpp"
#include "pof/le.hpp"
#include "pof/reader.hpp"

namespace bf {

namespace {

// Loads 12 bytes unchecked; the callers pass positions inside the 60-byte fixed block.
Vec3 read_vec3(const std::uint8_t* p) { return {load_f32(p), load_f32(p + 4), load_f32(p + 8)}; }

// The head's counted strings, their faults phrased as the submodel damage lines have them.
std::optional<PayloadFault> read_head_string(ByteReader& in, const char* what, CountedString& out) {
    // The reader has not moved on any failure, so in.pos is the offset of the length field.
    switch (read_counted_string(in, out)) {
        case StringRead::ok: return std::nullopt;
        case StringRead::no_length:
            return PayloadFault{in.pos, std::string("the chunk ends before the ") + what + " length"};
        case StringRead::negative_length:
            return PayloadFault{in.pos,
                                std::string("the ") + what + " length " + std::to_string(out.length) + " is negative"};
        case StringRead::past_end: break;
    }
    return PayloadFault{in.pos, std::string("the ") + what + " of " + std::to_string(out.length) +
                                    " bytes runs past the end of the chunk"};
}

// The flaw of a block whose header fits, `left` bytes before the payload's end.
BlockFlaw block_flaw(std::span<const std::uint8_t> p, TopBlock& b, std::size_t left) {
    // The order of the checks matters: once the size is known to be at least 8 and at most `left`,
    // the block can be stepped over and loads below its size stay inside the payload.
    if (b.size < bsp_block_header_size) return BlockFlaw::size_below_header;
    if (b.size > left) return BlockFlaw::past_end;
    if (b.type != bsp_defpoints || is_aligned(b.size)) return BlockFlaw::none;
    // Comes before the load below, which needs bytes 16 to 19 of the block.
    if (b.size < defpoints_fields_end) return BlockFlaw::defpoints_too_short;
    b.vertex_offset = load_i32(p.data() + b.at + defpoints_vertex_offset_field);
    // The signed comparison goes first and rejects negative offsets, so the cast to unsigned
    // cannot change the value. An offset equal to the size passes: in a block of 50 bytes, 20 and
    // 50 are accepted, 16 and 51 are not.
    if (b.vertex_offset < static_cast<std::int32_t>(defpoints_fields_end) ||
        static_cast<std::uint32_t>(b.vertex_offset) > b.size)
        return BlockFlaw::vertex_offset_outside;
    return BlockFlaw::none;
}

// The step at `at`, which lies inside the payload.
TopBlock top_block(std::span<const std::uint8_t> p, std::size_t at) {
    // Cannot wrap, because the caller guarantees that `at` is below the payload size.
    std::size_t left = p.size() - at;
    TopBlock b{at, 0, 0};
    if (left < bsp_end_word_size) {
        // Zeros this short pad the payload behind a last block of unaligned size: taken like an end block.
        if (all_zero(p.subspan(at)))
            b.size = static_cast<std::uint32_t>(left);
        else
            b.flaw = BlockFlaw::header_cut;
        return b;
    }
    b.type = load_u32(p.data() + at);
    // Tested before the room for a full header, as an end word may be the payload's last 4 bytes.
    // Whatever follows it is read as the next step.
    if (b.type == bsp_end_block) {
        b.size = bsp_end_word_size;
        return b;
    }
    if (left < bsp_block_header_size) {
        b.flaw = BlockFlaw::header_cut;
        return b;
    }
    // Stored before it is judged, so that a flawed block still reports the size it states.
    b.size = load_u32(p.data() + at + 4);
    b.flaw = block_flaw(p, b, left);
    return b;
}

// Whether the alignment does more with the step than copy it along with its neighbours.
bool acted_on(const TopBlock& b) {
    // End blocks and zero padding are not acted on, so they leave no entry in the walk's result.
    return b.flaw != BlockFlaw::none || b.type == bsp_sortnorm || (b.type == bsp_defpoints && !is_aligned(b.size));
}

}  // namespace

SubmodelHead read_submodel_head(std::span<const std::uint8_t> payload, std::int32_t version) {
    SubmodelHead head;
    ByteReader in{payload};
    if (!in.need(submodel_fixed_size)) {
        head.fault = PayloadFault{0, "the payload of " + std::to_string(payload.size()) +
                                         " bytes is shorter than the 60-byte submodel block"};
        return head;
    }
    head.fixed = in.take(submodel_fixed_size);
    // read_up_to moves on only after a part was read, so on a fault it names the part that failed:
    // with a negative name length it stays at `name` and only the fixed block is valid.
    head.read_up_to = SubmodelPart::name;
    // The assignment is meant: it stores the result in the head and tests it at once, leaving the
    // fault empty on success.
    if ((head.fault = read_head_string(in, "submodel name", head.name))) return head;
    head.read_up_to = SubmodelPart::properties;
    if ((head.fault = read_head_string(in, "properties", head.properties))) return head;
    head.read_up_to = SubmodelPart::fields;
    if (!in.need(submodel_fields_size(version))) {
        head.fault = PayloadFault{in.pos, "the chunk ends inside the movement and BSP size fields"};
        return head;
    }
    head.fields = in.take(submodel_fields_size(version));
    // May equal the payload size, in which case the walk finds no blocks.
    head.bsp_start = in.pos;
    head.read_up_to = SubmodelPart::bsp_data;
    return head;
}

SubmodelFixed read_submodel_fixed(std::span<const std::uint8_t> fixed, std::int32_t version) {
    const std::uint8_t* p = fixed.data();
    SubmodelFixed f{};
    f.number = load_i32(p);
    // Both orders fill bytes 4 to 23: radius 4, parent 8, offset 12, or else parent 4, offset 8,
    // radius 20. The center therefore lies at 24 in either.
    bool radius_first = version > version_radius_first;
    f.radius = load_f32(p + (radius_first ? 4 : 20));
    f.parent = load_i32(p + (radius_first ? 8 : 4));
    f.offset = read_vec3(p + (radius_first ? 12 : 8));
    f.center = read_vec3(p + 24);
    f.bbox_min = read_vec3(p + 36);
    f.bbox_max = read_vec3(p + 48);
    return f;
}

SubmodelFields read_submodel_fields(std::span<const std::uint8_t> fields) {
    const std::uint8_t* p = fields.data();
    SubmodelFields f{};
    f.movement_type = load_i32(p);
    f.movement_axis = load_i32(p + 4);
    // Taken from the span's size, 24 bytes against 16, so no version is needed here. Without
    // translation fields the two values stay 0.
    f.has_translation = fields.size() > submodel_plain_fields_size;
    // Offset of the reserved field: 8, or 16 behind the translation fields, which puts the BSP
    // data size at 12 or 20.
    std::size_t rest = 8;
    if (f.has_translation) {
        f.translation_type = load_i32(p + 8);
        f.translation_axis = load_i32(p + 12);
        rest += submodel_translation_size;
    }
    f.reserved = load_i32(p + rest);
    f.bsp_data_size = load_i32(p + rest + 4);
    return f;
}

// Only the header is checked. The size is returned as stored, so a caller must judge it before
// stepping by it.
std::optional<BspBlock> read_bsp_block(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (!fits_at(bytes, at, bsp_block_header_size)) return std::nullopt;
    return BspBlock{load_u32(bytes.data() + at), load_u32(bytes.data() + at + 4)};
}

void walk_bsp_top_level(std::span<const std::uint8_t> payload, std::size_t from, std::vector<TopBlock>& blocks) {
    blocks.clear();
    // Every step that goes on takes at least 1 byte and at most what is left, so the walk ends and
    // `at` never passes the end.
    for (std::size_t at = from; at < payload.size();) {
        TopBlock b = top_block(payload, at);
        if (acted_on(b)) blocks.push_back(b);
        // The two DEFPOINTS flaws are found after the size has proved usable, so the walk can step
        // over such a block. A cut header has size 0 and would hold the walk in place.
        bool framed = b.flaw == BlockFlaw::none || b.flaw == BlockFlaw::defpoints_too_short ||
                      b.flaw == BlockFlaw::vertex_offset_outside;
        if (!framed) return;
        at += b.size;
    }
}

// Skips the 8-byte block header. The vertex offset is returned without the range check that
// block_flaw makes.
DefpointsFields read_defpoints_fields(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint8_t* p = bytes.data() + at;
    return {load_i32(p + 8), load_i32(p + 12), load_i32(p + defpoints_vertex_offset_field)};
}

std::array<std::int32_t, sortnorm_child_count> read_sortnorm_children(std::span<const std::uint8_t> bytes,
                                                                      std::size_t at) {
    // Child i is loaded from at + 36 + 4 * i, so the last one ends at byte 56 of the block. The
    // offsets come back as stored, unchecked and relative to the block's first byte.
    std::array<std::int32_t, sortnorm_child_count> children{};
    for (std::size_t i = 0; i < sortnorm_child_count; ++i)
        children[i] = load_i32(bytes.data() + at + sortnorm_children_field + 4 * i);
    return children;
}

}  // namespace bf
