// A file written in pieces replaces its target only on commit; an abandoned or failed write leaves the target
// and the folder as they were. Writes handed to a thread of their own tell their failure by position.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/file_size_limit.hpp"
#endif

#include "platform/files.hpp"
#include "platform/interrupts.hpp"
#include "run/write_behind.hpp"
#include "support/run_tool.hpp"

namespace {

std::size_t entries(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

const bft::Bytes old_contents = bft::to_bytes("old contents");

}  // namespace

TEST(AtomicWrite, PiecesReplaceTheTargetOnlyOnCommit) {
    bft::TempDir dir;
    bft::write_file(dir / "out.pof", old_contents);
    bf::AtomicWrite write;
    ASSERT_FALSE(bf::begin_atomic_write(dir / "out.pof", write));
    for (std::string_view piece : {"first ", "", "second ", "third"})
        bf::append_atomic_write(write, bft::to_bytes(piece));
    EXPECT_EQ(bft::read_file(dir / "out.pof"), old_contents);
    ASSERT_FALSE(bf::commit_atomic_write(write));
    EXPECT_EQ(bft::to_string(bft::read_file(dir / "out.pof")), "first second third");
    EXPECT_EQ(entries(dir.path), 1u);
}

TEST(AtomicWrite, AbandonedWriteLeavesTargetAndFolderAsTheyWere) {
    bft::TempDir dir;
    bft::write_file(dir / "out.pof", old_contents);
    bf::AtomicWrite write;
    ASSERT_FALSE(bf::begin_atomic_write(dir / "out.pof", write));
    bf::append_atomic_write(write, bft::to_bytes("half a model"));
    EXPECT_EQ(entries(dir.path), 2u);
    bf::abandon_atomic_write(write);
    EXPECT_EQ(bft::read_file(dir / "out.pof"), old_contents);
    EXPECT_EQ(entries(dir.path), 1u);
}

TEST(AtomicWrite, MissingFolderFailsAtTheStartWithAReason) {
    bft::TempDir dir;
    bf::AtomicWrite write;
    bf::SystemFailure failed = bf::begin_atomic_write(dir / "no" / "out.pof", write);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, ENOENT);
    EXPECT_EQ(failed->reason, std::strerror(ENOENT));
    EXPECT_EQ(entries(dir.path), 0u);
}

#if !defined(_WIN32)
// A link stays a link: the new contents go to the file it names, and nothing is left beside the link.
TEST(AtomicWrite, LinkedTargetIsWrittenThrough) {
    bft::TempDir dir;
    std::filesystem::create_directory(dir / "real");
    bft::write_file(dir / "real" / "ship.pof", old_contents);
    std::filesystem::create_symlink("real/ship.pof", dir / "link.pof");
    bf::AtomicWrite write;
    ASSERT_FALSE(bf::begin_atomic_write(dir / "link.pof", write));
    bf::append_atomic_write(write, bft::to_bytes("new contents"));
    ASSERT_FALSE(bf::commit_atomic_write(write));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pof"));
    EXPECT_EQ(bft::to_string(bft::read_file(dir / "real" / "ship.pof")), "new contents");
    EXPECT_EQ(entries(dir.path), 2u);
    EXPECT_EQ(entries(dir / "real"), 1u);
}
#endif

#if defined(__linux__)
// A new target's file has no name in the folder until it is committed, so a killed run leaves nothing; a file
// that takes the target's name meanwhile is replaced whole, as an old one is.
TEST(AtomicWrite, NewTargetIsNamedOnlyOnCommit) {
    for (bool taken_meanwhile : {false, true}) {
        SCOPED_TRACE(taken_meanwhile ? "taken meanwhile" : "still free");
        bft::TempDir dir;
        bf::AtomicWrite write;
        ASSERT_FALSE(bf::begin_atomic_write(dir / "out.pof", write));
        bf::append_atomic_write(write, bft::to_bytes("new contents"));
        EXPECT_EQ(entries(dir.path), 0u);
        if (taken_meanwhile) bft::write_file(dir / "out.pof", old_contents);
        ASSERT_FALSE(bf::commit_atomic_write(write));
        EXPECT_EQ(bft::to_string(bft::read_file(dir / "out.pof")), "new contents");
        EXPECT_EQ(entries(dir.path), 1u);
    }
}

// A write told to expect more than it gets keeps only the blocks its contents need once committed; while it is
// written, the blocks it holds show in its length, so that a file left by a killed run hides no space.
TEST(AtomicWrite, BlocksReservedForAnExpectedSizeAreGivenBackOnCommit) {
    bft::TempDir dir;
    bf::AtomicWrite write;
    ASSERT_FALSE(bf::begin_atomic_write(dir / "out.pof", write, std::uint64_t{64} << 20));
    bf::append_atomic_write(write, bft::to_bytes("a small model"));
    struct stat st {};
    ASSERT_EQ(fstat(fileno(write.file.get()), &st), 0);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, static_cast<std::uint64_t>(st.st_size) + 65536);
    ASSERT_FALSE(bf::commit_atomic_write(write));
    EXPECT_EQ(bft::to_string(bft::read_file(dir / "out.pof")), "a small model");
    ASSERT_EQ(stat((dir / "out.pof").c_str(), &st), 0);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{1} << 20);
}
#endif

#if defined(__linux__)
// A failed write behind the caller's back is told by position: settling up to where the failing piece starts says
// nothing is wrong, settling past it gives the reason, whatever the thread has done meanwhile.
#if defined(__linux__)
// Far more writes under way than one block of notes holds, as a run of many workers has: an interruption removes
// the temporary file of every one.
TEST(AtomicWrite, AnInterruptionRemovesTheTemporaryOfEveryWriteUnderWay) {
    bft::TempDir dir;
    constexpr int writes = 150;
    for (int i = 0; i < writes; ++i) bft::write_file(dir / ("m" + std::to_string(i) + ".pof"), old_contents);
    pid_t child = fork();
    if (child == 0) {
        bf::catch_interruptions();
        std::vector<bf::AtomicWrite> under_way(writes);
        for (int i = 0; i < writes; ++i)
            if (bf::begin_atomic_write(dir / ("m" + std::to_string(i) + ".pof"), under_way[std::size_t(i)])) _exit(2);
        if (entries(dir.path) != 2 * writes) _exit(3);
        raise(SIGTERM);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(entries(dir.path), std::size_t{writes});
}
#endif

TEST(WriteBehind, FailureIsToldOnlyForTheBytesItStruck) {
    bf::AtomicWrite write;
    ASSERT_FALSE(bf::begin_atomic_write("/dev/full", write));
    bf::WriteBehind behind;
    bf::start_write_behind(behind, write, 1 << 20);
    const bft::Bytes piece = bft::to_bytes("a piece");
    bool written = false;
    bf::queue_parts(behind, {piece}, [&] { written = true; });
    bf::queue_write(behind, piece);
    EXPECT_FALSE(bf::settle_write_behind_to(behind, 0));
    bf::SystemFailure struck = bf::settle_write_behind_to(behind, 1);
    ASSERT_TRUE(struck);
    EXPECT_EQ(struck->code, ENOSPC);
    EXPECT_TRUE(bf::settle_write_behind_to(behind, 2 * piece.size()));
    EXPECT_TRUE(written);
    bf::WritesDone known = bf::written_behind_to(behind, 0);
    EXPECT_TRUE(known.done);
    EXPECT_FALSE(known.failure);
    bf::finish_write_behind(behind);
    bf::abandon_atomic_write(write);
}

// Small pieces wait for more rather than wake the thread for each, until someone waits for them or the writes end.
TEST(WriteBehind, SmallPiecesWaitForMoreUntilTheyAreWaitedFor) {
    bft::TempDir dir;
    bf::AtomicWrite write;
    ASSERT_FALSE(bf::begin_atomic_write(dir / "out.vp", write));
    const bft::Bytes piece(1000, 'p');
    bf::WriteBehind behind;
    bf::start_write_behind(behind, write, 1 << 20);
    for (int i = 0; i < 3; ++i) bf::queue_write(behind, piece);
    EXPECT_FALSE(bf::written_behind_to(behind, 1000).done);
    EXPECT_FALSE(bf::settle_write_behind_to(behind, 1000));
    EXPECT_TRUE(bf::written_behind_to(behind, 3000).done);  // written in the same call
    bf::queue_write(behind, piece);
    bf::finish_write_behind(behind);
    ASSERT_FALSE(bf::commit_atomic_write(write));
    EXPECT_EQ(bft::read_file(dir / "out.vp"), bft::Bytes(4000, 'p'));
}

// The thread writes pieces queued together in one call; a failure part-way through such a call is still told from
// the piece it struck on, as when each piece has a call of its own.
TEST(WriteBehind, FailurePartWayThroughPiecesWrittenTogetherIsToldFromThePieceItStruck) {
    bft::TempDir dir;
    bf::AtomicWrite write;
    ASSERT_FALSE(bf::begin_atomic_write(dir / "out.vp", write));
    const bft::Bytes piece(1000, 'p');
    bft::FileSizeLimit limit(2500);
    bf::WriteBehind behind;
    bf::start_write_behind(behind, write, 1 << 20);
    for (int i = 0; i < 4; ++i) bf::queue_write(behind, piece);
    EXPECT_FALSE(bf::settle_write_behind_to(behind, 2000));
    EXPECT_TRUE(bf::settle_write_behind_to(behind, 3000));
    EXPECT_TRUE(bf::settle_write_behind_to(behind, 4000));
    bf::finish_write_behind(behind);
    bf::abandon_atomic_write(write);
}
#endif
