// The check of one model, a file or an archive member, and the line it prints when it does not pass: shared by
// the check forms and the mod forms.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/archive_members.hpp"
#include "cli/model_records.hpp"
#include "cli/summary.hpp"
#include "model/model_road.hpp"
#include "run/pool.hpp"
#include "run/text_sink.hpp"

namespace bf {

struct Checked {
    InspectRun run{};                     // the verdict, unreadable for a model that could not be opened
    std::optional<MemberRead> problem{};  // an archive member that could not be read
    TextSink lines{};                     // what the model prints: nothing when it passes
    std::size_t entry = 0;                // an archive member's place in the index
};

// The one line a model that does not pass prints.
void print_check_line(TextSink& lines, std::string_view name, const InspectRun& run);

// Checks the model file `path`, its line under `name`.
Checked check_file(std::string_view path, std::string_view name, const TextSink& main, Pool<ModelBuffers>& pool);

// The model members of a batch of entries, read in one piece where they lie together, each named by its entry's
// place in `names`, or by its entry's name when `names` is empty.
std::vector<Checked> check_batch(MemberReader& reader, EntryBatch batch, const TextSink& main, Pool<ModelBuffers>& pool,
                                 std::span<const std::string> names = {});

// What a program reads of the model: the check's verdict, or the member's problem in `archive`.
std::string checked_model_record(const Checked& checked, ModelPlace place, const VpArchive* archive, Words words);

// Counts the model and passes its lines on.
void take_checked(Tally& tally, TextSink& sink, Checked& checked);

// 3 when anything is damaged or unreadable (an archive or folder that could not be read among them), else 1 when
// some model would align, else 0.
int check_status(const Tally& tally, bool container_failed);

}  // namespace bf
