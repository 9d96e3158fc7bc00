/*
 * Serves an archive's members to threads that share one open stream. The index is cut into runs of
 * entries; load_batch tries to fetch a run's members with a single read, and member_of then hands
 * out slices of that piece or loads a member alone when there is none. Members too large to hold
 * go through a window instead. The reader's lock guards the reads that use the stream's one
 * position, and the model numbers found when the index was read decide what the progress line
 * counts.
 */
#include "cli/archive_members.hpp"

#include "run/progress.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "cli/output.hpp"
#include "model/model_road.hpp"
#include "platform/buffer.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "run/text_sink.hpp"

namespace bf {

namespace fs = std::filesystem;

namespace {

fs::path path_of(std::string_view name) { return path_from_utf8(name); }

// Called back by the source that open_member_source builds. The lock is taken for each window, not
// for the whole member, so other reads can get in between two pieces.
std::span<const std::uint8_t> read_member_window(MemberWindow& member, std::uint64_t offset, std::size_t size) {
    std::lock_guard hold(member.reader->lock);
    return read_file_window(member.window, offset, size);
}

SystemFailure member_window_failure(MemberWindow& member) { return window_failure(member.window); }

// A worker's read: positioned, so that workers read at once, unless the system's reads share one position.
bool read_for_worker(MemberReader& reader, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                     std::span<const std::uint8_t>& bytes) {
    if (!positioned_reads_share) return read_stream_positioned(reader.archive.stream.vp, offset, size, buffer, bytes);
    std::lock_guard hold(reader.lock);
    return read_stream_positioned(reader.archive.stream.vp, offset, size, buffer, bytes);
}

}  // namespace

SystemFailure open_archive(std::string_view name, TextSink& sink, OpenArchive& open) {
    if (SystemFailure failed = open_for_reading(path_of(name), open.file)) {
        sink_write(sink, "Unable to open VP.");
        sink_os_error(sink, name, *failed);
        return failed;
    }
    // The archive gets a bare pointer while open.file keeps ownership, so both must live as long
    // as members are read. Success here means only that the file opened: what reading the index
    // found is in the archive's `check`, left to the caller.
    open.archive = read_vp_archive({open.file.get(), name});
    return std::nullopt;
}

namespace {

// The model entries of `batch` and their bytes, told by the numbers the index's reader gave them.
void count_models(const VpArchive& archive, EntryBatch batch, std::uint64_t& models, std::uint64_t& bytes) {
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        if (archive.facts.model_numbers[i] == 0) continue;
        ++models;
        // The size is counted as the index states it, even for a member that does not fit the
        // file, so the batches' advances add up to the totals taken at the start.
        bytes += archive.index[i].filesize;
    }
}

}  // namespace

void take_member_totals(ProgressLine& progress, const VpArchive& archive) {
    if (!progress.shown()) return;
    std::uint64_t models = 0, bytes = 0;
    count_models(archive, {0, archive.index.size()}, models, bytes);
    progress.add_totals(models, bytes);
}

void advance_members(ProgressLine& progress, const VpArchive& archive, EntryBatch batch) {
    if (!progress.shown()) return;
    std::uint64_t models = 0, bytes = 0;
    count_models(archive, batch, models, bytes);
    progress.advance(models, bytes);
}

std::vector<std::string> member_paths(const VpIndex& index) {
    std::vector<std::string> paths(index.size());
    std::vector<std::string_view> folders;
    for (std::size_t i = 0; i < index.size(); ++i) {
        std::string_view name = entry_name(index[i]);
        if (is_directory_entry(index[i])) {
            if (name != "..")
                folders.push_back(name);
            else if (!folders.empty())
                folders.pop_back();
        }
        if (!is_model_entry(index[i])) continue;
        // The folders open at this point form the prefix. Entries data, models, x, "..", y, with x
        // and y models, give "data/models/x" and "data/y".
        for (std::string_view folder : folders) (paths[i] += folder) += '/';
        paths[i] += name;
    }
    return paths;
}

bool same_archive(std::string_view in, std::string_view out) {
    // Equal names settle it without asking the system, so this holds even for a file that does not
    // exist. Otherwise both names need an identity, and a missing one counts as different.
    if (in == out) return true;
    std::optional<FileIdentity> a = file_identity(path_of(in)), b = file_identity(path_of(out));
    return a && b && *a == *b;
}

MemberRead load_member(MemberReader& reader, const vp_index_entry& entry, GrowingBuffer& buffer,
                       std::span<const std::uint8_t>& bytes) {
    // Tested before reading, so that a member cut short by the end of the file is told apart from
    // one the system failed to read.
    if (!member_fits(reader.archive, entry)) return MemberRead::past_end;
    return read_for_worker(reader, entry.offset, entry.filesize, buffer, bytes) ? MemberRead::ok
                                                                                : MemberRead::unreadable;
}

InputSource open_member_source(MemberReader& reader, const vp_index_entry& entry, GrowingBuffer& buffer,
                               MemberWindow& member) {
    open_member_window(reader.archive.stream.vp, entry.offset, entry.filesize, buffer, member.window);
    // Must be set before the source is first read, since read_member_window takes its lock through
    // this pointer.
    member.reader = &reader;
    return source_of<read_member_window, member_window_failure>(member, member.window.size);
}

bool read_archive_at(MemberReader& reader, std::uint64_t offset, std::size_t size, GrowingBuffer& buffer,
                     std::span<const std::uint8_t>& bytes) {
    std::lock_guard hold(reader.lock);
    return read_stream_at(reader.archive.stream.vp, offset, size, buffer, bytes);
}

std::vector<EntryBatch> batch_entries(const VpIndex& index) {
    constexpr std::uint64_t batch_bytes = std::uint64_t{1} << 20;
    constexpr std::size_t batch_entries_most = 256;
    std::vector<EntryBatch> batches;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        // The size is tested before the entry is added, so a batch can pass a megabyte by its last
        // entry: 900 KiB followed by a 3 MiB member stay together, and the next entry starts anew.
        // The empty test comes first because back() needs an element.
        if (batches.empty() || bytes >= batch_bytes || i - batches.back().begin >= batch_entries_most) {
            batches.push_back({i, i});
            bytes = 0;
        }
        batches.back().end = i + 1;
        bytes += index[i].filesize;
    }
    return batches;
}

bool held_by_worker(const VpArchive& archive, const vp_index_entry& entry, std::uint64_t limit) {
    // An empty entry has nothing to hold, and its offset would only stretch the piece that
    // piece_size measures.
    return entry.filesize != 0 && entry.filesize <= limit && member_fits(archive, entry);
}

namespace {

// The bytes of the batch's members that `taken(i)` takes, read in one piece from `start`; 0 when they are read one
// by one.
template <class Taken>
std::uint64_t piece_size(const VpArchive& archive, EntryBatch batch, std::uint64_t limit, Taken taken,
                         std::uint64_t& start) {
    // A read costs the system about as much as copying 16 KiB: the bytes between members are read with them while
    // that is cheaper than reading the members one by one, up to 256 KiB in all.
    constexpr std::uint64_t gap_per_read = std::uint64_t{16} << 10, gap_most = std::uint64_t{256} << 10;
    // Starting values that the first member taken replaces. With none taken `sum` stays 0, which
    // is tested before hi - lo is used.
    std::uint64_t lo = UINT64_MAX, hi = 0, sum = 0, count = 0;
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        const vp_index_entry& entry = archive.index[i];
        if (!held_by_worker(archive, entry, limit) || !taken(i)) continue;
        lo = std::min<std::uint64_t>(lo, entry.offset);
        // Widened before adding, so the end of a member cannot wrap in a narrower type.
        hi = std::max<std::uint64_t>(hi, std::uint64_t{entry.offset} + entry.filesize);
        sum += entry.filesize;
        ++count;
    }
    // The span may be twice the members' bytes plus 16 KiB for each, that extra reaching its cap
    // at 16 members. Three members of 10 KiB allow 60 + 48 = 108 KiB: spread over 100 KiB they are
    // read at once, over 120 KiB one by one.
    if (sum == 0 || hi - lo > 2 * sum + std::min(count * gap_per_read, gap_most))
        return 0;  // scattered members are read one by one
    start = lo;
    return hi - lo;
}

}  // namespace

std::uint64_t batch_piece_size(const VpArchive& archive, EntryBatch batch, std::uint64_t limit, bool models_only,
                               std::uint64_t& start) {
    return piece_size(
        archive, batch, limit, [&](std::size_t i) { return !models_only || archive.facts.model_numbers[i] != 0; },
        start);
}

std::uint64_t held_per_batch_worker(const VpArchive& archive, std::span<const EntryBatch> batches) {
    // The model entries are told by their numbers: an index of many small members is walked once more, not twice.
    auto is_model = [&](std::size_t i) { return archive.facts.model_numbers[i] != 0; };
    std::uint64_t largest = 0, piece = 0, start = 0;
    for (std::size_t i = 0; i < archive.index.size(); ++i)
        if (is_model(i) && held_by_worker(archive, archive.index[i], worker_member_limit))
            largest = std::max<std::uint64_t>(largest, archive.index[i].filesize);
    // Measured with the same limit and choice of members as load_batch with `models_only` set; a
    // worker that loads every member may need more than this.
    for (EntryBatch batch : batches)
        piece = std::max(piece, piece_size(archive, batch, worker_member_limit, is_model, start));
    return buffers_for(largest) + std::max(piece, largest);
}

BatchBytes load_batch(MemberReader& reader, EntryBatch batch, std::uint64_t limit, bool models_only,
                      GrowingBuffer& buffer) {
    BatchBytes piece;
    std::uint64_t size = batch_piece_size(reader.archive, batch, limit, models_only, piece.start);
    // No piece chosen and a piece that failed to read both leave `read` false, so one bad stretch
    // costs only the members in it: each is then tried alone.
    if (size != 0)
        piece.read = read_for_worker(reader, piece.start, static_cast<std::size_t>(size), buffer, piece.bytes);
    return piece;
}

MemberRead member_of(MemberReader& reader, const BatchBytes& batch, const vp_index_entry& entry, GrowingBuffer& own,
                     std::span<const std::uint8_t>& bytes) {
    if (!batch.read) return load_member(reader, entry, own, bytes);
    // Valid only for an entry that load_batch took under its limit and choice; for another the
    // subtraction could wrap or the slice overrun. With the piece at 1000, a member at 1500 of 200
    // bytes is subspan(500, 200). The slice lasts only as long as the batch's bytes.
    bytes = batch.bytes.subspan(static_cast<std::size_t>(entry.offset - batch.start), entry.filesize);
    return MemberRead::ok;
}

void print_member_problem(TextSink& sink, const VpArchive& archive, const vp_index_entry& entry, MemberRead read,
                          const SystemFailure& failure) {
    // Anything but past_end is worded as unreadable, so call this only after a failed read.
    std::string what =
        read == MemberRead::past_end ? member_past_end_problem(archive, entry) : member_unreadable_problem(entry);
    print_vp_damage(sink, archive.stream.name, what);
    sink_os_error(sink, archive.stream.name, failure);
}

std::vector<std::string> member_names(std::string_view archive, const VpIndex& index) {
    std::vector<std::string> names = member_paths(index);
    for (std::size_t i = 0; i < index.size(); ++i)
        if (is_model_entry(index[i])) names[i] = std::string(archive) + ":" + names[i];
    return names;
}

}  // namespace bf
