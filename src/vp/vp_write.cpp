#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/kernel_copy.hpp"
#include "pof/le.hpp"
#include "vp/vp_format.hpp"

namespace bf {

namespace {

// Bytes of the archive already handed to the file: everything before the data end but what is gathered.
std::uint64_t written_end(const VpWriter& writer) { return writer.index_offset - writer.pending.size(); }

// The bytes the writer's thread must have written for the data before archive offset `end` (of those handed to
// it) to be written. Before the last cut everything was written already.
std::uint64_t thread_bytes_to(const VpWriter& writer, std::uint64_t end) {
    std::uint64_t handed = written_end(writer);
    return writer.handed_bytes - (handed - std::clamp(end, writer.cut_at, handed));
}

// Settles the data handed to the writer's thread up to archive offset `end`.
void settle_to(VpWriter& writer, std::uint64_t end) {
    if (!writer.failure) writer.failure = settle_write_behind_to(writer.behind, thread_bytes_to(writer, end));
}

void settle(VpWriter& writer) { settle_to(writer, written_end(writer)); }

void hand(VpWriter& writer, std::uint64_t size) { writer.handed_bytes += size; }

// Whether `data` more bytes and `entries` more records would take the data end or the index's end, as far as the
// entries so far tell it, to the limit.
bool reaches_limit(const VpWriter& writer, std::uint64_t data, std::uint64_t entries) {
    return writer.index_offset + data + vp_entry_size * (writer.num_files + entries) >= vp_offset_limit;
}

void header_bytes(std::uint8_t (&bytes)[vp_header_size], const VpWriter& writer) {
    std::memcpy(bytes, "VPVP", 4);
    store_u32(bytes + 4, writer.version);
    store_u32(bytes + 8, writer.index_offset);
    store_u32(bytes + 12, writer.num_files);
}

constexpr std::size_t gathered = std::size_t{1} << 20;            // small members are gathered up to this much
constexpr std::size_t gathered_run_most = std::size_t{64} << 10;  // larger runs are written where they lie
// Data waiting for the writer's thread: enough that the workers' batches, which come in bursts, keep it busy, and
// that more may be queued while it writes a megabyte of them in one call.
constexpr std::size_t written_behind_most = std::size_t{2} << 20;

void write_pending(VpWriter& writer) {
    if (writer.pending.bytes.empty()) return;
    hand(writer, writer.pending.size());
    give_write(writer.behind, writer.pending.bytes);
}

// The run's records become a piece of the index where they lie, their offsets counted from `base`, and entries
// added one by one go to a piece behind.
void take_run_records(VpWriter& writer, VpRun& run, std::uint32_t base) {
    for (std::size_t at = 0; at < run.records.size(); at += vp_entry_size) {
        std::uint8_t* record = run.records.bytes.data() + at;
        bool directory = load_u32(record + 4) == 0 && load_u32(record + 40) == 0;
        if (!directory) store_u32(record, load_u32(record) + base);
    }
    writer.index.push_back(std::move(run.records));
    writer.index.emplace_back();
    writer.num_files += run.count;
}

}  // namespace

std::uint32_t repacked_vp_version(std::uint32_t input_version) {
    return input_version == 2 || input_version == 3 ? input_version : vp_written_version;
}

SystemFailure start_vp_archive(const std::filesystem::path& path, VpWriter& writer, std::uint64_t expected_size) {
    if (SystemFailure failed = begin_atomic_write(path, writer.file, expected_size, SpecialTarget::refuse))
        return failed;
    const std::uint8_t room[vp_header_size] = {};  // the header, written last
    append_atomic_write(writer.file, room);
    start_write_behind(writer.behind, writer.file, written_behind_most);
    return std::nullopt;
}

VpMember begin_vp_member(const VpWriter& writer) { return {writer.index_offset, 0}; }

SystemFailure append_vp_member(VpWriter& writer, VpMember& member, std::span<const std::uint8_t> piece) {
    if (reaches_limit(writer, piece.size(), 1)) return system_error(std::string(vp_past_limit));
    if (piece.size() < gathered) {
        append_bytes(writer.pending, piece);
        if (writer.pending.size() >= gathered) write_pending(writer);
    } else {
        write_pending(writer);
        hand(writer, piece.size());
        queue_write(writer.behind, piece);
    }
    writer.index_offset += static_cast<std::uint32_t>(piece.size());
    member.size += piece.size();
    return writer.failure;
}

void end_vp_member(VpWriter& writer, const VpMember& member, std::string_view name, std::uint32_t timestamp) {
    auto filesize = static_cast<std::uint32_t>(member.size);
    bool directory = filesize == 0 && timestamp == 0;
    if (writer.index.empty()) writer.index.emplace_back();
    write_vp_index_record(writer.index.back(), name, directory ? 0 : member.offset, filesize, timestamp);
    writer.num_files += 1;
}

void drop_vp_member(VpWriter& writer, const VpMember& member) {
    if (member.offset >= written_end(writer)) {
        writer.pending.bytes.resize(member.offset - written_end(writer));
    } else {
        writer.pending.bytes.clear();
        settle(writer);
        cut_atomic_write(writer.file, member.offset);
        writer.cut_at = member.offset;
    }
    writer.index_offset = member.offset;
}

SystemFailure copy_into_vp_member(VpWriter& writer, VpMember& member, std::FILE* from, std::uint64_t offset,
                                  std::uint64_t size, std::uint64_t& copied) {
    copied = 0;
    if (reaches_limit(writer, size, 1)) return system_error(std::string(vp_past_limit));
    write_pending(writer);
    settle(writer);
    if (writer.failure) return writer.failure;
    copied = append_atomic_copy(writer.file, from, offset, size);
    writer.index_offset += static_cast<std::uint32_t>(copied);
    writer.cut_at = writer.index_offset;
    member.size += copied;
    return std::nullopt;
}

SystemFailure write_vp_file(VpWriter& writer, std::span<const std::uint8_t> file, std::string_view name,
                            std::uint32_t timestamp) {
    VpMember member = begin_vp_member(writer);
    SystemFailure failed = append_vp_member(writer, member, file);
    if (!failed) end_vp_member(writer, member, name, timestamp);
    return failed;
}

void add_vp_run_entry(VpRun& run, std::string_view name, std::uint32_t filesize, std::uint32_t timestamp,
                      std::uint32_t directory_offset) {
    bool directory = filesize == 0 && timestamp == 0;
    std::uint64_t at = directory ? directory_offset : run.size;
    write_vp_index_record(run.records, name, static_cast<std::uint32_t>(at), filesize, timestamp);
    run.size += filesize;
    ++run.count;
}

SystemFailure write_vp_run(VpWriter& writer, VpRun& run, std::function<void()> written) {
    if (reaches_limit(writer, run.size, run.count)) return system_error(std::string(vp_past_limit));
    std::uint32_t base = writer.index_offset;
    if (run.size < gathered_run_most) {
        for (std::span<const std::uint8_t> part : run.parts) append_bytes(writer.pending, part);
        if (writer.pending.size() >= gathered) write_pending(writer);
        written();
    } else {
        write_pending(writer);
        hand(writer, run.size);
        queue_parts(writer.behind, run.parts, std::move(written));  // straight from where the worker left them
    }
    writer.index_offset += static_cast<std::uint32_t>(run.size);
    take_run_records(writer, run, base);
    return writer.failure;
}

SystemFailure copy_vp_run(VpWriter& writer, VpRun& run, std::FILE* from, std::uint64_t offset, bool& whole) {
    whole = false;
    if (reaches_limit(writer, run.size, run.count)) return system_error(std::string(vp_past_limit));
    VpMember copy = begin_vp_member(writer);
    std::uint64_t copied = 0;
    if (SystemFailure failed = copy_into_vp_member(writer, copy, from, offset, run.size, copied)) return failed;
    if (copied < run.size) {
        drop_vp_member(writer, copy);
        return writer.failure;
    }
    whole = true;
    take_run_records(writer, run, copy.offset);
    return std::nullopt;
}

SystemFailure finish_vp_archive(VpWriter& writer) {
    std::uint8_t header[vp_header_size];
    header_bytes(header, writer);
    write_pending(writer);
    finish_write_behind(writer.behind);
    std::vector<std::span<const std::uint8_t>> index;
    for (const ByteWriter& piece : writer.index) index.emplace_back(piece.bytes);
    append_atomic_write_parts(writer.file, index);
    rewrite_atomic_write_at(writer.file, 0, header);
    return commit_atomic_write(writer.file);
}

void abandon_vp_archive(VpWriter& writer) {
    finish_write_behind(writer.behind);
    abandon_atomic_write(writer.file);
}

SystemFailure settle_vp_writes(VpWriter& writer) {
    write_pending(writer);
    settle(writer);
    return writer.failure;
}

SystemFailure settle_vp_writes_to(VpWriter& writer, std::uint64_t end) {
    settle_to(writer, end);
    return writer.failure;
}

WritesDone vp_writes_known_to(VpWriter& writer, std::uint64_t end) {
    if (!writer.failure) {
        WritesDone known = written_behind_to(writer.behind, thread_bytes_to(writer, end));
        if (!known.done) return known;
        writer.failure = known.failure;
    }
    return {true, writer.failure};
}

std::uint32_t getUnixTime() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace bf
