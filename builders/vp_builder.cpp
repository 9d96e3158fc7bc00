/*
 * Collects index entries and member data separately, then joins them as header, data and index
 * when image() is called. The builder calls return the same object for chaining, and their order
 * fixes both the data layout and the index order. parse_vp() and member_bytes() go the other way
 * and throw std::invalid_argument when a range runs past the archive.
 */
#include "builders/vp_builder.hpp"

#include <stdexcept>

#include "pof/le.hpp"

namespace bft {

Vp& Vp::member(std::string_view name, const Bytes& bytes, std::uint32_t timestamp) {
    // The offset must be taken before the append: with a first member of 10 bytes, the entries
    // read 16 and 26.
    entries.push_back({data_end(), static_cast<std::uint32_t>(bytes.size()), std::string(name), timestamp});
    data.append(bytes);
    return *this;
}

Vp& Vp::directory(std::string_view name, std::uint32_t offset) { return entry(offset, 0, name, 0); }

Vp& Vp::entry(std::uint32_t offset, std::uint32_t filesize, std::string_view name, std::uint32_t timestamp) {
    entries.push_back({offset, filesize, std::string(name), timestamp});
    return *this;
}

Vp& Vp::gap(const Bytes& bytes) {
    data.append(bytes);
    return *this;
}

Vp& Vp::version(std::int32_t v) {
    ver = v;
    return *this;
}

Vp& Vp::signature(std::string_view four) {
    sig = four;
    return *this;
}

// Only the header's two words change; image() still puts the real index right behind the data.
Vp& Vp::declare_index(std::uint32_t index_offset, std::uint32_t num_files) {
    declared_index_offset = index_offset;
    declared_num_files = num_files;
    return *this;
}

Bytes Vp::image() const { return Payload().append(header_image()).append(data).append(index_image()).bytes; }

Bytes Vp::header_image() const {
    Payload out;
    out.text(sig).i32(ver);
    out.u32(declared_index_offset.value_or(data_end()));
    out.u32(declared_num_files.value_or(static_cast<std::uint32_t>(entries.size())));
    return out.bytes;
}

Bytes Vp::index_image() const {
    Payload out;
    for (const auto& e : entries) {
        // Without this check the unsigned 32 - size below would wrap to a huge zero count.
        if (e.name.size() > 32) throw std::invalid_argument("a VP name has at most 32 bytes");
        out.u32(e.offset).u32(e.filesize).text(e.name).zeros(32 - e.name.size()).u32(e.timestamp);
    }
    return out.bytes;
}

ParsedVp parse_vp(const Bytes& archive) {
    if (archive.size() < 16) throw std::invalid_argument("shorter than a VP header");
    ParsedVp vp;
    vp.signature.assign(archive.begin(), archive.begin() + 4);
    vp.version = bf::load_i32(archive.data() + 4);
    vp.index_offset = bf::load_u32(archive.data() + 8);
    vp.num_files = bf::load_u32(archive.data() + 12);
    // The 44ull makes the sum 64-bit, so a large num_files cannot wrap round and pass. An entry is
    // 4 + 4 + 32 + 4 bytes.
    if (archive.size() < vp.index_offset + 44ull * vp.num_files) throw std::invalid_argument("index past the end");
    for (std::uint32_t i = 0; i < vp.num_files; ++i) {
        const std::uint8_t* e = archive.data() + vp.index_offset + 44ull * i;
        std::string name(reinterpret_cast<const char*>(e + 8), 32);
        // A name filling all 32 bytes has no zero; find then gives npos and the minimum keeps 32.
        name.resize(std::min(name.size(), name.find('\0')));
        vp.entries.push_back({bf::load_u32(e), bf::load_u32(e + 4), name, bf::load_u32(e + 40)});
    }
    return vp;
}

Bytes member_bytes(const Bytes& archive, const VpEntry& entry) {
    if (archive.size() < std::uint64_t{entry.offset} + entry.filesize) throw std::invalid_argument("member past end");
    return Bytes(archive.begin() + entry.offset, archive.begin() + entry.offset + entry.filesize);
}

}  // namespace bft
