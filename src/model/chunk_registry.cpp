#include "model/chunk_registry.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "alignment/basic.hpp"
#include "alignment/shield.hpp"
#include "alignment/strings.hpp"
#include "alignment/submodel.hpp"
#include "inspection/basic.hpp"
#include "inspection/strings.hpp"
#include "inspection/submodel.hpp"

namespace bf {

namespace {

bool any_version(std::int32_t) { return true; }
// Thrusters carry properties from version 2117 on; an older FUEL chunk is padded as a whole and reported by its
// thruster count alone.
bool above_2116(std::int32_t version) { return version > version_fuel_properties; }

// Tested in this order. HDR2, OHDR, SHLD, " EYE", GPNT, MPNT, TGUN, TMIS, ACEN and every ID the tool does not
// know are the last row's.
constexpr ChunkKind chunk_kinds[] = {
    {"FUEL", above_2116, align_fuel, view_fuel},          {"FUEL", any_version, align_fuel_count, view_fuel_count},
    {"GLOW", any_version, align_glow, view_glow},         {"TXTR", any_version, align_txtr, view_txtr},
    {"SPCL", any_version, align_spcl, view_spcl},         {"DOCK", any_version, align_dock, view_dock},
    {"PATH", any_version, align_path, view_path},         {"OBJ2", any_version, align_submodel, view_submodel},
    {"SOBJ", any_version, align_submodel, view_submodel}, {"SLDC", any_version, align_sldc, nullptr},
    {"PINF", any_version, align_pinf, view_pinf},         {"SLC2", any_version, copy_slc2, nullptr},
};

constexpr ChunkKind any_other_chunk{"", any_version, align_basic, nullptr};

// An ID of at most 4 bytes as one word, its unused bytes zero: two IDs are equal when their words are, which spares
// every chunk of every pass a comparison of strings against each row.
constexpr std::uint32_t id_word(std::string_view id) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        if (i < id.size()) word |= std::uint32_t{static_cast<unsigned char>(id[i])} << (8 * i);
    return word;
}

template <std::size_t... I>
constexpr std::array<std::uint32_t, sizeof...(I)> id_words_of(std::index_sequence<I...>) {
    return {id_word(chunk_kinds[I].id)...};
}

constexpr auto chunk_kind_words = id_words_of(std::make_index_sequence<std::size(chunk_kinds)>());

}  // namespace

const ChunkKind& chunk_kind(std::string_view id, std::int32_t version) {
    if (id.size() > 4) return any_other_chunk;
    const std::uint32_t word = id_word(id);
    for (std::size_t i = 0; i < std::size(chunk_kinds); ++i)
        if (chunk_kind_words[i] == word && chunk_kinds[i].gate(version)) return chunk_kinds[i];
    return any_other_chunk;
}

}  // namespace bf
