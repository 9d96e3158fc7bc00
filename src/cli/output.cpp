/*
 * Puts together the report lines and console steps that drivers have in common. Text from outside,
 * such as archive and model names, goes through the sink's outside-text path, while fixed words
 * are written directly.
 */
#include "cli/output.hpp"

#include "platform/console.hpp"
#include "run/text_sink.hpp"

namespace bf {

void print_model_count_line(TextSink& sink, std::uint32_t count, std::uint32_t total, std::string_view name) {
    sink_pieces(sink, "\nFILE ", static_cast<std::int32_t>(count), "/", static_cast<std::int32_t>(total),
                " | NAME: ", OutsideText{name}, "\n");
}

void clear_console(TextSink& sink) {
    if (!sink.terminal || !sink.stream) return;
    // What the sink holds must reach the terminal before the clear, or it would appear on the
    // fresh screen.
    sink_flush(sink);
    clear_screen(sink.stream);
}

void pause_for_key(TextSink& sink) {
    sink_write(sink, "Press any key to view next file...");
    // Without this flush the prompt could still sit in the sink while the program waits.
    sink_flush(sink);
    wait_for_key();
    clear_console(sink);
}

void print_vp_damage(TextSink& sink, std::string_view archive, std::string_view what) {
    sink_outside(sink, named_line("DAMAGED VP ", archive, what));
}

void print_vp_check(TextSink& sink, const VpArchive& archive) {
    if (archive.check == VpCheck::not_vp)
        sink_write(sink, "Not a VP file.\n");
    else if (archive.check != VpCheck::sound)
        print_vp_damage(sink, archive.stream.name, archive.problem);
}

std::string vp_check_reason(const VpArchive& archive) {
    // Meant for an archive that is not sound; for a sound one it returns `problem` as it stands.
    return archive.check == VpCheck::not_vp ? "not a VP archive" : archive.problem;
}

void print_cant_open(TextSink& sink, std::string_view name, std::string_view path, const SystemFailure& failure) {
    sink_pieces(sink, "CANT OPEN FILE: ", OutsideText{name}, "\n");
    sink_os_error(sink, path, failure);
}

}  // namespace bf
