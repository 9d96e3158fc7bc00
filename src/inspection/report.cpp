#include "inspection/report.hpp"

namespace bf {

std::int32_t report_damage(Report& report, const Damage& damage) {
    sink_outside(report.sink, damage_line(report.file_name, damage));  // the name and the chunk ID come from outside
    report.damaged = true;
    if (!report.damage) report.damage = damage;
    return 1;
}

std::int32_t print_string_mark(Report& report, std::int32_t length) {
    bool aligned = (length & 3) == 0;
    sink_write(report.sink, aligned ? mark_aligned : mark_unaligned);
    return aligned ? 0 : 1;
}

}  // namespace bf
