// The archive drivers called directly, for what the command line cannot force on them.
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
#include "builders/vp_builder.hpp"
#include "cli/drivers.hpp"
#include "run/text_sink.hpp"
#include "support/run_tool.hpp"

using bf::FilePtr;
using bft::Bytes;
using bft::Payload;
using bft::Vp;
namespace fs = std::filesystem;

#if !defined(_WIN32)
namespace {

Bytes filled(std::size_t n, std::uint8_t value) { return Payload().fill(n, value).bytes; }

}  // namespace
#endif

const bf::Options quiet{false, true, 2};

TEST(VpDrivers, AnArchiveThatCannotBeOpenedIsNamedWithItsReason) {
    bft::TempDir dir;
    const std::string missing = (dir / "none.vp").string();
    bf::TextSink sink;
    sink.terminal = true;
    EXPECT_EQ(bf::view_vp_files(missing, sink), 1);
    EXPECT_EQ(bf::show_vp_pofs(missing, true, quiet, sink), 1);
    EXPECT_EQ(sink.text, "Unable to open VP.Unable to open VP.");  // nothing cleared before the archive opened
    EXPECT_EQ(sink.errors, "brickfitter: " + missing +
                               ": No such file or directory\n"
                               "brickfitter: " +
                               missing + ": No such file or directory\n");
}

// A write that fails stops the repack: the archive already under the output's name stays as it was, and no
// temporary file is left beside it.
TEST(VpDrivers, WriteFailureLeavesTheOutputAsItWas) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX file size limit (setrlimit) to stand for a full disk";
#else
    bft::TempDir dir;
    Vp in =
        Vp().member("a.tbl", filled(10, 1), 5).member("big.dds", filled(2000, 2), 6).member("c.tbl", filled(1, 3), 7);
    const Bytes old = Vp().member("old.tbl", filled(3, 3), 3).image();
    bft::write_file(dir / "a.vp", in.image());
    bft::write_file(dir / "b.vp", old);
    bf::TextSink sink;
    int status;
    {
        bft::FileSizeLimit limit(500);
        status = bf::align_vp_pofs((dir / "a.vp").string(), (dir / "b.vp").string(), quiet, sink);
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sink.text, "CANT WRITE VP FILE: " + (dir / "b.vp").string() + "\n");
    EXPECT_EQ(sink.errors, "brickfitter: " + (dir / "b.vp").string() + ": File too large\n");
    EXPECT_EQ(bft::read_file(dir / "b.vp"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 2);
#endif
}

#if defined(__linux__)
// The repack reserves the input's length for the new archive; an archive that comes out shorter, here for a gap in
// the input, keeps only the blocks it needs.
TEST(VpDrivers, RepackGivesBackTheBlocksItReservedAndDidNotWrite) {
    bft::TempDir dir;
    Vp in = Vp().member("a.tbl", filled(10, 1), 5).gap(filled(3 << 20, 0)).member("b.tbl", filled(20, 2), 6);
    bft::write_file(dir / "a.vp", in.image());
    bf::TextSink sink;
    EXPECT_EQ(bf::align_vp_pofs((dir / "a.vp").string(), (dir / "b.vp").string(), quiet, sink), 0);
    EXPECT_EQ(bft::read_file(dir / "b.vp"),
              Vp().member("a.tbl", filled(10, 1), 5).member("b.tbl", filled(20, 2), 6).image());
    struct stat st {};
    ASSERT_EQ(stat((dir / "b.vp").c_str(), &st), 0);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{1} << 20);
}
#endif
