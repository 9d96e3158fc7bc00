// An input archive as the archive drivers open it, and its members as workers read them.
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "platform/streams.hpp"
#include "pof/input_source.hpp"
#include "vp/vp_archive.hpp"

namespace bf {

class ProgressLine;

struct TextSink;

struct OpenArchive {
    FilePtr file;
    VpArchive archive;
};

// Opens the archive the user named and reads its header and index; "Unable to open VP." with the system's
// reason beside it, and the failure, when it cannot be opened.
SystemFailure open_archive(std::string_view name, TextSink& sink, OpenArchive& open);

// The path of each model entry inside the archive, by its place in the index (empty for other entries), built as
// readers build it: a directory entry opens a folder, ".." closes the one opened last (at the top it is passed
// over), and the names are joined with "/" on every system.
std::vector<std::string> member_paths(const VpIndex& index);

// The same string, or two names of one file on disk (a relative and an absolute path, a link).
bool same_archive(std::string_view in, std::string_view out);

enum class MemberRead { ok, past_end, unreadable };

// The archive's members, read by one worker at a time: the archive is one stream.
struct MemberReader {
    const VpArchive& archive;
    std::mutex lock;
};

// Loads the member whole into `buffer`.
MemberRead load_member(MemberReader& reader, const vp_index_entry& entry, GrowingBuffer& buffer,
                       std::span<const std::uint8_t>& bytes);

// A member read a piece at a time by the committing thread while workers load others: every read holds the
// reader's lock, since all share the archive's one stream. Its source points at it: it stays where it is.
struct MemberWindow {
    MemberWindow() = default;
    MemberWindow(const MemberWindow&) = delete;
    MemberWindow& operator=(const MemberWindow&) = delete;

    FileWindow window;
    MemberReader* reader = nullptr;
};
InputSource open_member_source(MemberReader& reader, const vp_index_entry& entry, GrowingBuffer& buffer,
                               MemberWindow& member);
// `size` bytes from `offset` of the archive, under the reader's lock.
bool read_archive_at(MemberReader& reader, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                     std::span<const std::uint8_t>& bytes);

// Members a worker holds in memory at most; larger ones are read a window at a time.
inline constexpr std::uint64_t worker_member_limit = std::uint64_t{4} << 20;

// Consecutive entries of the index worked on together, so that small members do not each pay for a hand-off
// between threads: a batch holds about a megabyte of members, or 256 entries.
struct EntryBatch {
    std::size_t begin = 0, end = 0;
};
std::vector<EntryBatch> batch_entries(const VpIndex& index);

// The archive's model members and their bytes, as a progress line that is shown counts them.
void take_member_totals(ProgressLine& progress, const VpArchive& archive);
// The same for the entries of a batch, as a progress line counts them done.
void advance_members(ProgressLine& progress, const VpArchive& archive, EntryBatch batch);

// The bytes of a batch's members a worker may hold (those inside the file and no larger than `limit`), read under
// the lock in one piece when they lie together, as they do in archives written front to back, or close enough that
// one read costs less than one for each.
struct BatchBytes {
    std::uint64_t start = 0;  // the archive offset of `bytes`
    std::span<const std::uint8_t> bytes;
    bool read = false;  // the piece was read
};
bool held_by_worker(const VpArchive& archive, const vp_index_entry& entry, std::uint64_t limit);
BatchBytes load_batch(MemberReader& reader, EntryBatch batch, std::uint64_t limit, bool models_only,
                      GrowingBuffer& buffer);
// The bytes load_batch reads in one piece, from `start`; 0 when it reads the members one by one.
std::uint64_t batch_piece_size(const VpArchive& archive, EntryBatch batch, std::uint64_t limit, bool models_only,
                               std::uint64_t& start);
// What one worker holds while it reads a batch's models: a set of model buffers for the largest model it holds
// whole, and the piece of its batch or that model read alone. The memory for a batch's workers is shared out by it.
std::uint64_t held_per_batch_worker(const VpArchive& archive, std::span<const EntryBatch> batches);
// A held member's bytes: from the batch's piece, or read alone when the piece could not be.
MemberRead member_of(MemberReader& reader, const BatchBytes& batch, const vp_index_entry& entry, GrowingBuffer& own,
                     std::span<const std::uint8_t>& bytes);

// The archive's damage line for a member that runs past the end or cannot be read, and the system's reason, if
// any, on standard error.
void print_member_problem(TextSink& sink, const VpArchive& archive, const vp_index_entry& entry, MemberRead read,
                          const SystemFailure& failure = {});

// "<archive>:<member path>" for each model entry, by its place in the index (empty for other entries), the path as
// member_paths builds it.
std::vector<std::string> member_names(std::string_view archive, const VpIndex& index);

}  // namespace bf
