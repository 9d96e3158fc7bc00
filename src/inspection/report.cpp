#include "inspection/report.hpp"

#include <algorithm>

namespace bf {

std::int32_t report_damage(Report& report, const Damage& damage) {
    sink_outside(report.sink, damage_line(report.file_name, damage));  // the name and the chunk ID come from outside
    report.damaged = true;
    if (!report.damage) report.damage = damage;
    return 1;
}

std::int32_t print_size_mark(TextSink& sink, std::uint32_t size, std::string_view what) {
    if (is_aligned(size)) {
        sink_write(sink, mark_aligned);
        return 0;
    }
    sink_pieces(sink, "(Warning: Unaligned, ", what, " size should be ", static_cast<std::int32_t>(padded_size(size)),
                ")\n");
    return 1;
}

std::string_view shown_text(std::span<const std::uint8_t> text, std::size_t limit) {
    std::string_view s(reinterpret_cast<const char*>(text.data()), std::min(text.size(), limit));
    return s.substr(0, s.find('\0'));
}

std::int32_t print_string_mark(Report& report, std::int32_t length) {
    bool aligned = (length & 3) == 0;
    sink_write(report.sink, aligned ? mark_aligned : mark_unaligned);
    return aligned ? 0 : 1;
}

}  // namespace bf
