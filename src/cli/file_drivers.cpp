// The single-file drivers: align one model into another file, inspect one model.
#include <string>

#include "cli/drivers.hpp"
#include "cli/model_records.hpp"
#include "cli/output.hpp"
#include "cli/tally.hpp"
#include "model/model_road.hpp"
#include "model/view_pof.hpp"
#include "platform/console.hpp"
#include "run/batch.hpp"
#include "run/text_sink.hpp"

namespace bf {

namespace {

// Both drivers return this call's result directly, so an unreadable input prints one fixed line,
// then the system's reason, and ends in status 1.
int cant_open(std::string_view file, const SystemFailure& failure, TextSink& sink) {
    sink_write(sink, "CANT OPEN FILE.");
    sink_os_error(sink, file, failure);
    return status_failed;
}

}  // namespace

int align_file_pof(std::string_view in, std::string_view out, const Options& options, TextSink& sink) {
    if (in == out) {
        sink_write(sink, "In and out folders cant be the same.");
        sink_record(sink, options, [&] {
            return failure_record(out, "unwritable", system_error("the input and the output are one file"));
        });
        // The refused run still ends its records with a summary, here of an empty tally.
        sink_record(sink, options, [&] { return align_summary_record(Tally{}); });
        return status_failed;
    }
    if (!options.json) clear_console(sink);
    ModelBuffers buffers;
    buffers.workers = batch_workers(options.threads);
    buffers.submodel_workers = submodel_workers(options.threads);
    AlignRun run = align_model_file(in, in, out, sink, buffers);
    // One model is tallied like a batch of one. This comes before the unreadable return, so a
    // model that can't be opened gets its record and summary too.
    if (options.json) {
        Tally tally;
        count_alignment(tally, run.outcome, run.size_in, run.size_out);
        sink_json(sink, aligned_record({in, {}}, run, Words::align));
        sink_json(sink, align_summary_record(tally));
    }
    if (run.outcome == ModelOutcome::unreadable) return cant_open(in, run.failure, sink);
    return run.outcome == ModelOutcome::aligned ? status_ok : status_failed;
}

int view_file_pof(std::string_view file, TextSink& sink) {
    ModelBuffers buffers;
    // This form takes no options, so 0 is passed in place of a thread count.
    buffers.workers = batch_workers(0);
    InspectRun run = inspect_model_file(file, file, sink, buffers);
    if (run.unreadable) return cant_open(file, run.failure, sink);
    print_verdict(sink, run.unaligned);
    // Only damage makes the status 1: an unaligned model gets its verdict printed and still ends
    // in 0.
    return run.damage ? status_failed : status_ok;
}

}  // namespace bf
