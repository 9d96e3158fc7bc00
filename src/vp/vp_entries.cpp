#include <algorithm>
#include <bit>
#include <cstring>

#include "pof/le.hpp"
#include "vp/vp_format.hpp"

namespace bf {

// The terminator is searched for by the C library, many bytes at a time: every entry's name is told several times.
std::string_view entry_name(const vp_index_entry& entry) {
    const void* end = std::memchr(entry.name, '\0', vp_name_size);
    return {entry.name, end ? static_cast<std::size_t>(static_cast<const char*>(end) - entry.name) : vp_name_size};
}

bool is_directory_entry(const vp_index_entry& entry) { return entry.filesize == 0 && entry.timestamp == 0; }

bool is_stored_member(const vp_index_entry& entry) {
    return entry.offset != 0 && entry.filesize != 0 && entry.timestamp != 0;
}

bool is_model_entry(const vp_index_entry& entry) {
    if (!is_stored_member(entry)) return false;
    // Eight bytes at a time: the dots before the name's first zero are found together, and each is taken with the
    // three bytes after it, those put in lower case by setting bit 5 (only 'P' and 'p' give 'p' so, and alike for
    // 'o' and 'f'). The field always ends in zeros, so each load stays inside it. Archives hold up to hundreds of
    // thousands of entries, and their models are numbered from every name before any work starts.
    constexpr std::uint32_t dot_pof = 0x666F702E;  // ".pof" as a little-endian word
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080, dots = 0x2E2E2E2E2E2E2E2E;
    const auto* name = reinterpret_cast<const std::uint8_t*>(entry.name);
    for (std::size_t at = 0; at < vp_name_size; at += 8) {
        std::uint64_t word = load_u64(name + at), other = word ^ dots;
        // The high bit of each zero byte, and of some bytes after the first: the lowest is always a zero. A byte
        // taken for a dot that is none fails the word compare, whose low byte is the dot itself.
        std::uint64_t zeros = (word - ones) & ~word & highs;
        std::uint64_t dotted = (other - ones) & ~other & highs;  // the same for the dots
        if (zeros != 0) dotted &= (zeros & (~zeros + 1)) - 1;    // those before the first zero
        for (; dotted != 0; dotted &= dotted - 1) {
            const std::uint8_t* dot = name + at + static_cast<std::size_t>(std::countr_zero(dotted)) / 8;
            if ((load_u32(dot) | 0x20202000) == dot_pof) return true;
        }
        if (zeros != 0) return false;
    }
    return false;
}

// Each field is stored where it goes: an entry made whole and then copied in was read back in pieces other than
// those it was written in, which stalls the processor once an entry, and an index holds hundreds of thousands.
void decode_vp_index_entries(std::span<const std::uint8_t> bytes, vp_index_entry* entries) {
    for (std::size_t at = 0; at + vp_entry_size <= bytes.size(); at += vp_entry_size, ++entries) {
        const std::uint8_t* record = bytes.data() + at;
        entries->offset = load_u32(record);
        entries->filesize = load_u32(record + 4);
        std::memcpy(entries->name, record + 8, vp_name_size);
        std::memset(entries->name + vp_name_size, 0, sizeof entries->name - vp_name_size);
        entries->timestamp = load_u32(record + 40);
    }
}

// The record is written where it goes, into zeros that pad the name: an archive's index runs to hundreds of
// thousands of them.
void write_vp_index_record(ByteWriter& index_bytes, std::string_view name, std::uint32_t offset, std::uint32_t filesize,
                           std::uint32_t timestamp) {
    name = name.substr(0, std::min({name.size(), name.find('\0'), vp_name_size}));
    std::size_t at = index_bytes.size();
    index_bytes.bytes.resize(at + vp_entry_size);
    std::uint8_t* record = index_bytes.bytes.data() + at;
    store_u32(record, offset);
    store_u32(record + 4, filesize);
    std::memcpy(record + 8, name.data(), name.size());
    store_u32(record + 8 + vp_name_size, timestamp);
}

}  // namespace bf
