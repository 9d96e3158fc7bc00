// The chunk kinds the tool knows, one row each, walked by both passes: the alignment takes a chunk with the
// routine of the first row whose ID and version gate match (basic chunk alignment when none does), the
// inspection prints the report of that row after the chunk line (the chunk line alone when it has none).
//
// A new chunk kind is one row and its two routines.
#pragma once

#include <cstdint>
#include <string_view>

#include "alignment/align_state.hpp"
#include "inspection/report.hpp"

namespace bf {

struct ChunkKind {
    std::string_view id;
    bool (*gate)(std::int32_t version);  // the model versions the row holds for
    ChunkRoutine align;
    ReportRoutine report;  // null: the chunk line alone
};

// The row for a chunk of `id` in a model of `version`: the first that matches, or the row of every other chunk.
const ChunkKind& chunk_kind(std::string_view id, std::int32_t version);

}  // namespace bf
