// The inspection pass: prints the report of one model image without changing it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "inspection/report.hpp"

namespace bf {

// Prints the file header line, a line for every chunk and the reports of the chunks it understands; returns
// the unaligned count (0 means aligned). Sets report.damaged when the model breaks its framing.
std::int32_t view_pof(Report& report, std::span<const std::uint8_t> pof_bytes);

// The report routine of a chunk ID, or null for a chunk that shows its chunk line alone.
ReportRoutine choose_report(std::string_view id);

// Prints the PINF payload as text up to its first zero byte, then " \n". Returns 1 when the size is unaligned.
std::int32_t view_pinf(Report& report, std::span<const std::uint8_t> payload);

// The verdict lines: "FILE is ALIGNED\n" or, with a name, "FILE <name> is ALIGNED\n" (or UNALIGNED).
void print_verdict(TextSink& sink, std::int32_t unaligned);
void print_named_verdict(TextSink& sink, std::string_view name, std::int32_t unaligned);

}  // namespace bf
