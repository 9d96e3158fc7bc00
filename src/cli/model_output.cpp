#include "cli/model_output.hpp"

#include <string>

#include "alignment/align_pof.hpp"
#include "platform/files.hpp"
#include "platform/text_sink.hpp"

namespace bf {

namespace {

void append_to_file(void* write, std::span<const std::uint8_t> bytes) {
    append_atomic_write(*static_cast<AtomicWrite*>(write), bytes);
}

void discard(void*, std::span<const std::uint8_t>) {}

}  // namespace

bool align_model_to_file(std::span<const std::uint8_t> image, std::string_view name, std::string_view out,
                         TextSink& sink) {
    AtomicWrite write;
    std::string error;
    bool writable = begin_atomic_write(std::filesystem::path(out), write, error);
    // An output that cannot be created is reported after the pass's lines, as a write that fails later is.
    OutputDrain drain = writable ? OutputDrain{append_to_file, &write} : OutputDrain{discard, nullptr};
    StreamedResult result = align_pof_streamed(image, sink, drain);
    if (result.damage) {
        abandon_atomic_write(write);
        sink_write(sink, damage_line(name, *result.damage));
        return false;
    }
    if (writable && commit_atomic_write(write, error)) return true;
    sink_printf(sink, "CANT WRITE FILE: %.*s\n", static_cast<int>(out.size()), out.data());
    return false;
}

}  // namespace bf
