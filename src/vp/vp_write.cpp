#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "platform/streams.hpp"
#include "pof/le.hpp"
#include "vp/vp_format.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_files.hpp"
#endif

namespace bf {

namespace {

std::string last_error() { return errno != 0 ? std::strerror(errno) : "write failed"; }

// Puts the file back to the complete archive the writer state describes. Only bytes the file already held are
// rewritten before it is cut, so this needs no new space on a full disk.
bool restore_archive(std::FILE* vp, const VpWriter& writer) {
    std::clearerr(vp);
    if (writer.num_files == 0) return truncate_stream(vp, 0);
    return write_stream_at(vp, writer.index_offset, writer.index.bytes) &&
           write_vp_header(vp, writer.index_offset, writer.num_files) &&
           truncate_stream(vp, std::uint64_t{writer.index_offset} + writer.index.size());
}

vp_index_entry new_entry(std::string_view name, std::uint32_t offset, std::uint32_t filesize, std::uint32_t timestamp) {
    vp_index_entry entry;
    entry.offset = offset;
    entry.filesize = filesize;
    name = name.substr(0, std::min(name.size(), name.find('\0')));
    std::memcpy(entry.name, name.data(), std::min(name.size(), vp_name_size));
    entry.timestamp = timestamp;
    return entry;
}

VpAppend refused(std::string error) {
    VpAppend result;
    result.error = std::move(error);
    return result;
}

}  // namespace

bool write_vp_header(std::FILE* vp, std::uint32_t index_offset, std::uint32_t num_files) {
    if (!vp) return false;
    std::uint8_t bytes[vp_header_size];
    std::memcpy(bytes, "VPVP", 4);
    store_u32(bytes + 4, vp_written_version);
    store_u32(bytes + 8, index_offset);
    store_u32(bytes + 12, num_files);
    return write_stream_at(vp, 0, bytes);
}

VpAppend write_vp_file(std::FILE* vp, std::span<const std::uint8_t> file, std::string_view name,
                       std::uint32_t timestamp, VpWriter& writer) {
    if (!vp) return refused("no archive stream");
    if (file.size() > std::numeric_limits<std::uint32_t>::max() - writer.index_offset)
        return refused("the new archive would pass the 4 GiB its offsets can address");
    if (writer.num_files == std::numeric_limits<std::uint32_t>::max()) return refused("too many entries");
    auto filesize = static_cast<std::uint32_t>(file.size());
    bool directory = filesize == 0 && timestamp == 0;
    write_vp_index_entry(writer.index, new_entry(name, directory ? 0 : writer.index_offset, filesize, timestamp));
    std::uint32_t data_end = writer.index_offset + filesize;
    errno = 0;
    bool ok = write_stream_at(vp, writer.index_offset, file, writer.index.bytes) &&
              write_vp_header(vp, data_end, writer.num_files + 1);
    if (!ok) {
        VpAppend result = refused(last_error());
        writer.index.bytes.resize(writer.index.size() - vp_entry_size);
        result.restored = restore_archive(vp, writer);
        return result;
    }
    writer.num_files += 1;
    writer.index_offset = data_end;
    VpAppend result;
    result.ok = true;
    return result;
}

std::FILE* open_vp_output(const std::filesystem::path& path) {
#if defined(_WIN32)
    std::FILE* vp = windows::open_for_writing(path);
#else
    std::FILE* vp = std::fopen(path.string().c_str(), "wb");
#endif
    if (vp && std::setvbuf(vp, nullptr, _IONBF, 0) != 0) {
        std::fclose(vp);
        return nullptr;
    }
    return vp;
}

std::uint32_t getUnixTime() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace bf
