#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/buffer.hpp"
#include "platform/processors.hpp"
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

namespace {

// One part's entries as it decoded them: its models numbered from 1 within it until the parts before it are counted.
struct PartFacts {
    std::uint32_t models = 0;
    std::uint64_t member_bytes = 0;
    bool past_limit = false;
    bool read = false;
};

void note_entries(const vp_index_entry* entries, std::size_t count, std::uint32_t* numbers, PartFacts& part) {
    for (std::size_t k = 0; k < count; ++k) {
        const vp_index_entry& entry = entries[k];
        numbers[k] = is_model_entry(entry) ? ++part.models : 0;
        part.member_bytes += entry.filesize;
        part.past_limit = part.past_limit || (!is_directory_entry(entry) &&
                                              std::uint64_t{entry.offset} + entry.filesize >= vp_offset_limit);
    }
}

// Decodes the entries from `first` to `end` of the index at `index_offset`, read a few thousand at a time: the
// decoded entries need no more memory. Each piece's facts are told while its entries are still in the cache.
bool load_index_part(std::FILE* vp, std::uint64_t index_offset, std::size_t first, std::size_t end, VpIndex& index,
                     std::uint32_t* numbers, PartFacts& part) {
    constexpr std::size_t entries_at_once = 1489;
    GrowingBuffer piece;
    for (std::size_t at = first; at < end;) {
        std::size_t n = std::min(end - at, entries_at_once);
        std::span<const std::uint8_t> bytes;
        if (!read_stream_positioned(vp, index_offset + at * vp_entry_size, n * vp_entry_size, piece, bytes))
            return false;
        decode_vp_index_entries(bytes, index.data() + at);
        note_entries(index.data() + at, n, numbers + at, part);
        at += n;
    }
    return true;
}

}  // namespace

bool load_vp_index(std::FILE* vp, std::uint32_t index_offset, std::uint32_t num_files, VpIndex& index,
                   VpIndexFacts& facts) {
    if (!vp) return false;
    // A part is worth a thread from about 16,000 entries: its reading, decoding and page faults then take a
    // millisecond or more, while every driver waits for the index.
    constexpr std::size_t part_least = 16384;
    std::size_t parts =
        positioned_reads_share ? 1 : std::clamp<std::size_t>(num_files / part_least, 1, usable_processors());
    index.clear();
    index.resize(num_files);
    facts = {};
    facts.model_numbers.resize(num_files);
    std::uint32_t* numbers = facts.model_numbers.data();
    std::vector<PartFacts> found(parts);
    auto load_part = [&](std::size_t p) {
        found[p].read = load_index_part(vp, index_offset, num_files * p / parts, num_files * (p + 1) / parts, index,
                                        numbers, found[p]);
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t p = 1; p < parts; ++p) threads.emplace_back(load_part, p);
        load_part(0);
    }
    for (std::size_t p = 0; p < parts; ++p) {
        if (!found[p].read) {
            facts = {};
            return false;
        }
        // The part's models were numbered from 1 within it.
        if (facts.models != 0)
            for (std::size_t i = num_files * p / parts; i < num_files * (p + 1) / parts; ++i)
                if (numbers[i] != 0) numbers[i] += facts.models;
        facts.models += found[p].models;
        facts.member_bytes += found[p].member_bytes;
        facts.past_limit = facts.past_limit || found[p].past_limit;
    }
    return true;
}

bool load_vp_file(std::FILE* vp, const vp_index_entry& entry, GrowingBuffer& buffer,
                  std::span<const std::uint8_t>& member) {
    return vp && read_stream_at(vp, entry.offset, entry.filesize, buffer, member);
}

}  // namespace bf
