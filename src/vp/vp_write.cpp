#include <chrono>
#include <cstring>
#include <limits>

#include "pof/le.hpp"
#include "vp/vp_format.hpp"

namespace bf {

namespace {

vp_index_entry new_entry(std::string_view name, std::uint32_t offset, std::uint32_t filesize, std::uint32_t timestamp) {
    vp_index_entry entry;
    entry.offset = offset;
    entry.filesize = filesize;
    name = name.substr(0, std::min(name.size(), name.find('\0')));
    std::memcpy(entry.name, name.data(), std::min(name.size(), vp_name_size));
    entry.timestamp = timestamp;
    return entry;
}

VpAppend outcome(const VpWriter& writer) {
    VpAppend result;
    result.ok = writer.file.error.empty();
    result.error = writer.file.error;
    return result;
}

VpAppend refused(std::string error) {
    VpAppend result;
    result.error = std::move(error);
    return result;
}

void header_bytes(std::uint8_t (&bytes)[vp_header_size], std::uint32_t index_offset, std::uint32_t num_files) {
    std::memcpy(bytes, "VPVP", 4);
    store_u32(bytes + 4, vp_written_version);
    store_u32(bytes + 8, index_offset);
    store_u32(bytes + 12, num_files);
}

constexpr std::size_t gathered = std::size_t{1} << 20;  // small members are gathered up to this much

void write_pending(VpWriter& writer) {
    append_atomic_write(writer.file, writer.pending.bytes);
    writer.pending.bytes.clear();
}

// Bytes of the archive already handed to the file: everything before the data end but what is gathered.
std::uint64_t written_end(const VpWriter& writer) { return writer.index_offset - writer.pending.size(); }

}  // namespace

bool start_vp_archive(const std::filesystem::path& path, VpWriter& writer, std::string& error,
                      std::uint64_t expected_size) {
    writer = VpWriter{};
    if (!begin_atomic_write(path, writer.file, error, expected_size, SpecialTarget::refuse)) return false;
    const std::uint8_t room[vp_header_size] = {};  // the header, written last
    append_atomic_write(writer.file, room);
    return true;
}

VpMember begin_vp_member(const VpWriter& writer) { return {writer.index_offset, 0}; }

VpAppend append_vp_member(VpWriter& writer, VpMember& member, std::span<const std::uint8_t> piece) {
    if (piece.size() > std::numeric_limits<std::uint32_t>::max() - writer.index_offset)
        return refused("the new archive would pass the 4 GiB its offsets can address");
    if (piece.size() < gathered) {
        append_bytes(writer.pending, piece);
        if (writer.pending.size() >= gathered) write_pending(writer);
    } else {
        write_pending(writer);
        append_atomic_write(writer.file, piece);
    }
    writer.index_offset += static_cast<std::uint32_t>(piece.size());
    member.size += piece.size();
    return outcome(writer);
}

void end_vp_member(VpWriter& writer, const VpMember& member, std::string_view name, std::uint32_t timestamp) {
    auto filesize = static_cast<std::uint32_t>(member.size);
    bool directory = filesize == 0 && timestamp == 0;
    write_vp_index_entry(writer.index, new_entry(name, directory ? 0 : member.offset, filesize, timestamp));
    writer.num_files += 1;
}

void drop_vp_member(VpWriter& writer, const VpMember& member) {
    if (member.offset >= written_end(writer)) {
        writer.pending.bytes.resize(member.offset - written_end(writer));
    } else {
        writer.pending.bytes.clear();
        cut_atomic_write(writer.file, member.offset);
    }
    writer.index_offset = member.offset;
}

VpAppend write_vp_file(VpWriter& writer, std::span<const std::uint8_t> file, std::string_view name,
                       std::uint32_t timestamp) {
    if (writer.num_files == std::numeric_limits<std::uint32_t>::max()) return refused("too many entries");
    VpMember member = begin_vp_member(writer);
    VpAppend result = append_vp_member(writer, member, file);
    if (result.ok) end_vp_member(writer, member, name, timestamp);
    return result;
}

bool finish_vp_archive(VpWriter& writer, std::string& error) {
    std::uint8_t header[vp_header_size];
    header_bytes(header, writer.index_offset, writer.num_files);
    write_pending(writer);
    append_atomic_write(writer.file, writer.index.bytes);
    rewrite_atomic_write_at(writer.file, 0, header);
    return commit_atomic_write(writer.file, error);
}

void abandon_vp_archive(VpWriter& writer) { abandon_atomic_write(writer.file); }

std::uint32_t getUnixTime() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace bf
