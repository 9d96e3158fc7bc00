/*
 * Turns what a check, an alignment or a failure left behind into one JSON line. A model's record
 * starts from its place, takes a verdict word that depends on the form's `Words`, and gains sizes,
 * versions and a reason only where the run has them to give. The summary records read a finished
 * tally and the clock, and `finish_batch` sends a summary out on two separate channels. The record
 * functions only return strings; writing them is left to the caller.
 */
#include "cli/model_records.hpp"

#include <chrono>

#include "cli/json_lines.hpp"

namespace bf {

namespace {

// The switch has no default, so a compiler that warns of unhandled enumerators points at a verdict
// added later; the return after it serves values outside the enumeration.
std::string_view check_word(CheckVerdict verdict) {
    switch (verdict) {
        case CheckVerdict::passes: return "aligned";
        case CheckVerdict::would_align: return "would_align";
        case CheckVerdict::cannot_align: return "cannot_align";
        case CheckVerdict::damaged: return "damaged";
        case CheckVerdict::unreadable: return "unreadable";
    }
    return "unreadable";
}

// A model the alignment of a mod leaves as it is.
std::string_view kept_word(CheckVerdict verdict) {
    // Only two verdicts change their word for a mod: a model that passes was aligned before the
    // run, and one that cannot be aligned stays as it lies. Damaged and unreadable models keep the
    // check's words.
    switch (verdict) {
        case CheckVerdict::passes: return "already_aligned";
        case CheckVerdict::cannot_align: return "left_unaligned";
        default: return check_word(verdict);
    }
}

std::string_view align_word(ModelOutcome outcome, Words words) {
    switch (outcome) {
        // The same outcome has two words: a mod is changed in place, so its model is "aligned",
        // while any other form says "written".
        case ModelOutcome::aligned: return words == Words::mod ? "aligned" : "written";
        case ModelOutcome::left_unaligned: return "left_unaligned";
        case ModelOutcome::damaged: return "damaged";
        case ModelOutcome::unwritable: return "unwritable";
        case ModelOutcome::unreadable: return "unreadable";
    }
    return "unreadable";
}

// Gives no reason both when there is no failure and when its text is empty. The view points into
// `failure`, which must outlive it.
std::optional<std::string_view> reason_of(const SystemFailure& failure) {
    if (!failure || failure->reason.empty()) return std::nullopt;
    return failure->reason;
}

// For a plain file `member` stays empty, which tells its record from that of an archive's member.
JsonModel placed(ModelPlace place) {
    JsonModel model;
    model.path = place.path;
    model.member = place.member;
    return model;
}

}  // namespace

std::string checked_record(ModelPlace place, const InspectRun& run, Words words) {
    JsonModel model = placed(place);
    CheckVerdict verdict = check_verdict(run);
    // The verdict is judged once and drives both the word and the reason, so the two cannot
    // disagree.
    model.verdict = words == Words::mod ? kept_word(verdict) : check_word(verdict);
    model.lz41 = run.container == Container::lz41;
    model.version_in = run.version;
    // An unreadable model gets no size here, whatever `stored_size` holds.
    if (!run.unreadable) model.bytes_in = run.stored_size;
    // Declared outside the conditions so that the text is still alive when the line is made, even
    // if the model keeps no more than a view of it.
    std::string damage = run.damage ? describe_damage(*run.damage) : std::string();
    // A run has one verdict, so at most one of these three conditions sets a reason; a model that
    // passes or would align gets none here.
    if (verdict == CheckVerdict::damaged) model.reason = damage;
    if (verdict == CheckVerdict::cannot_align) model.reason = run.leftover;
    if (verdict == CheckVerdict::unreadable) model.reason = reason_of(run.failure);
    return json_model_line(model);
}

std::string aligned_record(ModelPlace place, const AlignRun& run, Words words) {
    JsonModel model = placed(place);
    model.verdict = align_word(run.outcome, words);
    model.lz41 = run.container == Container::lz41;
    model.version_in = run.version_in;
    // A size of 0 is left out only for an unreadable model, where it says nothing. An unreadable
    // run with `size_in` 4096 still reports 4096, and a damaged one with 0 reports 0.
    if (run.outcome != ModelOutcome::unreadable || run.size_in != 0) model.bytes_in = run.size_in;
    // `count_alignment` asks the same `wrote` before it adds bytes, so the models with a
    // `bytes_out` here are those in the summary's byte totals. `bytes_in` is also given for
    // others, so adding it up over the records can exceed the summary's figure.
    if (wrote(run.outcome)) {
        model.version_out = run.version_out;
        model.bytes_out = run.size_out;
    }
    std::string damage = run.damage ? describe_damage(*run.damage) : std::string();
    if (run.outcome == ModelOutcome::damaged) model.reason = damage;
    if (run.outcome == ModelOutcome::left_unaligned) model.reason = run.leftover;
    if (run.outcome == ModelOutcome::unreadable || run.outcome == ModelOutcome::unwritable)
        model.reason = reason_of(run.failure);
    return json_model_line(model);
}

std::string member_problem_record(ModelPlace place, MemberRead read, std::string_view what) {
    JsonModel model = placed(place);
    // The same split as in `count_problem`, so that the record and the summary count agree.
    model.verdict = read == MemberRead::past_end ? "damaged" : "unreadable";
    model.reason = what;
    return json_model_line(model);
}

std::string refused_record(ModelPlace place, std::string_view verdict, std::string_view reason) {
    JsonModel model = placed(place);
    // The caller's word is taken as it is and does not pass through `Words`, so it has to be one
    // the form uses.
    model.verdict = verdict;
    model.reason = reason;
    return json_model_line(model);
}

std::string failure_record(std::string_view path, std::string_view verdict, const SystemFailure& failure) {
    // Unlike `reason_of`, a missing failure becomes an empty text here, not an absent one.
    return json_failure_line(path, verdict, failure ? std::string_view(failure->reason) : std::string_view());
}

namespace {

// The steady clock does not jump when the system time is set, so the difference is never negative;
// 250 ms give 0.25.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void finish_batch(TextSink& sink, const Options& options, const std::string& line, const std::string& record) {
    // `-q` silences the text line alone; the summary object still goes out when the output is for
    // a program.
    if (!options.quiet) sink_error_line(sink, line);
    sink_record(sink, options, [&] { return record; });
}

std::string view_summary_record(const Tally& t) {
    const JsonCount counts[] = {{"models", t.models},
                                {"aligned", t.aligned},
                                {"unaligned", t.unaligned},
                                {"damaged", t.damaged},
                                {"unreadable", t.unreadable}};
    // The clock is read anew here, so the time can differ slightly from the one in the text line
    // made from the same tally.
    return json_summary_line(counts, t.bytes_in, t.bytes_out, seconds_since(t.start));
}

std::string align_summary_record(const Tally& t) {
    // These names carry spaces, as the summary line prints them, where the verdict words of single
    // models carry underscores.
    const JsonCount counts[] = {
        {"models", t.models},   {"written", t.written},       {"left unaligned", t.left_unaligned},
        {"damaged", t.damaged}, {"unreadable", t.unreadable}, {"unwritable", t.unwritable}};
    return json_summary_line(counts, t.bytes_in, t.bytes_out, seconds_since(t.start));
}

std::string mod_summary_record(const Tally& t, std::uint64_t files, std::uint64_t archives) {
    // For a mod, `written` appears as "aligned" and `aligned` as "already aligned": 5 models
    // rewritten and 3 that passed give 5 and 3 in that order.
    const JsonCount counts[] = {{"models", t.models},           {"files", files},
                                {"archives", archives},         {"aligned", t.written},
                                {"already aligned", t.aligned}, {"damaged or left unaligned", t.damaged},
                                {"unreadable", t.unreadable},   {"unwritable", t.unwritable}};
    return json_summary_line(counts, t.bytes_in, t.bytes_out, seconds_since(t.start));
}

}  // namespace bf
