// The lines several drivers print alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vp/vp_archive.hpp"

namespace bf {

struct TextSink;

// "\nFILE <count>/<total> | NAME: <name>\n", in front of each model of an archive.
void print_model_count_line(TextSink& sink, std::uint32_t count, std::uint32_t total, std::string_view name);

// Clears the screen when the sink writes to a terminal, after what it holds; nothing otherwise, so that redirected
// output holds only the report.
void clear_console(TextSink& sink);

// "Press any key to view next file...", the wait for a key, the clear of the console.
void pause_for_key(TextSink& sink);

// "DAMAGED VP <archive>: <what>\n"
void print_vp_damage(TextSink& sink, std::string_view archive, std::string_view what);

// "Not a VP file." or the damage line, for an archive that is not sound.
void print_vp_check(TextSink& sink, const VpArchive& archive);
// What is wrong with an archive that is not sound, in a few words: "not a VP archive", or its damage.
std::string vp_check_reason(const VpArchive& archive);

// "CANT OPEN FILE: <name>\n", and the system's reason on standard error beside it.
void print_cant_open(TextSink& sink, std::string_view name, std::string_view path, const SystemFailure& failure);

}  // namespace bf
