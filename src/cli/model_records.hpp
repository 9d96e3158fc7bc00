// What a run says of each model for a program to read (`-json`): one JSON object per model, in the words of its
// form, written to the sink where the model's text lines would go, so that the objects come out in walk order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/archive_members.hpp"
#include "cli/command_line.hpp"
#include "cli/summary.hpp"
#include "model/model_road.hpp"
#include "run/text_sink.hpp"

namespace bf {

// The verdict words of a form: the checks (aligned, would_align, cannot_align, damaged, unreadable), the three
// align forms (written, left_unaligned, damaged, unreadable, unwritable), the alignment of a mod in place (aligned,
// already_aligned, left_unaligned, damaged, unreadable, unwritable).
enum class Words { check, align, mod };

// Where a model lies: a file, or a member of the archive `path` at `member`.
struct ModelPlace {
    std::string_view path;
    std::optional<std::string_view> member;
};

// A model as the check judged it (`words`: check, or mod for one that is left as it is).
std::string checked_record(ModelPlace place, const InspectRun& run, Words words);
// A model as the alignment made it.
std::string aligned_record(ModelPlace place, const AlignRun& run, Words words);
// A model member that could not be read: damaged when it runs past the end of the archive, else unreadable.
std::string member_problem_record(ModelPlace place, MemberRead read, std::string_view what);
// A model of a file the run may not replace, or one it could not open: `verdict` with `reason`.
std::string refused_record(ModelPlace place, std::string_view verdict, std::string_view reason);
// A failure that belongs to no model: an archive that is not one, a folder that cannot be listed or written.
std::string failure_record(std::string_view path, std::string_view verdict, const SystemFailure& failure);

// The summary object: the counts of the form's summary line under the names it prints them, the bytes and the time.
std::string view_summary_record(const Tally& tally);
std::string align_summary_record(const Tally& tally);
std::string mod_summary_record(const Tally& tally, std::uint64_t files, std::uint64_t archives);

// The end of a batch: its summary line on standard error unless `-q`, and its summary object when the run's output
// is for a program.
void finish_batch(TextSink& sink, const Options& options, const std::string& line, const std::string& record);

// Writes the record `make()` gives when the run's output is for a program; else nothing is made.
template <class Make>
void sink_record(TextSink& sink, const Options& options, Make make) {
    if (options.json) sink_json(sink, make());
}

}  // namespace bf
