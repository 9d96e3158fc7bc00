// The repack: a new archive with the same entries in the same order, its models aligned.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "alignment/align_pof.hpp"
#include "cli/drivers.hpp"
#include "platform/buffer.hpp"
#include "platform/console.hpp"
#include "platform/text_sink.hpp"
#include "vp/vp_drivers.hpp"

namespace bf {

namespace {

// Members other than models are copied a piece at a time: a large texture needs no more memory than this.
constexpr std::size_t copy_piece = std::size_t{4} << 20;

struct Repack {
    const VpArchive& in;
    std::string_view out;  // the new archive's name, for messages
    TextSink& sink;
    VpWriter writer;
    GrowingBuffer member;  // the entry being copied or aligned, reused from one entry to the next
    ByteWriter aligned;    // the aligned model, reused likewise
    int status = status_ok;
};

void print_write_failure(Repack& r, const std::string& error) {
    sink_printf(r.sink, "CANT WRITE VP FILE: %s\n", outside_text(r.sink, r.out).c_str());
    sink_os_error(r.sink, r.out, error);
}

// False when the write failed and the repack must stop.
bool append(Repack& r, std::span<const std::uint8_t> data, const vp_index_entry& entry, std::uint32_t timestamp) {
    VpAppend result = write_vp_file(r.writer, data, entry_name(entry), timestamp);
    if (!result.ok) print_write_failure(r, result.error);
    return result.ok;
}

// A model the alignment pass refuses is carried over as it is, with its own size and time.
bool repack_model(Repack& r, const vp_index_entry& entry, std::uint32_t count, std::uint32_t total) {
    sink_printf(r.sink, "\nFILE %d/%d | NAME: %s\n", static_cast<int>(count), static_cast<int>(total),
                outside_text(r.sink, entry_name(entry)).c_str());
    std::span<const std::uint8_t> file;
    if (!load_checked_member(r.sink, r.in, entry, r.member, file)) {
        r.status = status_failed;
        return true;
    }
    bool ok;
    if (auto damage = align_pof_into(file, r.sink, r.aligned)) {
        sink_outside(r.sink, damage_line(entry_name(entry), *damage));
        r.status = status_failed;
        ok = append(r, file, entry, entry.timestamp);
    } else {
        ok = append(r, r.aligned.bytes, entry, getUnixTime());
    }
    sink_flush(r.sink);
    return ok;
}

// Copies the entry's bytes a piece at a time. A piece that cannot be read names the member, which is then left
// out. False when the write failed and the repack must stop.
bool copy_member(Repack& r, const vp_index_entry& entry) {
    VpMember copy = begin_vp_member(r.writer);
    for (std::uint64_t done = 0; done < entry.filesize;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(copy_piece, entry.filesize - done));
        std::span<const std::uint8_t> piece;
        if (!read_stream_at(r.in.stream.vp, entry.offset + done, n, r.member, piece)) {
            print_member_unreadable(r.sink, r.in, entry);
            r.status = status_failed;
            drop_vp_member(r.writer, copy);
            return true;
        }
        VpAppend result = append_vp_member(r.writer, copy, piece);
        if (!result.ok) {
            print_write_failure(r, result.error);
            return false;
        }
        done += n;
    }
    end_vp_member(r.writer, copy, entry_name(entry), entry.timestamp);
    return true;
}

// Every other entry keeps its name, size and time. Whatever bytes it names are copied when they lie inside
// the file, stored member or not; an entry whose bytes run past the end is named and left out.
bool repack_other(Repack& r, const vp_index_entry& entry) {
    if (entry.filesize == 0) return append(r, {}, entry, entry.timestamp);
    if (member_fits(r.in, entry)) return copy_member(r, entry);
    print_member_past_end(r.sink, r.in, entry);
    r.status = status_failed;
    return true;
}

// False when a write failed and the repack stopped.
bool repack_entries(Repack& r) {
    std::uint32_t total = count_model_entries(r.in.index);
    std::uint32_t count = 1;
    for (const vp_index_entry& entry : r.in.index) {
        bool ok = is_model_entry(entry) ? repack_model(r, entry, count++, total) : repack_other(r, entry);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int align_vp_pofs(VpStream vp_file, std::string_view vp_out, TextSink& sink) {
    clear_console(sink);
    VpArchive in = read_vp_archive(vp_file);
    if (in.check != VpCheck::sound) {
        print_vp_check(sink, in);
        return status_failed;
    }
    Repack r{in, vp_out, sink, {}, {}, {}};
    std::string error;
    // The new archive is about as long as the old: its blocks are reserved at once, the rest given back at the end.
    if (!start_vp_archive(std::filesystem::path(std::string(vp_out)), r.writer, error, in.length)) {
        sink_write(sink, "Unable to write VP file to that location.");
        sink_os_error(sink, vp_out, error);
        return status_failed;
    }
    r.writer.index.bytes.reserve(in.index.size() * vp_entry_size);
    if (!repack_entries(r)) {
        abandon_vp_archive(r.writer);
        return status_failed;
    }
    if (!finish_vp_archive(r.writer, error)) {
        print_write_failure(r, error);
        return status_failed;
    }
    return r.status;
}

}  // namespace bf
