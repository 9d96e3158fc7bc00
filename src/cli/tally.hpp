// What became of each model of a batch, counted the same way by every driver for its summary line: the counts
// add up to the models.
#pragma once

#include <cstdint>

#include "cli/archive_members.hpp"
#include "cli/summary.hpp"
#include "model/model_road.hpp"

namespace bf {

// One alignment: written (aligned, or left unaligned), with the model's bytes as read and as written; or
// damaged, unwritable, unreadable.
void count_alignment(Tally& tally, ModelOutcome outcome, std::uint64_t bytes_in, std::uint64_t bytes_out);

// One inspection: unreadable; damaged, as is a model the alignment would refuse or leave unaligned; or its
// verdict, ALIGNED or UNALIGNED.
void count_inspection(Tally& tally, const InspectRun& run);

// One check: as an inspection, but a model that would be changed (its version raised, say) is unaligned.
void count_check(Tally& tally, const InspectRun& run);

// A model member that could not be read: damaged when it runs past the end of the archive, else unreadable.
void count_problem(Tally& tally, MemberRead read);

void add_tally(Tally& to, const Tally& from);

}  // namespace bf
