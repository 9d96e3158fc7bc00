// The VP archive: a 16-byte header, the members' data back to back, and at the end an index of one 44-byte
// entry per member.
//
//   header  0 "VPVP"   4 version   8 index_offset   12 num_files
//   entry   0 offset   4 filesize  8 name[32]       40 timestamp (seconds since 1970, UTC)
//
// All fields are 32-bit little-endian. A name shorter than 32 characters is followed by zeros to the end of
// its field; one of exactly 32 fills the field without a terminator.
//
// The readers work on a binary stream their caller opened and will close, seek to an absolute offset before they
// read, and do nothing when the stream is null. The writer makes its own file (VpWriter).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/buffer.hpp"
#include "platform/files.hpp"
#include "pof/byte_writer.hpp"
#include "run/write_behind.hpp"

namespace bf {

inline constexpr std::size_t vp_header_size = 16;
inline constexpr std::size_t vp_entry_size = 44;
inline constexpr std::size_t vp_name_size = 32;
inline constexpr std::uint32_t vp_written_version = 2;
// VP readers take every offset and size as a signed 32-bit number, so every offset and end of an archive, its
// length included, lies below 2^31.
inline constexpr std::uint64_t vp_offset_limit = std::uint64_t{1} << 31;
inline constexpr std::string_view vp_past_limit = "an archive past 2 GiB cannot be read by VP readers";

// The version a repacked archive carries: the input's when it is 2, or 3 (the mark of an archive that holds
// compressed members), else 2.
std::uint32_t repacked_vp_version(std::uint32_t input_version);

// One index entry in memory. `name` holds the 32 bytes of the field and 4 zeros, so it is always terminated. An
// entry made without an initializer holds nothing yet (`vp_index_entry{}` is all zeros), so that an index can be
// made for its entries to be written in.
struct vp_index_entry {
    std::uint32_t offset;
    std::uint32_t filesize;
    char name[36];
    std::uint32_t timestamp;
};

// Entries added by a resize are left as they are: an index of 100,000 entries is 4.8 MB, and the threads that
// decode its parts then take the page faults of their own part, where zeroing it first would take them all on one.
template <class T>
struct MadeForOverwrite : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = MadeForOverwrite<U>;
    };
    MadeForOverwrite() = default;
    template <class U>
    MadeForOverwrite(const MadeForOverwrite<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// An archive's entries in index order. The index is read whole as soon as its memory is made.
using VpIndex = std::vector<vp_index_entry, MadeForOverwrite<vp_index_entry>>;

// The name up to its terminator: at most 32 characters.
std::string_view entry_name(const vp_index_entry& entry);

// The kinds of entry, told apart by the record alone:
// a directory entry has no size and no time; a stored member has offset, size and time all non-zero; a model
// entry is a stored member with ".pof" anywhere in its name, in any letter case.
bool is_directory_entry(const vp_index_entry& entry);
bool is_stored_member(const vp_index_entry& entry);
bool is_model_entry(const vp_index_entry& entry);

// Decodes entries of 44 bytes each, as they stand in the file, into `entries`, one for each.
void decode_vp_index_entries(std::span<const std::uint8_t> bytes, vp_index_entry* entries);

// Appends the 44 bytes of one entry to an index being serialized; `name` is cut at a zero and to 32 characters.
void write_vp_index_record(ByteWriter& index_bytes, std::string_view name, std::uint32_t offset, std::uint32_t filesize,
                           std::uint32_t timestamp);

struct VpHeader {
    char header[5] = {};  // the signature as read, terminated after four characters
    std::uint32_t version = 0;
    std::uint32_t index_offset = 0;
    std::uint32_t num_files = 0;
};

// Reads the 16 header bytes. True when the signature is "VPVP" (exactly, in capitals). Bytes a short file lacks
// read as zeros.
bool read_vp_header(std::FILE* vp, VpHeader& header);

// What an index says of its entries as a whole, told while they are decoded: every driver needs it before its
// first member, and one more walk of an index of 100,000 entries, cold in the cache of the thread that walks it,
// takes a millisecond or more.
struct VpIndexFacts {
    // Each model entry's number, from 1 in index order; 0 for the others.
    std::vector<std::uint32_t, MadeForOverwrite<std::uint32_t>> model_numbers;
    std::uint32_t models = 0;
    std::uint64_t member_bytes = 0;  // the sizes of all entries
    bool past_limit = false;         // an entry other than a directory entry ends at or past `vp_offset_limit`
};

// Reads `num_files` entries from `index_offset`, and their facts. The caller has checked that they lie inside the
// file. A large index is cut into parts that threads read and decode at once, where the system's reads have
// positions of their own. False on a null stream or a short read.
bool load_vp_index(std::FILE* vp, std::uint32_t index_offset, std::uint32_t num_files, VpIndex& index,
                   VpIndexFacts& facts);

// A member's `filesize` bytes from its `offset`, read in one block into `buffer`, which is reused from one member to
// the next; `member` is set to them. False on a null stream or a short read.
bool load_vp_file(std::FILE* vp, const vp_index_entry& entry, GrowingBuffer& buffer,
                  std::span<const std::uint8_t>& member);

// One new archive being written, owned by the caller for the life of the archive. It goes to a temporary file
// beside its target: the members' data one after another from offset 16, then at the end the index, kept in memory
// until then, and last the header at offset 0. Only then is it renamed into place, so an existing archive under
// that name stays as it was until the new one is whole, and is never touched when the run fails or is killed.
//
// The data are written by a thread of the writer's own while the caller goes on. A failed write is seen when the
// writes are settled: when a member is dropped, when the caller settles them (settle_vp_writes, or up to an
// offset with settle_vp_writes_to) and at the finish; so where a failure is reported depends on the data alone,
// not on timing. Small members gathered and not yet handed to the thread cannot have failed yet.
struct VpWriter {
    AtomicWrite file;
    WriteBehind behind;
    ByteWriter pending;                           // small members not yet written: they go out a megabyte at a time
    std::vector<ByteWriter> index;                // the index so far, in pieces: 44 bytes per entry
    std::uint32_t num_files = 0;                  // entries so far
    std::uint32_t index_offset = vp_header_size;  // data end: where the next data and, at the end, the index go
    std::uint64_t handed_bytes = 0;               // the bytes that went to it, those cut off again among them
    std::uint64_t cut_at = vp_header_size;  // where all before was written: a cut back, or the end of a system's copy
    std::uint32_t version = vp_written_version;  // what the header says
    SystemFailure failure;                       // the first failure a settling found
};

// Creates the temporary file of a new archive to be renamed to `path`, with room for the header, in a writer not
// used before. Refused when it cannot be created or `path` exists and is no regular file (an archive is finished by
// seeking back to its header). `expected_size` reserves the blocks of a large archive at once.
SystemFailure start_vp_archive(const std::filesystem::path& path, VpWriter& writer, std::uint64_t expected_size = 0);

// The writes below return the first failure of the archive's writes settled so far, if any.

// Adds one entry: its data at the data end, its record to the index in memory. An entry without data and without
// time is a directory entry and gets offset 0; every other entry gets the data end as its offset. `name` is cut
// to 32 characters. Refused (`vp_past_limit`) when the data or the index, as far as it is known, would reach
// `vp_offset_limit`. After a failure the archive is to be abandoned.
SystemFailure write_vp_file(VpWriter& writer, std::span<const std::uint8_t> file, std::string_view name,
                            std::uint32_t timestamp);

// The same in pieces, for data that is copied a piece at a time: the pieces go to the data end one after another,
// and the entry, of their size in all, is added at the end. A member abandoned part-way is cut back off.
struct VpMember {
    std::uint32_t offset = 0;  // the data end at its start
    std::uint64_t size = 0;    // bytes so far
};
VpMember begin_vp_member(const VpWriter& writer);
SystemFailure append_vp_member(VpWriter& writer, VpMember& member, std::span<const std::uint8_t> piece);
void end_vp_member(VpWriter& writer, const VpMember& member, std::string_view name, std::uint32_t timestamp);
void drop_vp_member(VpWriter& writer, const VpMember& member);
// Appends `size` bytes from `offset` of the file behind `from` to the member, copied by the system where it offers
// that, after every byte before them is written (settled: a failure there is returned as it is found). `copied` is
// set to the bytes appended: all of them, or fewer where the system could not go on, and the caller appends the
// rest through its memory.
SystemFailure copy_into_vp_member(VpWriter& writer, VpMember& member, std::FILE* from, std::uint64_t offset,
                                  std::uint64_t size, std::uint64_t& copied);

// A run of entries prepared elsewhere (by a worker) and added at once: their data lie back to back in `parts`,
// and their index records (`add_vp_run_entry`) count their offsets from the run's start. A run adds what the same
// entries added one by one with write_vp_file would.
struct VpRun {
    std::vector<std::span<const std::uint8_t>> parts;
    std::uint64_t size = 0;  // the parts' bytes in all
    ByteWriter records;      // 44 bytes per entry
    std::uint32_t count = 0;
};
// Records an entry whose data are the next `filesize` bytes of the run (none for a directory entry, which gets
// `directory_offset`: readers pass over a directory entry's offset, so a repack may keep the one it had).
void add_vp_run_entry(VpRun& run, std::string_view name, std::uint32_t filesize, std::uint32_t timestamp,
                      std::uint32_t directory_offset = 0);
// Adds the run's data at the data end and its records to the index, taking them over. The parts must stay as they
// are until `written` is called (at once, or by the writer's thread once they are written). After a failure the
// archive is to be abandoned.
SystemFailure write_vp_run(VpWriter& writer, VpRun& run, std::function<void()> written);

// The same for a run whose data are the `run.size` bytes from `offset` of the file behind `from`, copied by the
// system after every byte before them is written (copy_into_vp_member). `whole` is set when they all were; where
// the system could not go on, what it copied is cut back off and nothing is added.
SystemFailure copy_vp_run(VpWriter& writer, VpRun& run, std::FILE* from, std::uint64_t offset, bool& whole);

// Waits until every byte added so far is written, and says whether all were.
SystemFailure settle_vp_writes(VpWriter& writer);
// The same for the data before archive offset `end` (a data end the writer had), of those handed to the thread.
SystemFailure settle_vp_writes_to(VpWriter& writer, std::uint64_t end);
// The same without waiting: not done while those data are not all written yet.
WritesDone vp_writes_known_to(VpWriter& writer, std::uint64_t end);

// Writes the index and then the header ("VPVP", the writer's version, the index's offset, the number of entries) and
// renames the archive into place. An archive without entries is the 16-byte header alone. On failure the temporary
// file is removed.
SystemFailure finish_vp_archive(VpWriter& writer);

// Removes the temporary file; an existing archive under the name is untouched.
void abandon_vp_archive(VpWriter& writer);

// The wall clock in whole seconds since 1970-01-01 00:00 UTC.
std::uint32_t getUnixTime();

}  // namespace bf
