// An input archive as the archive drivers open it, and its members as workers read them.
#pragma once

#include <mutex>
#include <span>
#include <string_view>

#include "cli/summary.hpp"
#include "platform/streams.hpp"
#include "vp/vp_archive.hpp"

namespace bf {

struct TextSink;

struct OpenArchive {
    FilePtr file;
    VpArchive archive;
};

// Opens the archive the user named and reads its header and index; "Unable to open VP." with the system's
// reason beside it when it cannot be opened.
bool open_archive(std::string_view name, TextSink& sink, OpenArchive& open);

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

// The archive's damage line for a member that runs past the end or cannot be read.
void print_member_problem(TextSink& sink, const VpArchive& archive, const vp_index_entry& entry, MemberRead read);

// A model that could not be read counts as damaged (the archive is damaged there) or unreadable.
void count_problem(Tally& tally, MemberRead read);

}  // namespace bf
