// The archive readers and the appending writer, on real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "platform/streams.hpp"
#if !defined(_WIN32)
#include "support/file_size_limit.hpp"
#endif
#include "support/run_tool.hpp"
#include "support/vp_builder.hpp"
#include "vp/vp_format.hpp"

using bf::FilePtr;
using bft::Bytes;
using bft::Payload;
using bft::Vp;

namespace {

// A new archive written through the tool's own output stream, read back from disk after every step.
struct NewArchive {
    bft::TempDir dir;
    std::filesystem::path path = dir / "new.vp";
    FilePtr vp{bf::open_vp_output(path)};
    bf::VpWriter writer;

    bf::VpAppend append(std::string_view name, const Bytes& data, std::uint32_t timestamp) {
        return bf::write_vp_file(vp.get(), data, name, timestamp, writer);
    }
    Bytes bytes() const { return bft::read_file(path); }
};

FilePtr open_archive(const bft::TempDir& dir, const Bytes& image) {
    bft::write_file(dir / "in.vp", image);
    return FilePtr(std::fopen((dir / "in.vp").string().c_str(), "rb"));
}

Bytes filled(std::size_t n, std::uint8_t value) { return Payload().fill(n, value).bytes; }

}  // namespace

TEST(VpWriter, FirstMemberThenDirectoryGiveThe160And204ByteArchives) {
    NewArchive a;
    ASSERT_TRUE(a.vp);
    EXPECT_EQ(a.bytes().size(), 0u);  // nothing before the first append
    const std::uint32_t t = 1700000123;
    ASSERT_TRUE(a.append("a.tbl", filled(100, 0x5A), t).ok);
    Payload header = Payload().text("VPVP").i32(2).u32(116);
    Payload member_entry = Payload().u32(16).u32(100).text("a.tbl").zeros(27).u32(t);
    Bytes first = Payload(header).u32(1).fill(100, 0x5A).append(member_entry).bytes;
    ASSERT_EQ(first.size(), 160u);
    EXPECT_EQ(a.bytes(), first);
    EXPECT_EQ(a.writer.num_files, 1u);
    EXPECT_EQ(a.writer.index_offset, 116u);

    ASSERT_TRUE(a.append("tables", {}, 0).ok);
    Bytes second =
        Payload(header).u32(2).fill(100, 0x5A).append(member_entry).u32(0).u32(0).text("tables").zeros(26).u32(0).bytes;
    ASSERT_EQ(second.size(), 204u);
    EXPECT_EQ(a.bytes(), second);
    EXPECT_EQ(a.writer.index_offset, 116u);
}

TEST(VpWriter, EveryAppendLeavesTheArchiveOfAllEntriesSoFar) {
    NewArchive a;
    Vp expected;
    struct Step {
        const char* name;
        Bytes data;
        std::uint32_t timestamp;
    };
    const Step steps[] = {
        {"data", {}, 0},                 // directory: offset 0
        {"one.tbl", filled(7, 1), 11},   // data at 16
        {"empty.tbl", {}, 12},           // no data, offset at the data end, which stays
        {"two.dds", filled(13, 2), 13},  // data right behind the first member
        {"..", {}, 0},
        {"three.pof", filled(1, 3), 4294967295u},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.data.empty() && s.timestamp == 0)
            expected.directory(s.name);
        else
            expected.member(s.name, s.data, s.timestamp);
        ASSERT_TRUE(a.append(s.name, s.data, s.timestamp).ok);
        EXPECT_EQ(a.bytes(), expected.image());
    }
    EXPECT_EQ(a.writer.index_offset, 16u + 7 + 13 + 1);
    EXPECT_EQ(a.bytes().size(), 16u + 7 + 13 + 1 + 44 * 6);
    EXPECT_EQ(bft::parse_vp(a.bytes()).entries[2].offset, 23u);
}

TEST(VpWriter, NamesFillTheFieldWithZerosAfterTheirEnd) {
    struct Case {
        std::string given;
        std::string stored;
    };
    const Case cases[] = {
        {"abcde", "abcde"},
        {std::string(32, 'n'), std::string(32, 'n')},  // fills the field, no terminator
        {std::string(40, 'x'), std::string(32, 'x')},  // cut
        {std::string("abc\0junk", 8), "abc"},          // nothing after the terminator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        NewArchive a;
        ASSERT_TRUE(a.append(c.given, filled(4, 9), 5).ok);
        Bytes expected_field = Payload().text(c.stored).zeros(32 - c.stored.size()).bytes;
        Bytes file = a.bytes();
        EXPECT_EQ(Bytes(file.begin() + 20 + 8, file.begin() + 20 + 40), expected_field);

        std::vector<bf::vp_index_entry> index;
        FilePtr back(std::fopen(a.path.string().c_str(), "rb"));
        ASSERT_TRUE(bf::load_vp_index(back.get(), 20, 1, index));
        ASSERT_EQ(index.size(), 1u);
        EXPECT_EQ(bf::entry_name(index[0]), c.stored);
        EXPECT_EQ(index[0].name[32], '\0');
    }
}

TEST(VpReaders, HeaderAcceptsOnlyTheExactSignatureAndHandsOnAnyVersion) {
    struct Case {
        std::string signature;
        std::int32_t version;
        int accepted;
    };
    const Case cases[] = {
        {"VPVP", 1, 1}, {"VPVP", 2, 1}, {"VPVP", 7, 1}, {"VPVP", 0x41414141, 1},
        {"vpvp", 2, 0}, {"VPVp", 2, 0}, {"PSPO", 2, 0},
    };
    bft::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature + " " + std::to_string(c.version));
        auto vp = open_archive(dir, Vp().signature(c.signature).version(c.version).declare_index(99, 3).image());
        bf::VpHeader h;
        EXPECT_EQ(bf::read_vp_header(vp.get(), h), c.accepted);
        EXPECT_EQ(std::string(h.header), c.signature);  // terminated after four characters
        EXPECT_EQ(static_cast<std::int32_t>(h.version), c.version);
        EXPECT_EQ(h.index_offset, 99u);
        EXPECT_EQ(h.num_files, 3u);
    }
}

TEST(VpReaders, IndexAndMembersReadInAnyOrder) {
    bft::TempDir dir;
    Vp built = Vp().directory("data", 16)
                   .member("x.pof", filled(5, 0xEE), 3)
                   .gap(filled(3, 0))
                   .member(std::string(32, 'L'), filled(2, 0x77), 4294967295u);
    auto vp = open_archive(dir, built.image());
    std::vector<bf::vp_index_entry> index;
    ASSERT_TRUE(bf::load_vp_index(vp.get(), built.data_end(), 3, index));
    ASSERT_EQ(index.size(), 3u);
    bf::GrowingBuffer buffer;  // one buffer for every read, as the drivers use it
    for (int pass = 0; pass < 2; ++pass) {
        for (int i : {2, 1}) {
            std::span<const std::uint8_t> member;
            ASSERT_TRUE(bf::load_vp_file(vp.get(), index[i], buffer, member));
            EXPECT_EQ(Bytes(member.begin(), member.end()), bft::member_bytes(built.image(), built.entries[i]));
        }
    }
    EXPECT_EQ(index[1].offset, 16u);
    EXPECT_EQ(index[2].offset, 24u);
    EXPECT_EQ(index[2].timestamp, 4294967295u);
    EXPECT_EQ(bf::entry_name(index[2]), std::string(32, 'L'));
}

TEST(VpReaders, EntryKinds) {
    struct Case {
        const char* name;
        std::uint32_t offset, filesize, timestamp;
        bool directory, stored, model;
    };
    const Case cases[] = {
        {"data", 16, 0, 0, true, false, false},
        {"ship.pof", 16, 10, 5, false, true, true},
        {"SHIP.POF", 16, 10, 5, false, true, true},
        {"Ship.PoF", 16, 10, 5, false, true, true},
        {"ship.pof.bak", 16, 10, 5, false, true, true},  // ".pof" in the middle
        {"shippof", 16, 10, 5, false, true, false},      // no dot before pof
        {"ship.po", 16, 10, 5, false, true, false},
        {"ship.pof", 16, 10, 0, false, false, false},  // no time: not stored
        {"ship.pof", 0, 10, 5, false, false, false},   // no offset: not stored
        {"empty.pof", 16, 0, 5, false, false, false},  // no size, with a time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.offset) + " " + std::to_string(c.timestamp));
        bf::vp_index_entry e;
        e.offset = c.offset;
        e.filesize = c.filesize;
        e.timestamp = c.timestamp;
        std::snprintf(e.name, sizeof e.name, "%s", c.name);
        EXPECT_EQ(bf::is_directory_entry(e), c.directory);
        EXPECT_EQ(bf::is_stored_member(e), c.stored);
        EXPECT_EQ(bf::is_model_entry(e), c.model);
        EXPECT_EQ(std::string(e.name), c.name);  // the test does not change the name
    }
}

TEST(VpReaders, NullStreamDoesNothing) {
    bf::VpHeader h;
    h.version = 77;
    EXPECT_EQ(bf::read_vp_header(nullptr, h), 0);
    EXPECT_EQ(h.version, 77u);
    std::vector<bf::vp_index_entry> index(2);
    EXPECT_FALSE(bf::load_vp_index(nullptr, 16, 1, index));
    EXPECT_EQ(index.size(), 2u);
    bf::vp_index_entry e;
    e.filesize = 4;
    bf::GrowingBuffer buffer;
    std::span<const std::uint8_t> member;
    EXPECT_FALSE(bf::load_vp_file(nullptr, e, buffer, member));
    bf::VpWriter w;
    EXPECT_FALSE(bf::write_vp_file(nullptr, filled(4, 1), "a", 1, w).ok);
    EXPECT_EQ(w.num_files, 0u);
    EXPECT_EQ(w.index_offset, 16u);
    EXPECT_EQ(w.index.size(), 0u);
}

TEST(VpReaders, ShortReadGivesNoMember) {
    bft::TempDir dir;
    auto vp = open_archive(dir, Vp().member("a.tbl", filled(8, 1), 1).image());
    bf::vp_index_entry past_end;
    past_end.offset = 16;
    past_end.filesize = 500;
    bf::GrowingBuffer buffer;
    std::span<const std::uint8_t> member;
    EXPECT_FALSE(bf::load_vp_file(vp.get(), past_end, buffer, member));
    std::vector<bf::vp_index_entry> index;
    EXPECT_FALSE(bf::load_vp_index(vp.get(), 24, 2, index));
}

TEST(VpWriter, FailedAppendLeavesTheLastCompleteArchive) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX file size limit (setrlimit) to stand for a full disk";
#else
    NewArchive a;
    ASSERT_TRUE(a.append("a.tbl", filled(30, 1), 5).ok);
    ASSERT_TRUE(a.append("dir", {}, 0).ok);
    Bytes before = a.bytes();
    bf::VpWriter state_before = a.writer;
    {
        bft::FileSizeLimit limit(before.size() + 100);  // the next member's data overruns it
        bf::VpAppend failed = a.append("big.dds", filled(300, 2), 6);
        EXPECT_FALSE(failed.ok);
        EXPECT_TRUE(failed.restored);
        EXPECT_FALSE(failed.error.empty());
    }
    EXPECT_EQ(a.bytes(), before);
    EXPECT_EQ(a.writer.num_files, state_before.num_files);
    EXPECT_EQ(a.writer.index_offset, state_before.index_offset);
    EXPECT_EQ(a.writer.index.bytes, state_before.index.bytes);

    ASSERT_TRUE(a.append("big.dds", filled(300, 2), 6).ok);  // the writer goes on as if nothing happened
    EXPECT_EQ(a.bytes(),
              Vp().member("a.tbl", filled(30, 1), 5).directory("dir").member("big.dds", filled(300, 2), 6).image());
#endif
}

TEST(VpWriter, FailedFirstAppendLeavesAnEmptyFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX file size limit (setrlimit) to stand for a full disk";
#else
    NewArchive a;
    {
        bft::FileSizeLimit limit(50);
        EXPECT_FALSE(a.append("a.tbl", filled(200, 1), 5).ok);
    }
    EXPECT_EQ(a.bytes().size(), 0u);
    EXPECT_EQ(a.writer.num_files, 0u);
#endif
}

TEST(VpWriter, ClockIsSecondsSince1970) {
    std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
    std::uint32_t now = bf::getUnixTime();
    std::uint32_t after = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}
