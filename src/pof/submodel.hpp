// Layout of a submodel chunk (OBJ2, SOBJ) and of the BSP blocks in its BSP data.
//
// Payload: a 60-byte fixed block, the name and the properties as counted strings, the 32-bit fields (movement
// type and axis; from version 2301 on translation type and axis; reserved; BSP data size), then BSP blocks to
// the end of the payload.
// A BSP block starts with its type and its size (the whole block, these 8 bytes included); the next block
// starts that many bytes on. Offsets inside blocks count from the block's first byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pof/damage.hpp"
#include "pof/reader.hpp"

namespace bf {

inline constexpr std::size_t submodel_fixed_size = 60;
// Version 2301 and later (and no earlier one, 2300 included) carry the translation type and axis directly
// behind the movement axis.
inline constexpr std::int32_t version_translation_fields = 2301;
inline constexpr std::size_t submodel_plain_fields_size = 16;  // without the translation fields
inline constexpr std::size_t submodel_translation_size = 8;
inline constexpr std::size_t submodel_bsp_size_width = 4;  // the BSP data size is the last of the fields

// The bytes of the fields behind the properties in a model of `version`.
constexpr std::size_t submodel_fields_size(std::int32_t version) {
    return submodel_plain_fields_size + (version >= version_translation_fields ? submodel_translation_size : 0);
}

inline constexpr std::uint32_t bsp_end_block = 0;
inline constexpr std::uint32_t bsp_defpoints = 1;
inline constexpr std::uint32_t bsp_sortnorm = 4;

inline constexpr std::size_t bsp_block_header_size = 8;
inline constexpr std::size_t bsp_end_word_size = 4;  // the alignment walk takes an end block as its type word alone

inline constexpr std::size_t defpoints_size_field = 4;
inline constexpr std::size_t defpoints_vertex_offset_field = 16;
inline constexpr std::size_t defpoints_fields_end = 20;  // vertex data may not start before this

inline constexpr std::size_t sortnorm_children_field = 36;  // front, back, pre, post, on
inline constexpr std::size_t sortnorm_child_count = 5;
inline constexpr std::size_t sortnorm_fields_end = 56;

struct Vec3 {
    float x, y, z;
};

// The fixed block; version 2115 and earlier store parent and offset before the radius.
struct SubmodelFixed {
    std::int32_t number;
    float radius;
    std::int32_t parent;
    Vec3 offset, center, bbox_min, bbox_max;
};

struct SubmodelFields {
    std::int32_t movement_type, movement_axis;
    bool has_translation;  // the model's version carries the two translation fields
    std::int32_t translation_type, translation_axis;
    std::int32_t reserved, bsp_data_size;
};

// The parts of the head in payload order; a head read up to `bsp_data` was read whole.
enum class SubmodelPart { fixed_block, name, properties, fields, bsp_data };

struct SubmodelHead {
    std::span<const std::uint8_t> fixed;  // 60 bytes
    CountedString name, properties;
    std::span<const std::uint8_t> fields;                 // submodel_fields_size(version) bytes
    std::size_t bsp_start = 0;                            // payload offset of the first BSP block
    SubmodelPart read_up_to = SubmodelPart::fixed_block;  // the parts before this one are valid
    std::optional<PayloadFault> fault;                    // set when the head does not fit in the payload
};

// Reads the head of a submodel payload of a model of `version`, checking every length against what remains.
SubmodelHead read_submodel_head(std::span<const std::uint8_t> payload, std::int32_t version);

// `fixed` holds the 60 bytes of the fixed block.
SubmodelFixed read_submodel_fixed(std::span<const std::uint8_t> fixed, std::int32_t version);
// `fields` holds the fields as read by read_submodel_head; their size tells whether translation fields are there.
SubmodelFields read_submodel_fields(std::span<const std::uint8_t> fields);

struct BspBlock {
    std::uint32_t type;
    std::uint32_t size;
};

// The one checked reader of a block header: the header at `at`, when its 8 bytes lie inside `bytes`.
std::optional<BspBlock> read_bsp_block(std::span<const std::uint8_t> bytes, std::size_t at);

// Why the top-level walk cannot take a block as it stands.
enum class BlockFlaw {
    none,
    header_cut,             // the payload ends inside the block header
    size_below_header,      // the block size is below 8
    past_end,               // the block runs past the end of the payload
    defpoints_too_short,    // an unaligned DEFPOINTS block too short to hold its vertex offset
    vertex_offset_outside,  // an unaligned DEFPOINTS block whose vertex offset lies outside 20 to its size
};

// One step of the top-level walk: a block taken by its size, an end block taken as its 4-byte type word, or the
// 1 to 3 zero bytes that pad the payload behind its last block (type 0, their size).
struct TopBlock {
    std::size_t at;                  // payload offset
    std::uint32_t type;              // 0 when not even the type word fits
    std::uint32_t size;              // the bytes the walk takes, or the stated size of a flawed block
    std::int32_t vertex_offset = 0;  // of a DEFPOINTS block of unaligned size
    BlockFlaw flaw = BlockFlaw::none;
};

// The top-level walk of BSP data from payload offset `from` to the end of `payload`, each block header looked at
// once. A block whose header cannot be taken (cut, size below 8, past the end) is the last step, flawed; an
// unaligned DEFPOINTS block whose vertex data cannot be moved is flawed but the walk goes on behind it.
// `blocks` keeps the steps the alignment acts on, in walk order: SORTNORM blocks, DEFPOINTS blocks of unaligned
// size and flawed steps; the blocks between them are copied as they lie. It is emptied first and keeps its memory.
void walk_bsp_top_level(std::span<const std::uint8_t> payload, std::size_t from, std::vector<TopBlock>& blocks);

struct DefpointsFields {
    std::int32_t vertex_count, normal_count, vertex_offset;
};

// `bytes` must hold the 20 bytes from `at`.
DefpointsFields read_defpoints_fields(std::span<const std::uint8_t> bytes, std::size_t at);
// The five child offsets; `bytes` must hold the 56 bytes from `at`.
std::array<std::int32_t, sortnorm_child_count> read_sortnorm_children(std::span<const std::uint8_t> bytes,
                                                                      std::size_t at);

// Whether `n` bytes from `at` lie inside `bytes`, without forming at + n.
inline bool fits_at(std::span<const std::uint8_t> bytes, std::size_t at, std::uint64_t n) {
    return at <= bytes.size() && n <= bytes.size() - at;
}

}  // namespace bf
