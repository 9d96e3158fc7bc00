// Runs the built executable on whole mods: trees of loose models and archives, checked and aligned in place.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "builders/vp_builder.hpp"
#include "cli/mod_walk.hpp"
#include "platform/folders.hpp"
#include "support/lz4_builder.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"
#include "support/sample_models.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::run_tool;
using bft::Vp;

namespace fs = std::filesystem;

using bft::fighter;
using bft::filled;
using bft::ship;
using bft::wreck;

namespace {

// Joins folders on disk in the expected lines. A path inside an archive is printed with '/' on
// every platform, as in ":data/models/fighter.pof", and so never uses this.
const std::string sep(1, bf::path_separator);  // between a folder's name and its entry's

// The expected bytes come from the alignment run inside the test, so the tests below show that the
// tool agrees with that pass, not that the pass itself is right.
Bytes aligned_ship() { return bft::align(ship()).bytes; }
Bytes packed_fighter() { return bft::encode_container(fighter(), 65536); }

// Every file of a tree by its path below the root: its bytes, modification time and permissions; a link by what
// it names.
struct Stamp {
    Bytes bytes;
    fs::file_time_type time;
    // Stays none for a link, which has nothing but its target recorded.
    fs::perms perms = fs::perms::none;
    std::string link;
    // Compares the time along with the bytes, so a file rewritten with the same content still
    // counts as changed.
    bool operator==(const Stamp&) const = default;
};
using Tree = std::map<std::string, Stamp>;

// Folders get no entry of their own, so an empty one goes unnoticed. The iterator does not descend
// into linked folders, which therefore show up as links.
Tree snapshot(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys use '/' on every platform, so a test can look up "b/c.pof.lz41" without the
        // separator.
        std::string name = entry.path().lexically_relative(root).generic_string();
        // Asked first because is_regular_file follows links: the other way round, a link to a file
        // would be recorded as a file and its target lost.
        if (entry.is_symlink())
            tree[name].link = fs::read_symlink(entry.path()).generic_string();
        else if (entry.is_regular_file())
            tree[name] = {bft::read_file(entry.path()),
                          fs::last_write_time(entry.path()),
                          fs::status(entry.path()).permissions(),
                          {}};
    }
    return tree;
}

// Sets every file's time a day back, so that a file written again shows by its time.
void age(const fs::path& root) {
    // Links are skipped because last_write_time acts on the file they point to, which would then
    // be set back twice or changed outside the root.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !entry.is_symlink())
            fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(24));
}

void put(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    bft::write_file(path, bytes);
}

// The archive of the mixed mod: version 3, nested directories (one ".." too many at the end), a model that would
// align inside them, a damaged one, a passing one, a compressed one that would align and a texture.
Vp ships_archive() {
    // Each member has a time of its own, 1000 to 5000, so a time that ends up on the wrong entry
    // is noticed. No member is empty, which lets the alignment test tell directory entries by
    // their size of 0.
    Vp vp;
    // The directory offsets 16 and 7 are there to be found again after repacking.
    vp.version(3).directory("data", 16).directory("models", 16);
    // One ".." leads from data/models back to data, so wreck.pof lies at data/wreck.pof. Of the
    // next two, the first reaches the root and the second has nothing left to close, yet the
    // members after it still count as lying at the root.
    vp.member("fighter.pof", fighter(), 1000).directory("..", 7);
    vp.member("wreck.pof", wreck(), 2000).directory("..").directory("..");
    vp.member("ok.pof", aligned_ship(), 3000).member("tex.dds", filled(9, 0x33), 4000);
    vp.member("c.pof.lz41", packed_fighter(), 5000);
    return vp;
}

// mod/A.POF, mod/b/c.pof.lz41 and notes.txt, mod/c/ok.pof, mod/d/broken.pof, mod/e/ships.VPC, mod/f/clean.vp (its
// one model passes), mod/g.vp/inner.pof (a folder, whatever its name).
void lay_out_mod(const fs::path& mod) {
    // Ten models in all: five loose ones, four in ships.VPC and one in clean.vp. Four pass, four
    // would align and two are damaged, and the summaries expected below rest on these counts.
    put(mod / "A.POF", ship());
    put(mod / "b" / "c.pof.lz41", packed_fighter());
    // Holds a model that would align, so only its name keeps it out of the run.
    put(mod / "b" / "notes.txt", ship());
    put(mod / "c" / "ok.pof", aligned_ship());
    put(mod / "d" / "broken.pof", wreck());
    put(mod / "e" / "ships.VPC", ships_archive().image());
    put(mod / "f" / "clean.vp", Vp().member("ok.pof", aligned_ship(), 6000).image());
    put(mod / "g.vp" / "inner.pof", aligned_ship());
}

// The line an in-process pass gives for a damaged model, newline included, so it can be joined
// straight to the other expected lines. The name is passed in because the line carries it.
std::string damage_of(const Bytes& model, const std::string& name) {
    return bft::align_stored(model, name).damage_line;
}

const std::string ships = "mod" + sep + "e" + sep + "ships.VPC";

}  // namespace

TEST(ModCheck, NamesEveryModelThatDoesNotPassByItsPlaceInTheTree) {
    bft::TempDir dir;
    lay_out_mod(dir / "mod");
    Tree before = snapshot(dir / "mod");
    auto run = run_tool({"-check", "-mod", "mod"}, "", dir.path);
    // Lines follow the tree from A.POF to e, and within the archive the order of its index. Models
    // that pass get no line.
    EXPECT_EQ(run.out, "would align mod" + sep + "A.POF\n" + "would align mod" + sep + "b" + sep + "c.pof.lz41\n" +
                           damage_of(wreck(), "mod" + sep + "d" + sep + "broken.pof") + "would align " + ships +
                           ":data/models/fighter.pof\n" + damage_of(wreck(), ships + ":data/wreck.pof") +
                           "would align " + ships + ":c.pof.lz41\n");
    // A check that finds anything unaligned or damaged ends with 3, whereas an alignment that
    // leaves something damaged ends with 1.
    EXPECT_EQ(run.status, 3);
    // The four aligned ones are c/ok.pof, g.vp/inner.pof and the ok.pof of each archive. The four
    // unaligned are A.POF, b/c.pof.lz41, and fighter.pof and c.pof.lz41 in ships.VPC.
    EXPECT_TRUE(run.summary.starts_with("10 models: 4 aligned, 4 unaligned, 2 damaged, 0 unreadable (")) << run.summary;
    EXPECT_EQ(snapshot(dir / "mod"), before);
    // -q drops the summary but not the lines, and three workers must not change their order.
    auto quiet = run_tool({"-check", "-mod", "mod", "-q", "-threads", "3"}, "", dir.path);
    EXPECT_EQ(quiet.out, run.out);
    EXPECT_EQ(quiet.summary, "");
}

TEST(ModAlign, ChangesOnlyWhatTheCheckNamesAndASecondRunNothing) {
    bft::TempDir dir;
    lay_out_mod(dir / "mod");
    // An unusual set of permissions, so that a replacement created with default ones would be
    // noticed.
    fs::permissions(dir / "mod" / "A.POF", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Must come before the snapshot: the times compared later are the ones set back here.
    age(dir / "mod");
    Tree before = snapshot(dir / "mod");
    // Taken before the run, as the lower bound for the times of the members it aligns.
    auto started = std::chrono::system_clock::now();
    auto run = run_tool({"-align", "-mod", "mod"}, "", dir.path);
    // Members aligned inside an archive get no line each, only the count in the "repacked" line,
    // while a damaged member is still named, ahead of that line. clean.vp needs no change and is
    // not mentioned.
    EXPECT_EQ(run.out, "aligned mod" + sep + "A.POF\n" + "aligned mod" + sep + "b" + sep + "c.pof.lz41\n" +
                           damage_of(wreck(), "mod" + sep + "d" + sep + "broken.pof") +
                           damage_of(wreck(), ships + ":data/wreck.pof") + "repacked " + ships +
                           ": 2 of 4 models aligned\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    // Both archives count here, although only ships.VPC is written. The four aligned are two loose
    // models and two members.
    EXPECT_TRUE(
        run.summary.starts_with("10 models in 5 files and 2 archives: 4 aligned, 4 already aligned, 2 damaged "
                                "or left unaligned, 0 unreadable, 0 unwritable ("))
        << run.summary;

    Tree after = snapshot(dir / "mod");
    EXPECT_EQ(after["A.POF"].bytes, aligned_ship());
    EXPECT_EQ(after["A.POF"].perms, before["A.POF"].perms);
    // A compressed model stays compressed: the expected bytes are again a container, not the bare
    // aligned model.
    EXPECT_EQ(after["b/c.pof.lz41"].bytes, bft::align_stored(packed_fighter(), "c.pof.lz41").bytes);
    // Whole stamps are compared, so these files must not even be rewritten with equal bytes.
    for (const char* kept : {"b/notes.txt", "c/ok.pof", "d/broken.pof", "f/clean.vp", "g.vp/inner.pof"})
        EXPECT_EQ(after[kept], before[kept]) << kept;

    // The archive: every entry in its place, directory entries with their offsets, members that are not aligned
    // with their bytes and times, the version kept.
    Bytes in = ships_archive().image(), out = after["e/ships.VPC"].bytes;
    bft::ParsedVp old_index = bft::parse_vp(in), new_index = bft::parse_vp(out);
    EXPECT_EQ(new_index.version, 3);
    // Fatal on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(new_index.entries.size(), old_index.entries.size());
    // Keyed by the bare entry name, which works only while no two members of the archive share
    // one.
    const std::map<std::string, Bytes> aligned = {
        {"fighter.pof", bft::align(fighter()).bytes},
        {"c.pof.lz41", bft::align_stored(packed_fighter(), "c.pof.lz41").bytes}};
    // Cut down to whole seconds, so a member stamped within the second in which the run started
    // still satisfies the comparison below.
    auto since_1970 = std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count();
    for (std::size_t i = 0; i < old_index.entries.size(); ++i) {
        const bft::VpEntry &was = old_index.entries[i], &is = new_index.entries[i];
        SCOPED_TRACE(was.name);
        EXPECT_EQ(is.name, was.name);
        // Size 0 marks the directory entries here. They are compared whole, so their offsets must
        // survive too.
        if (was.filesize == 0) {
            EXPECT_EQ(is, was);
        } else if (aligned.contains(was.name)) {
            EXPECT_EQ(bft::member_bytes(out, is), aligned.at(was.name));
            EXPECT_GE(is.timestamp, since_1970);
        } else {
            // Compared by content and not as whole entries, because a member's offset may move
            // when one before it changes size.
            EXPECT_EQ(bft::member_bytes(out, is), bft::member_bytes(in, was));
            EXPECT_EQ(is.timestamp, was.timestamp);
        }
    }

    // Damage is reported on every run, but nothing is left to align, so no "aligned" or "repacked"
    // line comes back.
    auto again = run_tool({"-align", "-mod", "mod", "-threads", "1"}, "", dir.path);
    EXPECT_EQ(again.out, damage_of(wreck(), "mod" + sep + "d" + sep + "broken.pof") +
                             damage_of(wreck(), ships + ":data/wreck.pof"));
    EXPECT_EQ(again.status, 1);
    // The four models aligned by the first run join the four that already were, which makes eight.
    // The two damaged ones remain.
    EXPECT_TRUE(again.summary.find(": 0 aligned, 8 already aligned, 2 damaged") != std::string::npos) << again.summary;
    // Times are part of the comparison: the second run may not write a single file.
    EXPECT_EQ(snapshot(dir / "mod"), after);
    auto check = run_tool({"-check", "-mod", "mod"}, "", dir.path);
    EXPECT_EQ(check.out, again.out);
    EXPECT_EQ(check.status, 3);
}

TEST(ModAlign, LinesComeInWalkOrderWhateverTheWorkers) {
    bft::TempDir dir;
    // Of the 24 loose models, the 8 whose number divides by 3 are damaged. Six folders, those of
    // 0, 4, 8 and so on up to 20, also hold an archive with one model to align and one damaged, so
    // lines of every kind are mixed.
    for (int i = 0; i < 24; ++i) {
        fs::path folder = dir / "one" / ("f" + std::to_string(i % 5)) / ("m" + std::to_string(i));
        put(folder / "a.pof", i % 3 == 0 ? wreck() : ship());
        if (i % 4 == 0) put(folder / "x.vp", Vp().member("s.pof", fighter(), 10).member("w.pof", wreck(), 11).image());
    }
    // Alignment changes the tree in place, so each run needs a fresh copy of its own.
    fs::copy(dir / "one", dir / "many", fs::copy_options::recursive);
    auto one = run_tool({"-align", "-mod", "one", "-threads", "1"}, "", dir.path);
    auto many = run_tool({"-align", "-mod", "many", "-threads", "8"}, "", dir.path);
    std::string renamed = many.out;
    // Puts the first root's name in place of the second's, so that the two outputs can be
    // compared. "one" does not contain "many", so the search moves on and ends.
    for (std::size_t at = 0; (at = renamed.find("many", at)) != std::string::npos;) renamed.replace(at, 4, "one");
    EXPECT_EQ(renamed, one.out);
    EXPECT_EQ(one.status, 1);
    // Keeps the comparison above from passing on two outputs that are both empty.
    EXPECT_NE(one.out.find("repacked one"), std::string::npos);
}

TEST(ModCommands, RootsThatAreNoFolder) {
    bft::TempDir dir;
    put(dir / "S.POF", ship());
    put(dir / "readme.txt", ship());
    // A root may be a model itself. readme.txt holds a good model too, but is refused for its
    // name, and a root that fails does not stop the others.
    auto run = run_tool({"-check", "-mod", "S.POF", "readme.txt", "none.vp"}, "", dir.path);
    EXPECT_EQ(run.out, "would align S.POF\nCANT OPEN FILE: readme.txt\nCANT OPEN FILE: none.vp\n");
    EXPECT_EQ(run.err,
              "brickfitter: readme.txt: not a model or an archive\n"
              "brickfitter: none.vp: No such file or directory\n");
    EXPECT_EQ(run.status, 3);
    // A model's bytes under an archive's name: the name gets it opened as an archive, the content
    // gets it refused.
    put(dir / "notvp.vp", ship());
    auto align = run_tool({"-align", "-mod", "S.POF", "notvp.vp"}, "", dir.path);
    EXPECT_EQ(align.out, "aligned S.POF\nCANT OPEN FILE: notvp.vp\n");
    EXPECT_EQ(align.err, "brickfitter: notvp.vp: not a VP archive\n");
    EXPECT_EQ(align.status, 1);
    EXPECT_EQ(bft::read_file(dir / "notvp.vp"), ship());
    // -recurse is not accepted with -mod: the line ends with status 2, and S.POF keeps the bytes
    // the run before gave it.
    auto recurse = run_tool({"-align", "-mod", "S.POF", "-recurse"}, "", dir.path);
    EXPECT_EQ(recurse.status, 2);
    EXPECT_EQ(bft::read_file(dir / "S.POF"), aligned_ship());
}

#if !defined(_WIN32)
// Links to folders are not followed, links to files only when the file lies under the mod, and a file is worked
// once under the first of its names; one with several hard links is named and left as it is.
TEST(ModAlign, LinksAreFollowedOnlyInsideTheModAndOnce) {
    bft::TempDir dir;
    put(dir / "outside" / "x.pof", ship());
    // One file under two names inside the mod. Only the first, in h1, gets a line, and nothing is
    // reported for h2.
    put(dir / "mod" / "h1" / "hard.pof", ship());
    fs::create_directories(dir / "mod" / "h2");
    fs::create_hard_link(dir / "mod" / "h1" / "hard.pof", dir / "mod" / "h2" / "hard.pof");
    put(dir / "mod" / "l2" / "real.pof", ship());
    fs::create_directories(dir / "mod" / "l1");
    // A link's target is relative to the folder the link lies in, so this one leads to
    // mod/l2/real.pof. l1 is walked before l2, which is why the model is reported under the link's
    // name.
    fs::create_symlink("../l2/real.pof", dir / "mod" / "l1" / "link.pof");
    fs::create_directories(dir / "mod" / "l3");
    // Leads out of the mod to outside/x.pof, so it must be neither reported nor changed.
    fs::create_symlink("../../outside/x.pof", dir / "mod" / "l3" / "out.pof");
    fs::create_directory_symlink("../outside", dir / "mod" / "l4");
    // A linked folder with an archive's name: it must not be entered as a folder nor opened as an
    // archive.
    fs::create_directory_symlink("../outside", dir / "mod" / "l5.vp");
    age(dir.path);
    Tree outside = snapshot(dir / "outside");
    const std::string links = "cannot align mod/h1/hard.pof: has 2 links\n";

    auto check = run_tool({"-check", "-mod", "mod"}, "", dir.path);
    EXPECT_EQ(check.out, links + "would align mod/l1/link.pof\n");
    EXPECT_EQ(check.status, 3);
    // Two models, since each counts once however many names it has. The hard-linked one counts as
    // damaged in a check, but as unwritable in the alignment below.
    EXPECT_TRUE(check.summary.starts_with("2 models: 0 aligned, 1 unaligned, 1 damaged")) << check.summary;

    auto align = run_tool({"-align", "-mod", "mod"}, "", dir.path);
    EXPECT_EQ(align.out, links + "aligned mod/l1/link.pof\n");
    EXPECT_EQ(align.status, 1);
    EXPECT_TRUE(
        align.summary.starts_with("2 models in 2 files and 0 archives: 1 aligned, 0 already aligned, 0 "
                                  "damaged or left unaligned, 0 unreadable, 1 unwritable ("))
        << align.summary;
    // The link must survive and the file it names be aligned: replacing the link itself would
    // leave real.pof as it was.
    EXPECT_TRUE(fs::is_symlink(dir / "mod" / "l1" / "link.pof"));
    EXPECT_EQ(bft::read_file(dir / "mod" / "l2" / "real.pof"), aligned_ship());
    EXPECT_EQ(bft::read_file(dir / "mod" / "h1" / "hard.pof"), ship());
    EXPECT_EQ(snapshot(dir / "outside"), outside);

    // A hard-linked archive is left as it is too.
    put(dir / "mod" / "v" / "a.vp", Vp().member("s.pof", ship(), 10).image());
    // The second name lies outside the mod, so the refusal has to come from the file's link count
    // and not from meeting it twice on the walk.
    fs::create_hard_link(dir / "mod" / "v" / "a.vp", dir / "outside" / "a.vp");
    auto archive = run_tool({"-align", "-mod", "mod/v"}, "", dir.path);
    EXPECT_EQ(archive.out, "cannot align mod/v/a.vp: has 2 links\n");
    EXPECT_EQ(archive.status, 1);
    EXPECT_EQ(bft::read_file(dir / "mod" / "v" / "a.vp"), Vp().member("s.pof", ship(), 10).image());
}

// A disk that fills up while a model or an archive is replaced leaves it as it was, and no temporary file.
TEST(ModAlign, AFullDiskLeavesEveryFileAsItWas) {
    bft::TempDir dir;
    put(dir / "mod" / "a.pof", ship());
    // The 20000-byte texture takes the archive past the 8192 bytes allowed below, while the loose
    // model stays under them.
    Bytes archive = Vp().member("tex.dds", filled(20000, 0x21), 5).member("s.pof", ship(), 10).image();
    put(dir / "mod" / "b" / "big.vp", archive);
    // A limit on file size stands in for the full disk, hence the reason "File too large". The
    // loose model is still aligned, so the limit stops only the archive.
    auto run = run_tool({"-align", "-mod", "mod"}, "", dir.path, {.file_size_limit = 8192});
    EXPECT_EQ(run.out, "aligned mod/a.pof\nCANT WRITE FILE: mod/b/big.vp\n");
    EXPECT_EQ(run.err, "brickfitter: mod/b/big.vp: File too large\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.summary.find(": 1 aligned, 0 already aligned, 0 damaged or left unaligned, 0 unreadable, 1 unwritable"),
        std::string::npos)
        << run.summary;
    Tree after = snapshot(dir / "mod");
    EXPECT_EQ(after["b/big.vp"].bytes, archive);
    EXPECT_EQ(after.size(), 2u);  // no temporary file beside them
}

// A read-only model or archive is refused with its reason and left as it is.
TEST(ModAlign, ReadOnlyFilesAreRefused) {
    // Root may write to a file whatever its permissions, so nothing would be refused without
    // another user to run the tool as.
    if (!bft::runs_unprivileged()) GTEST_SKIP() << "run as root, with no user nobody to run the tool as";
    bft::TempDir dir;
    // The tool runs as another user, who must be able to enter the temporary folder.
    fs::permissions(dir.path, fs::perms::all);
    put(dir / "mod" / "a" / "ro.pof", ship());
    put(dir / "mod" / "b" / "ro.vp", Vp().member("s.pof", ship(), 10).image());
    put(dir / "mod" / "c" / "rw.pof", ship());
    // Folders stay writable and only the files are read-only. Putting a new file in their place
    // would thus be possible, and the refusal has to come from the file's own permissions.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "mod"))
        fs::permissions(entry.path(), entry.is_directory()
                                          ? fs::perms::all
                                          : fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The iterator does not yield the root it starts from, so it is opened separately.
    fs::permissions(dir / "mod", fs::perms::all);
    // The one writable file, walked last, shows that the run goes on after the two refusals.
    fs::permissions(dir / "mod" / "c" / "rw.pof", fs::perms::all);
    Tree before = snapshot(dir / "mod");
    auto run = run_tool({"-align", "-mod", "mod"}, "", dir.path, {.unprivileged = true});
    EXPECT_EQ(run.out, "CANT WRITE FILE: mod/a/ro.pof\nCANT WRITE FILE: mod/b/ro.vp\naligned mod/c/rw.pof\n");
    EXPECT_EQ(run.err, "brickfitter: mod/a/ro.pof: Permission denied\nbrickfitter: mod/b/ro.vp: Permission denied\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.summary.find("1 aligned, 0 already aligned, 0 damaged or left unaligned, 0 unreadable, 2 unwritable"),
              std::string::npos)
        << run.summary;
    Tree after = snapshot(dir / "mod");
    EXPECT_EQ(after["a/ro.pof"], before["a/ro.pof"]);
    EXPECT_EQ(after["b/ro.vp"], before["b/ro.vp"]);
    EXPECT_EQ(after["c/rw.pof"].perms, fs::perms::all);
}
#endif

// Real models in a tree as modders keep them: names in both letter cases, compressed models loose and in a
// compressed archive of version 3, nested folders. Aligned once, the tree passes the check; aligned again, not a
// byte or a time changes.
TEST(ModCorpus, SecondAlignmentChangesNothing) {
    fs::path corpus = bft::corpus_dir();
    if (corpus.empty() || !fs::exists(corpus / "pof")) GTEST_SKIP() << "no corpus at " << BRICKFITTER_CORPUS;
    bft::TempDir dir;
    Vp packed, plain;
    packed.version(3).directory("data").directory("models");
    std::uint32_t n = 0;
    // The order of this iterator is unspecified, so which model is stored in which way can differ
    // between machines.
    for (const auto& entry : fs::directory_iterator(corpus / "pof")) {
        std::string name = entry.path().filename().string();
        if (!bf::is_mod_model_name(name)) continue;
        Bytes model = bft::read_file(entry.path());
        // Reads n before the switch raises it: the fifth model, with n at 4, goes loose into
        // deep1.
        fs::path folder = dir / "mod" / ("deep" + std::to_string(n % 3)) / "models";
        // Deals the models out in turn as loose, loose and compressed, compressed in an archive,
        // and plain in an archive. n is already raised inside the cases, so the third model gets
        // the time 1003.
        switch (n++ % 4) {
            case 0: put(folder / name, model); break;
            case 1: put(folder / (name + ".LZ41"), bft::encode_container(model, 65536)); break;
            case 2: packed.member(name + ".lz41", bft::encode_container(model, 32768), 1000u + n); break;
            case 3: plain.member(name, model, 2000u + n); break;
        }
    }
    // Closes both directories opened at the start, after the last member has been added.
    put(dir / "mod" / "packed.vpc", packed.directory("..").directory("..").image());
    put(dir / "mod" / "deep1" / "Plain.VP", plain.image());
    for (const auto& entry : fs::directory_iterator(corpus / "vp"))
        if (entry.path().extension() == ".vp")
            put(dir / "mod" / "vp" / entry.path().filename(), bft::read_file(entry.path()));
    auto first = run_tool({"-align", "-mod", "mod"}, "", dir.path);
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    auto check = run_tool({"-check", "-mod", "mod"}, "", dir.path);
    // No line at all: every model in the tree, loose or archived, now passes.
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.status, 0);
    Tree after = snapshot(dir / "mod");
    auto second = run_tool({"-align", "-mod", "mod"}, "", dir.path);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(snapshot(dir / "mod"), after);
}
