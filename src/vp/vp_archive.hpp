// An input archive as the drivers see it: its header and index, checked against the file's length before
// anything is allocated or read, and one line for everything found wrong.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffer.hpp"
#include "platform/text_sink.hpp"
#include "vp/vp_format.hpp"

namespace bf {

// An open archive stream and the name it is known by in messages.
struct VpStream {
    std::FILE* vp = nullptr;
    std::string_view name;
};

enum class VpCheck {
    sound,
    not_vp,         // no stream, or the signature is not "VPVP"
    short_header,   // the signature is there but the file ends inside the header
    damaged_index,  // the index does not lie inside the file, or cannot be read
};

struct VpArchive {
    VpStream stream;
    std::uint64_t length = 0;
    VpHeader header;
    std::vector<vp_index_entry> index;  // every entry that lies inside the file, also when the index is damaged
    VpCheck check = VpCheck::not_vp;
    std::string problem;  // what is wrong, for short_header and damaged_index
};

VpArchive read_vp_archive(VpStream stream);

// "DAMAGED VP <archive>: <what>\n"
std::string vp_damage_line(std::string_view archive, std::string_view what);

// Prints "Not a VP file." or the damage line for an archive that is not sound.
void print_vp_check(TextSink& sink, const VpArchive& archive);

// The number of model entries in an index.
std::uint32_t count_model_entries(const std::vector<vp_index_entry>& index);

// The member's bytes lie inside the file.
bool member_fits(const VpArchive& archive, const vp_index_entry& entry);

// The entry names bytes, and some of them lie past the end of the file: the archive is damaged there.
bool member_past_end(const VpArchive& archive, const vp_index_entry& entry);

// Prints the damage line for a member that runs past the end of the file.
void print_member_past_end(TextSink& sink, const VpArchive& archive, const vp_index_entry& entry);

// Prints the damage line for a member whose bytes could not be read.
void print_member_unreadable(TextSink& sink, const VpArchive& archive, const vp_index_entry& entry);

// Loads a member for a driver into `buffer`, reused from one member to the next. A member that runs past the end,
// or cannot be read, gets its damage line and false.
bool load_checked_member(TextSink& sink, const VpArchive& archive, const vp_index_entry& entry, GrowingBuffer& buffer,
                         std::span<const std::uint8_t>& member);

}  // namespace bf
