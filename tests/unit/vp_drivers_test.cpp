// The archive drivers called directly on streams, for what the command line never hands them.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/stat.h>
#endif

#include <cstdio>
#include <memory>

#include "platform/streams.hpp"
#if !defined(_WIN32)
#include "support/file_size_limit.hpp"
#endif
#include "support/run_tool.hpp"
#include "support/vp_builder.hpp"
#include "vp/vp_drivers.hpp"

using bf::FilePtr;
using bft::Bytes;
using bft::Payload;
using bft::Vp;

namespace {

[[maybe_unused]] Bytes filled(std::size_t n, std::uint8_t value) { return Payload().fill(n, value).bytes; }

}  // namespace

TEST(VpDrivers, NullStreams) {
    bf::TextSink sink;
    sink.terminal = true;
    EXPECT_EQ(bf::view_vp_files({nullptr, "a.vp"}, sink), 1);
    EXPECT_EQ(sink.text, "");  // the listing prints nothing and never clears
    EXPECT_EQ(bf::show_vp_pofs({nullptr, "a.vp"}, true, sink), 1);
#if defined(_WIN32)
    EXPECT_EQ(sink.text, "Not a VP file.\n");  // the console is cleared through its API, not with text
#else
    EXPECT_EQ(sink.text, "\x1b[2J\x1b[HNot a VP file.\n");
#endif
}

TEST(VpDrivers, WriteFailureStopsTheRepackAndKeepsTheEntriesBefore) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX file size limit (setrlimit) to stand for a full disk";
#else
    bft::TempDir dir;
    Vp in =
        Vp().member("a.tbl", filled(10, 1), 5).member("big.dds", filled(2000, 2), 6).member("c.tbl", filled(1, 3), 7);
    bft::write_file(dir / "a.vp", in.image());
    FilePtr vp_in(std::fopen((dir / "a.vp").c_str(), "rb"));
    FilePtr vp_out(bf::open_vp_output(dir / "b.vp"));
    ASSERT_TRUE(vp_in && vp_out);
    bf::TextSink sink;
    int status;
    {
        bft::FileSizeLimit limit(500);
        status = bf::align_vp_pofs({vp_in.get(), "a.vp"}, {vp_out.get(), "b.vp"}, sink);
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sink.text,
              "CANT WRITE VP FILE: b.vp (File too large) AT big.dds. IT HOLDS A COMPLETE ARCHIVE OF THE ENTRIES BEFORE "
              "IT.\n");
    EXPECT_EQ(bft::read_file(dir / "b.vp"), Vp().member("a.tbl", filled(10, 1), 5).image());
#endif
}

#if defined(__linux__)
// The repack reserves the input's length for the new archive; an archive that comes out shorter, here for a gap in
// the input, keeps only the blocks it needs.
TEST(VpDrivers, RepackGivesBackTheBlocksItReservedAndDidNotWrite) {
    bft::TempDir dir;
    Vp in = Vp().member("a.tbl", filled(10, 1), 5).gap(filled(3 << 20, 0)).member("b.tbl", filled(20, 2), 6);
    bft::write_file(dir / "a.vp", in.image());
    FilePtr vp_in(std::fopen((dir / "a.vp").c_str(), "rb"));
    FilePtr vp_out(bf::open_vp_output(dir / "b.vp"));
    ASSERT_TRUE(vp_in && vp_out);
    bf::TextSink sink;
    EXPECT_EQ(bf::align_vp_pofs({vp_in.get(), "a.vp"}, {vp_out.get(), "b.vp"}, sink), 0);
    vp_out.reset();
    EXPECT_EQ(bft::read_file(dir / "b.vp"),
              Vp().member("a.tbl", filled(10, 1), 5).member("b.tbl", filled(20, 2), 6).image());
    struct stat st {};
    ASSERT_EQ(stat((dir / "b.vp").c_str(), &st), 0);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{1} << 20);
}
#endif
