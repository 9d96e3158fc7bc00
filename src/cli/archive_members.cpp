#include "cli/archive_members.hpp"

#include <filesystem>
#include <string>

#include "cli/output.hpp"
#include "platform/paths.hpp"
#include "platform/text_sink.hpp"

#if defined(_WIN32)
#include "platform/windows/win32_files.hpp"
#endif

namespace bf {

namespace fs = std::filesystem;

namespace {

fs::path path_of(std::string_view name) { return path_from_utf8(name); }

}  // namespace

bool open_archive(std::string_view name, TextSink& sink, OpenArchive& open) {
    std::string reason;
    open.file = open_for_reading(path_of(name), reason);
    if (!open.file) {
        sink_write(sink, "Unable to open VP.");
        sink_os_error(sink, name, reason);
        return false;
    }
    open.archive = read_vp_archive({open.file.get(), name});
    return true;
}

bool same_archive(std::string_view in, std::string_view out) {
#if defined(_WIN32)
    return in == out || windows::same_file(path_of(in), path_of(out));
#else
    std::error_code ec;
    return in == out || fs::equivalent(path_of(in), path_of(out), ec);
#endif
}

MemberRead load_member(MemberReader& reader, const vp_index_entry& entry, GrowingBuffer& buffer,
                       std::span<const std::uint8_t>& bytes) {
    if (!member_fits(reader.archive, entry)) return MemberRead::past_end;
    std::lock_guard hold(reader.lock);
    return load_vp_file(reader.archive.stream.vp, entry, buffer, bytes) ? MemberRead::ok : MemberRead::unreadable;
}

void print_member_problem(TextSink& sink, const VpArchive& archive, const vp_index_entry& entry, MemberRead read) {
    std::string what = read == MemberRead::past_end ? member_past_end_problem(archive, entry)
                                                    : member_unreadable_problem(entry);
    print_vp_damage(sink, archive.stream.name, what);
}

void count_problem(Tally& tally, MemberRead read) {
    ++tally.models;
    ++(read == MemberRead::past_end ? tally.damaged : tally.unreadable);
}

}  // namespace bf
