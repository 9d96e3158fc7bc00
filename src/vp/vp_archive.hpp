// An input archive as the drivers see it: its header and index, checked against the file's length before
// anything is allocated or read, and what is found wrong in words for the damage line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffer.hpp"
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
    damaged_index,  // the index does not lie inside the file, cannot be read, or names places past 2 GiB
};

struct VpArchive {
    VpStream stream;
    std::uint64_t length = 0;
    VpHeader header;
    VpIndex index;       // every entry that lies inside the file, also when the index is damaged
    VpIndexFacts facts;  // of those entries
    VpCheck check = VpCheck::not_vp;
    std::string problem;  // what is wrong, for short_header and damaged_index
};

VpArchive read_vp_archive(VpStream stream);

// The member's bytes lie inside the file.
bool member_fits(const VpArchive& archive, const vp_index_entry& entry);

// The entry names bytes, and some of them lie past the end of the file: the archive is damaged there.
bool member_past_end(const VpArchive& archive, const vp_index_entry& entry);

// What is wrong with a member, in the words of the archive's damage line.
std::string member_past_end_problem(const VpArchive& archive, const vp_index_entry& entry);
std::string member_unreadable_problem(const vp_index_entry& entry);

}  // namespace bf
