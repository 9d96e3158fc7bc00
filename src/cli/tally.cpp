/*
 * Sorts each model into one outcome count and raises `models` with it, which keeps the counts
 * adding up to the total. Drivers call one counting function per model, and `add_tally` joins
 * partial tallies.
 */
#include "cli/tally.hpp"

namespace bf {

void count_alignment(Tally& tally, ModelOutcome outcome, std::uint64_t bytes_in, std::uint64_t bytes_out) {
    ++tally.models;
    switch (outcome) {
        case ModelOutcome::aligned: ++tally.written; break;
        case ModelOutcome::left_unaligned: ++tally.left_unaligned; break;
        case ModelOutcome::damaged: ++tally.damaged; break;
        case ModelOutcome::unwritable: ++tally.unwritable; break;
        case ModelOutcome::unreadable: ++tally.unreadable; break;
    }
    // Bytes in and out are added only for written models, so that the two totals compare the same
    // models.
    if (!wrote(outcome)) return;
    tally.bytes_in += bytes_in;
    tally.bytes_out += bytes_out;
}

void count_inspection(Tally& tally, const InspectRun& run) {
    ++tally.models;
    // Tested first: a model whose source failed counts as unreadable even if damage had been found
    // before.
    if (run.unreadable)
        ++tally.unreadable;
    else if (run.damage || run.left_unaligned)
        ++tally.damaged;
    else
        ++(run.unaligned == 0 ? tally.aligned : tally.unaligned);
}

void count_check(Tally& tally, const InspectRun& run) {
    ++tally.models;
    // Here the stored size is added whatever the verdict, unlike in `count_alignment`.
    tally.bytes_in += run.stored_size;
    switch (check_verdict(run)) {
        case CheckVerdict::passes: ++tally.aligned; break;
        case CheckVerdict::would_align: ++tally.unaligned; break;
        case CheckVerdict::cannot_align:
        case CheckVerdict::damaged: ++tally.damaged; break;
        case CheckVerdict::unreadable: ++tally.unreadable; break;
    }
}

void count_problem(Tally& tally, MemberRead read) {
    ++tally.models;
    ++(read == MemberRead::past_end ? tally.damaged : tally.unreadable);
}

// Carries over what `count_alignment` and `count_problem` raise; `start`, `aligned`, `unaligned`
// and `other_case` of `to` stay as they are.
void add_tally(Tally& to, const Tally& from) {
    to.models += from.models;
    to.written += from.written;
    to.left_unaligned += from.left_unaligned;
    to.damaged += from.damaged;
    to.unreadable += from.unreadable;
    to.unwritable += from.unwritable;
    to.bytes_in += from.bytes_in;
    to.bytes_out += from.bytes_out;
}

}  // namespace bf
