#include <algorithm>
#include <cstring>

#include "pof/le.hpp"
#include "vp/vp_format.hpp"

namespace bf {

std::string_view entry_name(const vp_index_entry& entry) {
    const char* end = std::find(entry.name, entry.name + vp_name_size, '\0');
    return {entry.name, static_cast<std::size_t>(end - entry.name)};
}

bool is_directory_entry(const vp_index_entry& entry) { return entry.filesize == 0 && entry.timestamp == 0; }

bool is_stored_member(const vp_index_entry& entry) {
    return entry.offset != 0 && entry.filesize != 0 && entry.timestamp != 0;
}

bool is_model_entry(const vp_index_entry& entry) {
    if (!is_stored_member(entry)) return false;
    // Four bytes at a time, the last three put in lower case by setting bit 5 (only 'P' and 'p' give 'p' so, and
    // alike for 'o' and 'f'); the field always ends in zeros, so each load stays inside it. Archives hold up to
    // hundreds of thousands of entries, and their models are numbered from every name before any work starts.
    constexpr std::uint32_t dot_pof = 0x666F702E;  // ".pof" as a little-endian word
    for (std::size_t i = 0; i < vp_name_size && entry.name[i] != '\0'; ++i) {
        std::uint32_t word = load_u32(reinterpret_cast<const std::uint8_t*>(entry.name) + i);
        if ((word & 0xFF) == '.' && (word | 0x20202000) == dot_pof) return true;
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
