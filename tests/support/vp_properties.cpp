/*
 * Checks what the archive drivers do against expectations worked out from a separate reading of
 * the same bytes. read_archive decodes the header and entries; from them repack_fault,
 * listing_fault and scan_fault derive the new archive, text and status they want, and return the
 * first difference as a sentence, or an empty string. check_vp_archive feeds them by running the
 * three drivers in turn on a temporary file. The damage lines contain the archive's path, so
 * `input_name` must hold the path the drivers were given before any text is compared.
 */
#include "support/vp_properties.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "builders/vp_builder.hpp"
#include "cli/drivers.hpp"
#include "pof/le.hpp"
#include "run/text_sink.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

namespace bft {

namespace {

// The path the archive under test is read from, as the drivers name it in their lines.
thread_local std::string input_name = vp_input_name;
// Several workers, no summary: the runs compare their text with an independent reading, line by line.
const bf::Options quiet{false, true, 3};

using Span = std::span<const std::uint8_t>;

// Kept in 64 bits so that a product with an entry count cannot wrap: in 32 bits, 44 times
// 97,612,894 already would.
constexpr std::uint64_t header_size = 16, entry_size = 44;

// The input as an independent reading of the layout sees it.
struct Archive {
    bool vp = false;     // the signature is "VPVP"
    bool whole = false;  // the 16 header bytes are there
    bool sound = false;  // the whole index lies inside the file, and nothing it names lies at 2 GiB or beyond
    std::int32_t version = 0;
    std::uint32_t index_offset = 0, num_files = 0;
    std::vector<VpEntry> entries;  // every entry that lies inside the file
};

// An entry is 44 bytes: offset at 0, size at 4, a name field of 32 bytes at 8 and the time at 40.
// The caller makes sure they are all there.
VpEntry decode_entry(const std::uint8_t* e) {
    std::string name(reinterpret_cast<const char*>(e + 8), 32);
    // Without a zero in the field, find returns npos and the minimum leaves all 32 characters.
    name.resize(std::min(name.size(), name.find('\0')));
    return {bf::load_u32(e), bf::load_u32(e + 4), name, bf::load_u32(e + 40)};
}

// VP readers take every offset and size as a signed 32-bit number: the header or an entry that names a place at
// 2 GiB or beyond (a directory entry's offset is no place) makes the archive unreadable to them.
bool names_past_2_gib(const Archive& a) {
    constexpr std::uint64_t two_gib = std::uint64_t{1} << 31;
    // The end of the index counts, not just its start: one entry at offset 2^31 - 44 ends exactly
    // at 2 GiB and is refused.
    if (a.index_offset + entry_size * a.num_files >= two_gib) return true;
    return std::any_of(a.entries.begin(), a.entries.end(), [](const VpEntry& e) {
        // Size 0 together with time 0 marks a directory, whose offset is ignored. An empty file
        // with a time still has its offset checked.
        return (e.filesize != 0 || e.timestamp != 0) && std::uint64_t{e.offset} + e.filesize >= two_gib;
    });
}

// Stops at the first thing that cannot be read, leaving the later flags false. Entries that can be
// read are kept even when the index is cut short, because the listing prints them: in a file of
// 120 bytes with the index at 20 and 3 files declared, (120 - 20) / 44 = 2 entries are read and
// `sound` stays false.
Archive read_archive(Span bytes) {
    Archive a;
    a.vp = bytes.size() >= 4 && std::memcmp(bytes.data(), "VPVP", 4) == 0;
    a.whole = a.vp && bytes.size() >= header_size;
    if (!a.whole) return a;
    a.version = bf::load_i32(bytes.data() + 4);
    a.index_offset = bf::load_u32(bytes.data() + 8);
    a.num_files = bf::load_u32(bytes.data() + 12);
    // Keeps the unsigned subtraction below from wrapping. An index exactly at the end of the file
    // passes, and is sound when it declares no entries.
    if (a.index_offset > bytes.size()) return a;
    std::uint64_t readable = std::min<std::uint64_t>(a.num_files, (bytes.size() - a.index_offset) / entry_size);
    a.sound = readable == a.num_files;
    for (std::uint64_t i = 0; i < readable; ++i)
        a.entries.push_back(decode_entry(bytes.data() + a.index_offset + 44 * i));
    // Has to come after the loop, since it looks at the decoded entries.
    a.sound = a.sound && !names_past_2_gib(a);
    return a;
}

// The sum is made in 64 bits, so a large offset and size cannot wrap around to a small end. member
// relies on this having been checked first.
bool fits(Span bytes, const VpEntry& e) { return std::uint64_t{e.offset} + e.filesize <= bytes.size(); }

Bytes member(Span bytes, const VpEntry& e) {
    return Bytes(bytes.begin() + e.offset, bytes.begin() + e.offset + e.filesize);
}

// The extension may stand anywhere in the name and in any letter case: "old.pof.bak" counts,
// "shippof" does not. Only A to Z are lowered, so the locale has no say.
bool is_model(const VpEntry& e) {
    if (e.offset == 0 || e.filesize == 0 || e.timestamp == 0) return false;
    std::string lowered = e.name;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered.find(".pof") != std::string::npos;
}

std::string file_line(std::uint32_t count, std::uint32_t total, const std::string& name) {
    return "\nFILE " + std::to_string(count) + "/" + std::to_string(total) + " | NAME: " + name + "\n";
}

std::uint32_t count_models(const Archive& a) {
    return static_cast<std::uint32_t>(std::count_if(a.entries.begin(), a.entries.end(), is_model));
}

std::string past_end_line(Span bytes, const VpEntry& e) {
    return "DAMAGED VP " + input_name + ": member " + e.name + " of " + std::to_string(e.filesize) +
           " bytes at offset " + std::to_string(e.offset) + " runs past the end of the file (" +
           std::to_string(bytes.size()) + " bytes)\n";
}

// One line naming the archive's damage, whatever the damage is.
bool is_damage_line(const std::string& text) {
    std::string start = "DAMAGED VP " + input_name + ": ";
    // The first line break must also be the last character, which rules out a second line.
    return text.rfind(start, 0) == 0 && text.find('\n') == text.size() - 1;
}

// The refusal of an archive the drivers cannot read: "Not a VP file." or one damage line, status 1.
std::string refusal_fault(const Archive& a, const VpRun& run) {
    if (run.status != 1) return "an unreadable archive ended with status " + std::to_string(run.status);
    if (!a.vp) return run.text == "Not a VP file.\n" ? "" : "no archive, yet the text is not \"Not a VP file.\"";
    return is_damage_line(run.text) ? "" : "a damaged archive was not refused with one damage line";
}

// An entry of the new archive as the repack must write it.
struct Expected {
    std::string name;
    Bytes bytes;
    std::optional<std::uint32_t> timestamp;  // none: the time of its own append
    bool directory = false;
};

struct ExpectedRepack {
    std::vector<Expected> entries;
    int status = 0;
    std::int32_t version = 2;  // the input's when it is 2 or 3
};

// Walks the entries in order, and the new archive must keep that order. Empty entries are carried
// over with their time, entries running past the end are dropped, models are replaced by their
// aligned form, and the rest is copied. A dropped entry, a refused model or one left unaligned
// turns the status to 1 without stopping the walk.
ExpectedRepack expected_repack(Span input, const Archive& a) {
    ExpectedRepack r;
    if (a.version == 3) r.version = 3;
    for (const VpEntry& e : a.entries) {
        if (e.filesize == 0) {
            r.entries.push_back({e.name, {}, e.timestamp, e.timestamp == 0});
            continue;
        }
        // Tested before the bytes are copied out, for models and other members alike.
        if (!fits(input, e)) {
            r.status = 1;
            continue;
        }
        Bytes data = member(input, e);
        if (is_model(e)) {
            StoredAligned aligned = align_stored(data, e.name);
            if (!aligned.refused) {
                if (aligned.left_unaligned) r.status = 1;
                r.entries.push_back({e.name, std::move(aligned.bytes), std::nullopt});
                continue;
            }
            // A refused model falls through to the plain copy below, so it keeps its original
            // bytes and its old time.
            r.status = 1;
        }
        r.entries.push_back({e.name, std::move(data), e.timestamp});
    }
    return r;
}

std::string entry_fault(Span out, const VpEntry& got, const Expected& want, std::uint32_t data_end, const VpRun& run) {
    if (got.name != want.name) return "it is named \"" + got.name + "\" instead";
    if (got.filesize != want.bytes.size())
        return "its size is " + std::to_string(got.filesize) + ", not " + std::to_string(want.bytes.size());
    // A directory is written with offset 0 whatever the input said; an empty file gets the current
    // end of the data.
    std::uint32_t offset = want.directory ? 0 : data_end;
    if (got.offset != offset) return "it lies at " + std::to_string(got.offset) + ", not " + std::to_string(offset);
    // Must precede the comparison of bytes: the caller has established that the index lies inside
    // the file, so data ending before it can be read.
    if (std::uint64_t{got.offset} + got.filesize > bf::load_u32(out.data() + 8)) return "its data runs into the index";
    if (!std::equal(want.bytes.begin(), want.bytes.end(), out.begin() + got.offset)) return "its bytes differ";
    if (want.timestamp && got.timestamp != *want.timestamp)
        return "its time is " + std::to_string(got.timestamp) + ", not " + std::to_string(*want.timestamp);
    // A realigned model has no fixed time to compare with, so any second from the start to the end
    // of the run is accepted.
    if (!want.timestamp && (got.timestamp < run.started || got.timestamp > run.ended))
        return "its time " + std::to_string(got.timestamp) + " lies outside the run";
    return "";
}

std::string new_archive_fault(const ExpectedRepack& want, const VpRun& run) {
    Span out = run.out;
    if (!run.written) return "no new archive was written";
    if (out.size() < header_size || std::memcmp(out.data(), "VPVP", 4) != 0 ||
        bf::load_i32(out.data() + 4) != want.version)
        return "the new archive does not start with a header of version " + std::to_string(want.version);
    std::uint32_t index_offset = bf::load_u32(out.data() + 8), num_files = bf::load_u32(out.data() + 12);
    // The loop below uses one index for both lists, so the counts have to agree first.
    if (num_files != want.entries.size())
        return "the new archive has " + std::to_string(num_files) + " entries, not " +
               std::to_string(want.entries.size());
    // Equality also guarantees that each entry decoded below lies inside the file.
    if (std::uint64_t{index_offset} + entry_size * num_files != out.size())
        return "the new archive's index at " + std::to_string(index_offset) + " does not end the file of " +
               std::to_string(out.size()) + " bytes";
    // Data must follow the header without gaps: members of 10 and 5 bytes lie at 16 and 26, and
    // the index starts at 31.
    std::uint32_t data_end = header_size;
    for (std::uint32_t i = 0; i < num_files; ++i) {
        VpEntry got = decode_entry(out.data() + index_offset + entry_size * i);
        if (auto fault = entry_fault(out, got, want.entries[i], data_end, run); !fault.empty())
            return "entry " + std::to_string(i + 1) + " (" + want.entries[i].name + ") of the new archive: " + fault;
        if (!want.entries[i].directory) data_end += got.filesize;
    }
    if (data_end != index_offset)
        return "the data ends at " + std::to_string(data_end) + ", the index starts at " + std::to_string(index_offset);
    return "";
}

// The FILE lines of the model entries appear in order.
std::string file_lines_fault(const Archive& a, const std::string& text) {
    std::uint32_t total = count_models(a), count = 0;
    std::size_t at = 0;
    for (const VpEntry& e : a.entries) {
        if (!is_model(e)) continue;
        std::string line = file_line(++count, total, e.name);
        // Searching on from the end of the previous match is what enforces the order; other text
        // may stand between the lines.
        at = text.find(line, at);
        if (at == std::string::npos)
            return "no line \"FILE " + std::to_string(count) + "/" + std::to_string(total) + "\"";
        at += line.size();
    }
    return "";
}

// The wall clock the repack stamps its models with: std::time may read a coarser clock that lags behind it.
std::uint32_t now() {
    auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(since_1970).count());
}

std::string with_context(const char* context, const std::string& fault) {
    return fault.empty() ? fault : std::string(context) + ": " + fault;
}

}  // namespace

std::string repack_fault(Span input, const VpRun& run) {
    Archive a = read_archive(input);
    if (!a.sound) {
        // Nothing may be written for an archive that is refused, not even an empty one.
        if (run.written) return "a refused archive still wrote " + std::to_string(run.out.size()) + " bytes";
        return refusal_fault(a, run);
    }
    ExpectedRepack want = expected_repack(input, a);
    if (auto fault = new_archive_fault(want, run); !fault.empty()) return fault;
    if (run.status != want.status)
        return "the repack ended with status " + std::to_string(run.status) + ", not " + std::to_string(want.status);
    return file_lines_fault(a, run.text);
}

std::string listing_fault(Span input, const VpRun& run) {
    Archive a = read_archive(input);
    // Only an incomplete header is refused outright. With a damaged index the listing still prints
    // the header and the readable entries, then ends with a damage line.
    if (!a.whole) return refusal_fault(a, run);
    // Numbers are printed as signed 32-bit values, so 0xFFFFFFFF shows as -1.
    auto as_signed = [](std::uint32_t v) { return std::to_string(static_cast<std::int32_t>(v)); };
    std::string want = "VPVP|v:" + std::to_string(a.version) + "|index:" + as_signed(a.index_offset) +
                       "|files:" + as_signed(a.num_files) + "\n";
    int status = a.sound ? 0 : 1;
    std::uint32_t number = 0;
    for (const VpEntry& e : a.entries) {
        want += "File: " + as_signed(++number) + "/" + as_signed(a.num_files) + " | Offset: " + as_signed(e.offset) +
                " | Size: " + as_signed(e.filesize) + " | Name: " + e.name + " | Time: " + as_signed(e.timestamp) +
                "\n";
        if (e.filesize != 0 && !fits(input, e)) {
            want += past_end_line(input, e);
            status = 1;
        }
    }
    // A text shorter than `want` fails here too, so the substr below always starts within the
    // text.
    if (run.text.compare(0, want.size(), want) != 0) return "the listing's lines differ from the index";
    std::string rest = run.text.substr(want.size());
    if (a.sound && !rest.empty()) return "the listing goes on after its last entry";
    if (!a.sound && !is_damage_line(rest)) return "the listing of a damaged index does not end with its damage line";
    if (run.status != status)
        return "the listing ended with status " + std::to_string(run.status) + ", not " + std::to_string(status);
    return "";
}

std::string scan_fault(Span input, const VpRun& run) {
    Archive a = read_archive(input);
    if (!a.sound) return refusal_fault(a, run);
    std::string want;
    int status = 0;
    std::uint32_t total = count_models(a), count = 0;
    for (const VpEntry& e : a.entries) {
        // A member that is no model is mentioned only when it runs past the end, and takes no FILE
        // number. A model gets its FILE line first, even if a damage line then replaces its
        // report.
        if (!is_model(e)) {
            if (e.filesize != 0 && !fits(input, e)) {
                want += past_end_line(input, e);
                status = 1;
            }
            continue;
        }
        want += file_line(++count, total, e.name);
        if (!fits(input, e)) {
            want += past_end_line(input, e);
            status = 1;
            continue;
        }
        Viewed viewed = view_stored(member(input, e), e.name);
        want += viewed.text + "FILE " + e.name + " is " + (viewed.unaligned != 0 ? "UNALIGNED" : "ALIGNED") + "\n";
        if (viewed.damaged) status = 1;
    }
    // The whole text must match, so an extra line is a fault as well.
    if (run.text != want) return "the scan's text differs from the reports of the model entries";
    if (run.status != status)
        return "the scan ended with status " + std::to_string(run.status) + ", not " + std::to_string(status);
    return "";
}

std::string check_vp_archive(Span archive) {
    // The output gets a folder to itself, so that counting its files afterwards shows whether a
    // temporary one stayed behind.
    TempDir dir, in_dir;
    const std::string input = (in_dir / vp_input_name).string();
    // Restores the default name on each return path, the early ones included, so the next check on
    // this thread does not inherit this path.
    struct NamedInput {
        explicit NamedInput(const std::string& path) { input_name = path; }
        ~NamedInput() { input_name = vp_input_name; }
    } named(input);
    write_file(input, archive);

    VpRun repack;
    bf::TextSink repack_sink;
    const std::filesystem::path out = dir / "out.vp";
    // Taken before the driver starts, as `ended` is taken after it returns: entry_fault accepts
    // model times between the two.
    repack.started = now();
    bf::Options stamped = quiet;
    stamped.member_stamp = repack.started;  // as the command line takes the time of its run
    repack.status = bf::align_vp_pofs(input, out.string(), stamped, repack_sink);
    repack.ended = now();
    repack.text = std::move(repack_sink.text);
    repack.written = std::filesystem::exists(out);
    if (repack.written) repack.out = read_file(out);
    if (std::distance(std::filesystem::directory_iterator(dir.path), {}) > (repack.written ? 1 : 0))
        return "the repack left a temporary file behind";
    // The first failing driver ends the check, so a listing or scan fault is reported only once
    // the repack has passed.
    if (auto fault = repack_fault(archive, repack); !fault.empty()) return with_context("repacking", fault);

    VpRun listing;
    bf::TextSink listing_sink;
    listing.status = bf::view_vp_files(input, listing_sink);
    listing.text = std::move(listing_sink.text);
    if (auto fault = listing_fault(archive, listing); !fault.empty()) return with_context("listing", fault);

    VpRun scan;
    bf::TextSink scan_sink;
    scan.status = bf::show_vp_pofs(input, false, quiet, scan_sink);
    scan.text = std::move(scan_sink.text);
    return with_context("scanning", scan_fault(archive, scan));
}

}  // namespace bft
