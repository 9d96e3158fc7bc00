// The archive readers and the appending writer, on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "platform/streams.hpp"
#if !defined(_WIN32)
#include "support/file_size_limit.hpp"
#endif
#include "builders/vp_builder.hpp"
#include "support/run_tool.hpp"
#include "vp/vp_format.hpp"

using bf::FilePtr;
using bft::Bytes;
using bft::Payload;
using bft::Vp;

namespace {

std::size_t entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// A new archive written through the tool's own writer, into a folder of its own.
struct NewArchive {
    bft::TempDir dir;
    std::filesystem::path path = dir / "new.vp";
    bf::VpWriter writer;
    bf::SystemFailure start_failure = bf::start_vp_archive(path, writer);
    bool started = !start_failure;

    bf::SystemFailure append(std::string_view name, const Bytes& data, std::uint32_t timestamp) {
        return bf::write_vp_file(writer, data, name, timestamp);
    }
    Bytes finished() {
        bf::SystemFailure failed = bf::finish_vp_archive(writer);
        EXPECT_FALSE(failed) << failed->reason;
        return bft::read_file(path);
    }
};

FilePtr open_archive(const bft::TempDir& dir, const Bytes& image) {
    bft::write_file(dir / "in.vp", image);
    return FilePtr(std::fopen((dir / "in.vp").string().c_str(), "rb"));
}

Bytes filled(std::size_t n, std::uint8_t value) { return Payload().fill(n, value).bytes; }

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

}  // namespace

TEST(VpWriter, FirstMemberThenDirectoryGiveThe204ByteArchive) {
    NewArchive a;
    ASSERT_TRUE(a.started) << a.start_failure->reason;
    const std::uint32_t t = 1700000123;
    ASSERT_FALSE(a.append("a.tbl", filled(100, 0x5A), t));
    ASSERT_FALSE(a.append("tables", {}, 0));
    EXPECT_EQ(a.writer.index_offset, 116u);
    Bytes expected = Payload()
                         .text("VPVP")
                         .i32(2)
                         .u32(116)
                         .u32(2)
                         .fill(100, 0x5A)
                         .u32(16)
                         .u32(100)
                         .text("a.tbl")
                         .zeros(27)
                         .u32(t)
                         .u32(0)
                         .u32(0)
                         .text("tables")
                         .zeros(26)
                         .u32(0)
                         .bytes;
    ASSERT_EQ(expected.size(), 204u);
    EXPECT_EQ(a.finished(), expected);
}

// Any number of entries, none included, finishes as the archive of exactly those entries.
TEST(VpWriter, FinishedArchiveHoldsEveryEntryWritten) {
    for (std::size_t n = 0; n <= std::size(steps); ++n) {
        SCOPED_TRACE(std::to_string(n) + " entries");
        NewArchive a;
        ASSERT_TRUE(a.started) << a.start_failure->reason;
        Vp expected;
        for (const Step& s : std::span(steps).first(n)) {
            if (s.data.empty() && s.timestamp == 0)
                expected.directory(s.name);
            else
                expected.member(s.name, s.data, s.timestamp);
            ASSERT_FALSE(a.append(s.name, s.data, s.timestamp));
        }
        Bytes out = a.finished();
        EXPECT_EQ(out, expected.image());
        EXPECT_EQ(out.size(), expected.data_end() + 44 * n);
        EXPECT_EQ(entries(a.dir.path), 1u);
    }
}

// A run of entries added at once, its data in pieces lying anywhere, gives the archive the same entries added one
// by one would: small runs gathered, large ones written by the writer's thread from where they lie, which says
// when it is done with them.
TEST(VpWriter, RunAddedAtOnceIsTheEntriesAddedOneByOne) {
    for (std::size_t big : {std::size_t{0}, std::size_t{300} << 10}) {
        SCOPED_TRACE(big == 0 ? "gathered" : "written behind");
        std::vector<Step> run_steps(std::begin(steps), std::end(steps));
        run_steps.push_back({"large.dds", filled(big, 5), 21});
        NewArchive one_by_one, at_once;
        ASSERT_TRUE(one_by_one.started && at_once.started);
        for (NewArchive* a : {&one_by_one, &at_once}) ASSERT_FALSE(a->append("before.tbl", filled(3, 4), 2));
        for (const Step& s : run_steps) ASSERT_FALSE(one_by_one.append(s.name, s.data, s.timestamp));
        bf::VpRun run;
        for (const Step& s : run_steps) {
            if (!s.data.empty()) run.parts.push_back(s.data);
            bf::add_vp_run_entry(run, s.name, static_cast<std::uint32_t>(s.data.size()), s.timestamp);
        }
        bool written = false;
        ASSERT_FALSE(bf::write_vp_run(at_once.writer, run, [&] { written = true; }));
        ASSERT_FALSE(bf::settle_vp_writes(at_once.writer));
        EXPECT_TRUE(written);
        for (NewArchive* a : {&one_by_one, &at_once}) ASSERT_FALSE(a->append("after.tbl", filled(5, 6), 3));
        EXPECT_EQ(at_once.finished(), one_by_one.finished());
    }
}

// VP readers take offsets as signed 32-bit numbers: a run that would take the data or the index's end to 2 GiB is
// refused before anything of it is written, one that ends a byte short is taken. The runs name their sizes only;
// the taken one is abandoned.
TEST(VpWriter, RunThatWouldReachTwoGibIsRefused) {
    constexpr std::uint64_t two_gib = std::uint64_t{1} << 31;
    for (std::uint64_t entries : {1u, 3u}) {
        for (std::uint64_t short_of_limit : {0u, 1u}) {
            SCOPED_TRACE(std::to_string(entries) + " entries, " + std::to_string(short_of_limit) + " short");
            NewArchive a;
            ASSERT_TRUE(a.started);
            bf::VpRun run;
            std::uint64_t data = two_gib - short_of_limit - 16 - 44 * entries;
            bf::add_vp_run_entry(run, "big.dds", static_cast<std::uint32_t>(data), 1);
            for (std::uint64_t i = 1; i < entries; ++i) bf::add_vp_run_entry(run, "data", 0, 0);
            bf::SystemFailure failed = bf::write_vp_run(a.writer, run, [] {});
            EXPECT_EQ(!failed, short_of_limit == 1);
            if (failed) {
                EXPECT_EQ(failed->reason, bf::vp_past_limit);
                EXPECT_EQ(failed->code, 0);  // the tool's own refusal, not the system's
                EXPECT_EQ(a.writer.index_offset, 16u);
            }
            bf::abandon_vp_archive(a.writer);
        }
    }
}

// A large member dropped after its pieces went to the writer's thread is cut off the file once they are written;
// what follows lands where it began, and a run after it is still settled where it lies.
TEST(VpWriter, LargeMemberDroppedAfterItsPiecesWentOut) {
    NewArchive a;
    ASSERT_TRUE(a.started) << a.start_failure->reason;
    ASSERT_FALSE(a.append("first.tbl", filled(5, 1), 1));
    bf::VpMember dropped = bf::begin_vp_member(a.writer);
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(bf::append_vp_member(a.writer, dropped, filled(2 << 20, 7)));
    bf::drop_vp_member(a.writer, dropped);
    Bytes large = filled(300 << 10, 3);
    bf::VpRun run;
    run.parts.push_back(large);
    bf::add_vp_run_entry(run, "run.dds", static_cast<std::uint32_t>(large.size()), 2);
    bool written = false;
    ASSERT_FALSE(bf::write_vp_run(a.writer, run, [&] { written = true; }));
    ASSERT_FALSE(bf::settle_vp_writes_to(a.writer, a.writer.index_offset));
    EXPECT_TRUE(written);
    EXPECT_EQ(a.finished(), Vp().member("first.tbl", filled(5, 1), 1).member("run.dds", large, 2).image());
}

TEST(VpWriter, MemberWrittenInPiecesOrDroppedPartWay) {
    NewArchive a;
    ASSERT_TRUE(a.started) << a.start_failure->reason;
    bf::VpMember dropped = bf::begin_vp_member(a.writer);
    ASSERT_FALSE(bf::append_vp_member(a.writer, dropped, filled(9, 7)));
    bf::drop_vp_member(a.writer, dropped);
    bf::VpMember kept = bf::begin_vp_member(a.writer);
    for (std::uint8_t v : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}})
        ASSERT_FALSE(bf::append_vp_member(a.writer, kept, filled(v, v)));
    bf::end_vp_member(a.writer, kept, "pieces.tbl", 8);
    ASSERT_FALSE(a.append("after.tbl", filled(2, 9), 9));
    Bytes pieces = Payload().fill(1, 1).fill(2, 2).fill(3, 3).bytes;
    EXPECT_EQ(a.finished(), Vp().member("pieces.tbl", pieces, 8).member("after.tbl", filled(2, 9), 9).image());
}

TEST(VpWriter, ExistingArchiveChangesOnlyWhenTheNewOneIsFinished) {
    const Bytes old = Vp().member("old.tbl", filled(3, 3), 3).image();
    struct Case {
        const char* name;
        bool finish;
    };
    for (const Case c : {Case{"finished", true}, Case{"abandoned", false}}) {
        SCOPED_TRACE(c.name);
        bft::TempDir dir;
        bft::write_file(dir / "out.vp", old);
        bf::VpWriter writer;
        ASSERT_FALSE(bf::start_vp_archive(dir / "out.vp", writer));
        ASSERT_FALSE(bf::write_vp_file(writer, filled(5, 5), "new.tbl", 5));
        EXPECT_EQ(bft::read_file(dir / "out.vp"), old);
        EXPECT_EQ(entries(dir.path), 2u);  // the temporary file beside it
        if (c.finish)
            ASSERT_FALSE(bf::finish_vp_archive(writer));
        else
            bf::abandon_vp_archive(writer);
        EXPECT_EQ(bft::read_file(dir / "out.vp"), c.finish ? Vp().member("new.tbl", filled(5, 5), 5).image() : old);
        EXPECT_EQ(entries(dir.path), 1u);
    }
}

TEST(VpWriter, FailedWriteLeavesTheOldArchiveAndNoTemporary) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX file size limit (setrlimit) to stand for a full disk";
#else
    const Bytes old = Vp().member("old.tbl", filled(3, 3), 3).image();
    struct Case {
        const char* name;
        std::size_t member_size;  // the write past the limit is the member's, or else the index's at the end
    };
    for (const Case c : {Case{"at a member", 300}, Case{"at the index", 60}}) {
        SCOPED_TRACE(c.name);
        bft::TempDir dir;
        bft::write_file(dir / "out.vp", old);
        bf::VpWriter writer;
        ASSERT_FALSE(bf::start_vp_archive(dir / "out.vp", writer));
        bf::SystemFailure failed;
        {
            bft::FileSizeLimit limit(100);
            failed = bf::write_vp_file(writer, filled(c.member_size, 2), "big.dds", 6);
            if (!failed) failed = bf::finish_vp_archive(writer);
        }
        bf::abandon_vp_archive(writer);  // after a failed finish there is nothing left to abandon
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, EFBIG);
        EXPECT_EQ(failed->reason, std::strerror(EFBIG));
        EXPECT_EQ(bft::read_file(dir / "out.vp"), old);
        EXPECT_EQ(entries(dir.path), 1u);
    }
#endif
}

TEST(VpWriter, OutputThatIsNoRegularFileIsRefused) {
    bft::TempDir dir;
    std::filesystem::create_directory(dir / "folder.vp");
#if defined(_WIN32)
    const std::filesystem::path special[] = {dir / "folder.vp", "NUL"};  // a device: no named pipe in a folder
    const std::size_t kept = 1;
#else
    ASSERT_EQ(mkfifo((dir / "pipe.vp").c_str(), 0600), 0);
    const std::filesystem::path special[] = {dir / "folder.vp", dir / "pipe.vp"};
    const std::size_t kept = 2;
#endif
    for (const std::filesystem::path& name : special) {
        SCOPED_TRACE(name.string());
        bf::VpWriter writer;
        bf::SystemFailure failed = bf::start_vp_archive(name, writer);
        ASSERT_TRUE(failed);
        EXPECT_FALSE(failed->reason.empty());
        EXPECT_EQ(entries(dir.path), kept);
    }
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
        ASSERT_FALSE(a.append(c.given, filled(4, 9), 5));
        Bytes expected_field = Payload().text(c.stored).zeros(32 - c.stored.size()).bytes;
        Bytes file = a.finished();
        EXPECT_EQ(Bytes(file.begin() + 20 + 8, file.begin() + 20 + 40), expected_field);

        bf::VpIndex index;
        bf::VpIndexFacts facts;
        FilePtr back(std::fopen(a.path.string().c_str(), "rb"));
        ASSERT_TRUE(bf::load_vp_index(back.get(), 20, 1, index, facts));
        ASSERT_EQ(index.size(), 1u);
        EXPECT_EQ(bf::entry_name(index[0]), c.stored);
        EXPECT_EQ(index[0].name[32], '\0');
    }
}

TEST(VpReaders, HeaderAcceptsOnlyTheExactSignatureAndHandsOnAnyVersion) {
    struct Case {
        std::string signature;
        std::int32_t version;
        bool accepted;
    };
    const Case cases[] = {
        {"VPVP", 1, true},  {"VPVP", 2, true},  {"VPVP", 7, true},  {"VPVP", 0x41414141, true},
        {"vpvp", 2, false}, {"VPVp", 2, false}, {"PSPO", 2, false},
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
    bf::VpIndex index;
    bf::VpIndexFacts facts;
    ASSERT_TRUE(bf::load_vp_index(vp.get(), built.data_end(), 3, index, facts));
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(std::vector<std::uint32_t>(facts.model_numbers.begin(), facts.model_numbers.end()),
              (std::vector<std::uint32_t>{0, 1, 0}));
    EXPECT_EQ(facts.models, 1u);
    EXPECT_EQ(facts.member_bytes, 7u);
    EXPECT_FALSE(facts.past_limit);
    bf::GrowingBuffer buffer;  // one buffer for every read, as the drivers use it
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i : {std::size_t{2}, std::size_t{1}}) {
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

// An index of tens of thousands of entries is read in parts by several threads: every entry comes out as it
// stands, at its place, whichever part read it, the models are numbered across the parts in index order, an entry
// past the limit in the last part is seen, and a short read in the last part fails the whole.
TEST(VpReaders, LargeIndexReadInPartsGivesEveryEntryInPlace) {
    bft::TempDir dir;
    constexpr std::uint32_t count = 4 * 16384 + 3;
    constexpr std::uint32_t past = count - 2;  // a .tbl entry ending past 2 GiB
    Vp built;
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t offset = i == past ? std::uint32_t{1} << 31 : 16 + i, size = i % 7 + 1;
        built.entry(offset, size, "entry" + std::to_string(i) + (i % 2 ? ".pof" : ".tbl"), 1000 + i);
        bytes += size;
    }
    Bytes image = built.image();
    auto vp = open_archive(dir, image);
    bf::VpIndex index;
    bf::VpIndexFacts facts;
    ASSERT_TRUE(bf::load_vp_index(vp.get(), built.data_end(), count, index, facts));
    ASSERT_EQ(index.size(), count);
    ASSERT_EQ(facts.model_numbers.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const bft::VpEntry& want = built.entries[i];
        bft::VpEntry got{index[i].offset, index[i].filesize, std::string(bf::entry_name(index[i])), index[i].timestamp};
        ASSERT_EQ(got, want) << i;
        ASSERT_EQ(index[i].name[bf::vp_name_size], '\0') << i;
        ASSERT_EQ(facts.model_numbers[i], i % 2 ? (i + 1) / 2 : 0) << i;
    }
    EXPECT_EQ(facts.models, count / 2);
    EXPECT_EQ(facts.member_bytes, bytes);
    EXPECT_TRUE(facts.past_limit);
    vp.reset();
    image.resize(image.size() - 1);
    auto cut = open_archive(dir, image);
    EXPECT_FALSE(bf::load_vp_index(cut.get(), built.data_end(), count, index, facts));
    EXPECT_EQ(facts.models, 0u);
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
        {"ship.pof.bak", 16, 10, 5, false, true, true},     // ".pof" in the middle
        {"shippof", 16, 10, 5, false, true, false},         // no dot before pof
        {"models/v1.2.POF", 16, 10, 5, false, true, true},  // the second dot, in the second word
        {"ship..pof", 16, 10, 5, false, true, true},        // dots side by side
        {"ship.pog/.pof", 16, 10, 5, false, true, true},    // a dot after one that is not
        {"ship.po", 16, 10, 5, false, true, false},
        {"ship.p", 16, 10, 5, false, true, false},  // the zeros after the name
        {"ship.Pog", 16, 10, 5, false, true, false},
        {"a_name_of_thirty_two_bytes__.pof", 16, 10, 5, false, true, true},  // fills the field
        {"a_name_of_thirty_two_bytes__.po", 16, 10, 5, false, true, false},
        {"ship.pof", 16, 10, 0, false, false, false},  // no time: not stored
        {"ship.pof", 0, 10, 5, false, false, false},   // no offset: not stored
        {"empty.pof", 16, 0, 5, false, false, false},  // no size, with a time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.offset) + " " + std::to_string(c.timestamp));
        bf::vp_index_entry e{};
        e.offset = c.offset;
        e.filesize = c.filesize;
        e.timestamp = c.timestamp;
        std::snprintf(e.name, sizeof e.name, "%s", c.name);
        EXPECT_EQ(bf::is_directory_entry(e), c.directory);
        EXPECT_EQ(bf::is_stored_member(e), c.stored);
        EXPECT_EQ(bf::is_model_entry(e), c.model);
        EXPECT_EQ(std::string(e.name), c.name);  // the test does not change the name
    }
    // Bytes after the name's end are not part of it, in its first eight bytes or past them.
    for (std::string_view field :
         {std::string_view("ship\0.pof", 9), std::string_view("ship\0_____________.pof", 23)}) {
        bf::vp_index_entry e{16, 10, {}, 5};
        std::memcpy(e.name, field.data(), field.size());
        EXPECT_FALSE(bf::is_model_entry(e)) << field.size();
    }
}

TEST(VpReaders, NullStreamDoesNothing) {
    bf::VpHeader h;
    h.version = 77;
    EXPECT_FALSE(bf::read_vp_header(nullptr, h));
    EXPECT_EQ(h.version, 77u);
    bf::VpIndex index(2);
    bf::VpIndexFacts facts;
    EXPECT_FALSE(bf::load_vp_index(nullptr, 16, 1, index, facts));
    EXPECT_EQ(index.size(), 2u);
    bf::vp_index_entry e{};
    e.filesize = 4;
    bf::GrowingBuffer buffer;
    std::span<const std::uint8_t> member;
    EXPECT_FALSE(bf::load_vp_file(nullptr, e, buffer, member));
}

TEST(VpReaders, ShortReadGivesNoMember) {
    bft::TempDir dir;
    auto vp = open_archive(dir, Vp().member("a.tbl", filled(8, 1), 1).image());
    bf::vp_index_entry past_end{};
    past_end.offset = 16;
    past_end.filesize = 500;
    bf::GrowingBuffer buffer;
    std::span<const std::uint8_t> member;
    EXPECT_FALSE(bf::load_vp_file(vp.get(), past_end, buffer, member));
    bf::VpIndex index;
    bf::VpIndexFacts facts;
    EXPECT_FALSE(bf::load_vp_index(vp.get(), 24, 2, index, facts));
}

// Read against the same clock: time() reads a coarser one here, which may still show the second before.
TEST(VpWriter, ClockIsSecondsSince1970) {
    auto seconds = [] {
        return static_cast<std::uint32_t>(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    };
    std::uint32_t before = seconds();
    std::uint32_t now = bf::getUnixTime();
    std::uint32_t after = seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}
