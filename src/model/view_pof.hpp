// The inspection pass: prints the report of one model without changing it.
#pragma once

#include <cstdint>
#include <string_view>

#include "inspection/report.hpp"
#include "pof/input_source.hpp"

namespace bf {

// Reads the model from `in` chunk by chunk, holding only the chunks whose records it parses, and prints the file
// header line, a line for every chunk and the reports of the chunks it understands; returns the unaligned count
// (0 means aligned). Sets report.damaged when the model breaks its framing, report.unreadable when the source
// fails part-way (the report then stops where it was).
std::int32_t view_pof(Report& report, InputSource in);

// The verdict lines: "FILE is ALIGNED\n" or, with a name, "FILE <name> is ALIGNED\n" (or UNALIGNED).
void print_verdict(TextSink& sink, std::int32_t unaligned);
void print_named_verdict(TextSink& sink, std::string_view name, std::int32_t unaligned);

}  // namespace bf
