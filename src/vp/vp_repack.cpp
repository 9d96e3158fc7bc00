// The repack: a new archive with the same entries in the same order, its models aligned.
#include <cstdint>

#include "alignment/align_pof.hpp"
#include "cli/drivers.hpp"
#include "platform/console.hpp"
#include "platform/streams.hpp"
#include "vp/vp_drivers.hpp"

namespace bf {

namespace {

struct Repack {
    const VpArchive& in;
    VpStream out;
    TextSink& sink;
    VpWriter writer;
    GrowingBuffer member;  // the entry being copied or aligned, reused from one entry to the next
    ByteWriter aligned;    // the aligned model, reused likewise
    int status = status_ok;
};

void print_write_failure(Repack& r, const vp_index_entry& entry, const VpAppend& failure) {
    sink_printf(r.sink, "CANT WRITE VP FILE: %s (%s) AT %s. ", outside_text(r.sink, r.out.name).c_str(),
                failure.error.c_str(), outside_text(r.sink, entry_name(entry)).c_str());
    sink_write(r.sink,
               failure.restored ? "IT HOLDS A COMPLETE ARCHIVE OF THE ENTRIES BEFORE IT.\n" : "IT IS INCOMPLETE.\n");
}

// False when the write failed and the repack must stop.
bool append(Repack& r, std::span<const std::uint8_t> data, const vp_index_entry& entry, std::uint32_t timestamp) {
    VpAppend result = write_vp_file(r.out.vp, data, entry_name(entry), timestamp, r.writer);
    if (!result.ok) print_write_failure(r, entry, result);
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

// Every other entry keeps its name, size and time. Whatever bytes it names are copied when they lie inside
// the file, stored member or not; an entry whose bytes run past the end is named and left out.
bool repack_other(Repack& r, const vp_index_entry& entry) {
    if (entry.filesize == 0) return append(r, {}, entry, entry.timestamp);
    std::span<const std::uint8_t> data;
    if (!load_checked_member(r.sink, r.in, entry, r.member, data)) {
        r.status = status_failed;
        return true;
    }
    return append(r, data, entry, entry.timestamp);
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

std::uint64_t archive_length(const VpWriter& writer) {
    return writer.num_files == 0 ? 0 : std::uint64_t{writer.index_offset} + writer.index.size();
}

}  // namespace

int align_vp_pofs(VpStream vp_file, VpStream vp_out, TextSink& sink) {
    clear_console(sink);
    VpArchive in = read_vp_archive(vp_file);
    if (in.check != VpCheck::sound) {
        print_vp_check(sink, in);
        return status_failed;
    }
    Repack r{in, vp_out, sink, {}, {}, {}};
    r.writer.index.bytes.reserve(in.index.size() * vp_entry_size);
    // The new archive is about as long as the old: its blocks are reserved at once and what is left over given back
    // at the end. A failed append cuts the file back itself.
    bool reserved = reserve_stream_blocks(vp_out.vp, in.length);
    if (!repack_entries(r)) return status_failed;
    if (reserved) (void)truncate_stream(vp_out.vp, archive_length(r.writer));
    return r.status;
}

}  // namespace bf
