/*
 * Reads an archive's header and index and settles on one VpCheck verdict, with the damage put into
 * words. The signature is tested first, then the file's length, then where the index lies and how
 * much of it fits, and last the 2 GiB limit. A damaged index still yields the entries that lie
 * inside the file, unless reading them fails. The member functions compare a single entry with the
 * length stored here, or word the complaint about it.
 */
#include "vp/vp_archive.hpp"

#include <algorithm>

#include "platform/streams.hpp"

namespace bf {

namespace {

std::string short_header_problem(std::uint64_t length) {
    return "the file is " + std::to_string(length) + " bytes long, shorter than its " + std::to_string(vp_header_size) +
           "-byte header";
}

std::string index_offset_problem(const VpArchive& a) {
    return "the index at offset " + std::to_string(a.header.index_offset) + " lies past the end of the file (" +
           std::to_string(a.length) + " bytes)";
}

std::string index_size_problem(const VpArchive& a, std::uint64_t room) {
    return "the index of " + std::to_string(a.header.num_files) + " entries at offset " +
           std::to_string(a.header.index_offset) + " needs " +
           std::to_string(std::uint64_t{a.header.num_files} * vp_entry_size) + " bytes but only " +
           std::to_string(room) + " remain in the file";
}

// Reads the entries that lie inside the file; notes the damage when that is fewer than the header names.
void read_index(VpArchive& a) {
    if (a.header.index_offset > a.length) {
        a.check = VpCheck::damaged_index;
        a.problem = index_offset_problem(a);
        return;
    }
    // Cannot wrap, as a larger offset has returned above. With 100 bytes left and 3 entries named,
    // 100 / 44 gives 2 readable ones, while 132 bytes are needed.
    std::uint64_t room = a.length - a.header.index_offset;
    std::uint64_t readable = std::min<std::uint64_t>(a.header.num_files, room / vp_entry_size);
    if (readable < a.header.num_files) {
        a.check = VpCheck::damaged_index;
        a.problem = index_size_problem(a, room);
    }
    if (!load_vp_index(a.stream.vp, a.header.index_offset, static_cast<std::uint32_t>(readable), a.index, a.facts)) {
        // A failed read can leave entries that were never filled in, so none are kept. This
        // message replaces one about the size.
        a.index.clear();
        a.check = VpCheck::damaged_index;
        a.problem = "the index at offset " + std::to_string(a.header.index_offset) + " could not be read";
    }
}

// The header or the index names a place at or past the limit, which no VP reader can reach. A directory entry's
// offset is no place: nothing is read there.
bool names_past_limit(const VpArchive& a) {
    // Widened before multiplying: 100,000,000 entries take 4,400,000,000 bytes, which would wrap
    // in 32 bits.
    return std::uint64_t{a.header.index_offset} + std::uint64_t{a.header.num_files} * vp_entry_size >=
               vp_offset_limit ||
           a.facts.past_limit;
}

}  // namespace

VpArchive read_vp_archive(VpStream stream) {
    VpArchive a;
    a.stream = stream;
    if (!read_vp_header(stream.vp, a.header)) return a;
    auto length = stream_length(stream.vp);
    // A length that cannot be told counts as 0 and ends as a short header.
    a.length = length.value_or(0);
    if (!length || a.length < vp_header_size) {
        a.check = VpCheck::short_header;
        a.problem = short_header_problem(a.length);
        return a;
    }
    a.check = VpCheck::sound;
    read_index(a);
    // Only a sound archive is tested, so that damage already found keeps its own message.
    if (a.check == VpCheck::sound && names_past_limit(a)) {
        a.check = VpCheck::damaged_index;
        a.problem = vp_past_limit;
    }
    return a;
}

bool member_fits(const VpArchive& archive, const vp_index_entry& entry) {
    // The sum is made in 64 bits, so a large offset cannot wrap round to a small end. A member
    // ending exactly at the file's length fits.
    return std::uint64_t{entry.offset} + entry.filesize <= archive.length;
}

bool member_past_end(const VpArchive& archive, const vp_index_entry& entry) {
    return entry.filesize != 0 && !member_fits(archive, entry);
}

std::string member_past_end_problem(const VpArchive& archive, const vp_index_entry& entry) {
    std::string what = "member ";
    what += entry_name(entry);
    return what + " of " + std::to_string(entry.filesize) + " bytes at offset " + std::to_string(entry.offset) +
           " runs past the end of the file (" + std::to_string(archive.length) + " bytes)";
}

std::string member_unreadable_problem(const vp_index_entry& entry) {
    std::string what = "member ";
    what += entry_name(entry);
    return what + " at offset " + std::to_string(entry.offset) + " could not be read";
}

}  // namespace bf
