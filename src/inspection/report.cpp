/*
 * Reports damage, writes the alignment marks that end a line, and trims stored text for display.
 * Each mark has a `piece_most`, the upper bound of its length, and a `put_piece` that writes it
 * and returns the new end; the two must change together.
 */
#include "inspection/report.hpp"

#include <algorithm>

namespace bf {

std::int32_t report_damage(Report& report, const Damage& damage) {
    sink_outside(report.sink, damage_line(report.file_name, damage));  // the name and the chunk ID come from outside
    report.damaged = true;
    // Later damage still prints its line, but the first one found is kept.
    if (!report.damage) report.damage = damage;
    return 1;
}

// The unaligned mark is the longer of the two, so this bound covers both. A length of 6 gives 6 &
// 3 = 2 and takes it; 8 gives 0.
std::size_t piece_most(const TextSink&, StringMark) { return mark_unaligned.size(); }

char* put_piece(char* out, const TextSink& sink, StringMark mark) {
    return put_piece(out, sink, unaligned_by(mark) == 0 ? mark_aligned : mark_unaligned);
}

namespace {

constexpr std::string_view size_mark_head = "(Warning: Unaligned, ", size_mark_middle = " size should be ",
                           size_mark_tail = ")\n";

}  // namespace

std::size_t piece_most(const TextSink& sink, SizeMark mark) {
    return size_mark_head.size() + mark.what.size() + size_mark_middle.size() + piece_most(sink, std::int32_t{}) +
           size_mark_tail.size();
}

char* put_piece(char* out, const TextSink& sink, SizeMark mark) {
    if (unaligned_by(mark) == 0) return put_piece(out, sink, mark_aligned);
    for (std::string_view piece : {size_mark_head, mark.what, size_mark_middle}) out = put_piece(out, sink, piece);
    out = put_piece(out, sink, static_cast<std::int32_t>(padded_size(mark.size)));
    return put_piece(out, sink, size_mark_tail);
}

std::string_view shown_text(std::span<const std::uint8_t> text, std::size_t limit) {
    // The limit is applied before the search for a zero, so no byte beyond it is looked at. The
    // result is a view into `text`, not a copy.
    std::string_view s(reinterpret_cast<const char*>(text.data()), std::min(text.size(), limit));
    return s.substr(0, s.find('\0'));
}

}  // namespace bf
