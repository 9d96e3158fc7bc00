// The VP archive: a 16-byte header, the members' data back to back, and at the end an index of one 44-byte
// entry per member.
//
//   header  0 "VPVP"   4 version   8 index_offset   12 num_files
//   entry   0 offset   4 filesize  8 name[32]       40 timestamp (seconds since 1970, UTC)
//
// All fields are 32-bit little-endian. A name shorter than 32 characters is followed by zeros to the end of
// its field; one of exactly 32 fills the field without a terminator.
//
// Every function here works on a binary stream its caller opened and will close, seeks to an absolute offset
// before it reads or writes, and does nothing when the stream is null.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffer.hpp"
#include "pof/byte_writer.hpp"

namespace bf {

inline constexpr std::size_t vp_header_size = 16;
inline constexpr std::size_t vp_entry_size = 44;
inline constexpr std::size_t vp_name_size = 32;
inline constexpr std::uint32_t vp_written_version = 2;

// One index entry in memory. `name` holds the 32 bytes of the field and 4 zeros, so it is always terminated.
struct vp_index_entry {
    std::uint32_t offset = 0;
    std::uint32_t filesize = 0;
    char name[36] = {};
    std::uint32_t timestamp = 0;
};

// The name up to its terminator: at most 32 characters.
std::string_view entry_name(const vp_index_entry& entry);

// The kinds of entry, told apart by the record alone:
// a directory entry has no size and no time; a stored member has offset, size and time all non-zero; a model
// entry is a stored member with ".pof" anywhere in its name, in any letter case.
bool is_directory_entry(const vp_index_entry& entry);
bool is_stored_member(const vp_index_entry& entry);
bool is_model_entry(const vp_index_entry& entry);

// Decodes the 44 bytes of one entry as they stand in the file.
vp_index_entry decode_vp_index_entry(const std::uint8_t* bytes);

// Appends the 44 bytes of one entry to an index being serialized.
void write_vp_index_entry(ByteWriter& index_bytes, const vp_index_entry& entry);

struct VpHeader {
    char header[5] = {};  // the signature as read, terminated after four characters
    std::uint32_t version = 0;
    std::uint32_t index_offset = 0;
    std::uint32_t num_files = 0;
};

// Reads the 16 header bytes. Returns 1 when the signature is "VPVP" (exactly, in capitals), else 0. Bytes a
// short file lacks read as zeros.
int read_vp_header(std::FILE* vp, VpHeader& header);

// Reads `num_files` entries from `index_offset` in one block. The caller has checked that they lie inside the
// file. False on a null stream or a short read.
bool load_vp_index(std::FILE* vp, std::uint32_t index_offset, std::uint32_t num_files,
                   std::vector<vp_index_entry>& index);

// A member's `filesize` bytes from its `offset`, read in one block into `buffer`, which is reused from one member to
// the next; `member` is set to them. False on a null stream or a short read.
bool load_vp_file(std::FILE* vp, const vp_index_entry& entry, GrowingBuffer& buffer,
                  std::span<const std::uint8_t>& member);

// The state of one archive being written, owned by the caller for the life of the archive.
struct VpWriter {
    ByteWriter index;                             // the index as written: 44 bytes per appended entry
    std::uint32_t num_files = 0;                  // entries appended so far
    std::uint32_t index_offset = vp_header_size;  // data end: where the next data and the index go
};

// Writes the header at offset 0: "VPVP", version 2, `index_offset`, `num_files`. False when the write fails.
bool write_vp_header(std::FILE* vp, std::uint32_t index_offset, std::uint32_t num_files);

// What became of one append.
struct VpAppend {
    bool ok = false;
    bool restored = true;  // after a failure: the file holds the complete archive of the entries before
    std::string error;     // after a failure: what went wrong
};

// Appends one entry and leaves a complete archive behind: the data at the data end and the whole index after
// it, in one write, then the header naming both. An entry without data and without time is a directory entry and gets
// offset 0; every other entry gets the data end as its offset. `name` is cut to 32 characters.
//
// On a failed write the writer state is unchanged and the file is put back, where it can be, to the archive
// it was before the append: the old index and header rewritten, the file cut to its old length.
VpAppend write_vp_file(std::FILE* vp, std::span<const std::uint8_t> file, std::string_view name,
                       std::uint32_t timestamp, VpWriter& writer);

// Opens a new archive for the writer: created or emptied, binary, and unbuffered, so that every block goes
// to the file in the write that names it and a failed write leaves nothing pending. Null on failure.
std::FILE* open_vp_output(const std::filesystem::path& path);

// The wall clock in whole seconds since 1970-01-01 00:00 UTC.
std::uint32_t getUnixTime();

}  // namespace bf
