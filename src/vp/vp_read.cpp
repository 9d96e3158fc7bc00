#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/streams.hpp"
#include "pof/le.hpp"
#include "vp/vp_format.hpp"

namespace bf {

namespace {

bool read_at(std::FILE* vp, std::uint64_t offset, std::uint8_t* data, std::size_t size) {
    if (!seek_stream(vp, offset)) return false;
    return size == 0 || std::fread(data, 1, size, vp) == size;
}

}  // namespace

bool read_vp_header(std::FILE* vp, VpHeader& header) {
    if (!vp) return false;
    std::uint8_t bytes[vp_header_size] = {};
    (void)read_at(vp, 0, bytes, sizeof bytes);
    std::memcpy(header.header, bytes, 4);
    header.header[4] = '\0';
    header.version = load_u32(bytes + 4);
    header.index_offset = load_u32(bytes + 8);
    header.num_files = load_u32(bytes + 12);
    return std::memcmp(bytes, "VPVP", 4) == 0;
}

bool load_vp_index(std::FILE* vp, std::uint32_t index_offset, std::uint32_t num_files, VpIndex& index) {
    if (!vp) return false;
    // Read a few thousand entries at a time: the index of a large archive runs to megabytes, and memory the
    // decoded entries do not need would only cost fresh pages.
    constexpr std::size_t entries_at_once = 1489;
    std::vector<std::uint8_t> piece(entries_at_once * vp_entry_size);
    index.clear();
    index.reserve(num_files);
    if (!seek_stream(vp, index_offset)) return false;
    for (std::size_t left = num_files; left > 0;) {
        std::size_t n = std::min(left, entries_at_once);
        if (std::fread(piece.data(), 1, n * vp_entry_size, vp) != n * vp_entry_size) return false;
        for (std::size_t at = 0; at < n * vp_entry_size; at += vp_entry_size)
            index.push_back(decode_vp_index_entry(piece.data() + at));
        left -= n;
    }
    return true;
}

bool load_vp_file(std::FILE* vp, const vp_index_entry& entry, GrowingBuffer& buffer,
                  std::span<const std::uint8_t>& member) {
    return vp && read_stream_at(vp, entry.offset, entry.filesize, buffer, member);
}

}  // namespace bf
