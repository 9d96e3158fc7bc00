// Runs the built executable on archives and compares its output and the archives it writes byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <set>

#include "pof/damage.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"
#include "support/sample_models.hpp"
#if !defined(_WIN32)
#include "support/terminal_session.hpp"
#endif
#include "builders/vp_builder.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::run_tool;
using bft::Vp;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using bft::fighter;
using bft::filled;
using bft::ship;
using bft::wreck;

namespace {

// The clock the repack stamps its models with; std::time may read a coarser clock that lags behind it.
std::uint32_t now() {
    auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    // The cast drops the fraction of a second, and so does the other clock reading of a run. A
    // stamp of whole seconds taken between two calls therefore lies between their values, ends
    // included, even when the whole run fits in one second.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(since_1970).count());
}

// The heading the tool prints before each model of an archive. `count` starts at 1, and both
// numbers count models alone: an archive of two models and eight textures has headings 1/2 and
// 2/2. The leading newline belongs to the heading, so expected texts are built by plain
// concatenation.
std::string file_line(int count, int total, const std::string& name) {
    return "\nFILE " + std::to_string(count) + "/" + std::to_string(total) + " | NAME: " + name + "\n";
}

// The new archive a repack must write for `in`: the same entries in order, data recounted from 16, directory
// entries at offset 0, the entries named in `models` as the alignment pass makes them with the times of
// `model_times` in turn, everything else with its own bytes, size and time.
Vp expected_repack(const Vp& in, const std::set<std::string>& models, const std::vector<std::uint32_t>& model_times) {
    Vp out;
    // The input is rendered once so that each member's bytes are taken through its index entry.
    // Gaps between members are thereby left behind: only what an entry points at reaches the new
    // archive.
    Bytes image = in.image();
    // Counts the models met so far, not the entries. The times must therefore come in archive
    // order, and `at` throws if fewer were given than there are models, for instance when the new
    // archive was cut short.
    std::size_t model = 0;
    for (const auto& e : in.entries) {
        // Both fields must be zero for a directory. An empty entry with a time, such as empty.tbl
        // at 3000, is a member of no bytes and keeps its time, and an unstamped entry with bytes
        // is a member too.
        if (e.filesize == 0 && e.timestamp == 0)
            out.directory(e.name);
        else if (models.contains(e.name))
            out.member(e.name, bft::align(bft::member_bytes(image, e)).bytes, model_times.at(model++));
        else
            out.member(e.name, bft::member_bytes(image, e), e.timestamp);
    }
    return out;
}

// One repack and what is needed to judge it: the run, the bytes of the new archive, and the clock
// read just before and just after, between which the time of an aligned model must lie.
struct Repacked {
    bft::ToolRun run;
    Bytes out;
    std::uint32_t started, ended;
};

// Runs the plain repack of a.vp into b.vp inside `dir`, with no environment set. The run's status
// is left to the caller, since refused models and damaged archives come through here as well; a
// caller that expects nothing to be written checks that `out` is empty.
Repacked repack(const bft::TempDir& dir, const Bytes& archive) {
    bft::write_file(dir / "a.vp", archive);
    Repacked r;
    r.started = now();
    r.run = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"}, "", dir.path);
    r.ended = now();
    r.out = bft::read_file(dir / "b.vp");
    // Holds for each repack, successful or not: the input archive is byte for byte what it was.
    EXPECT_EQ(bft::read_file(dir / "a.vp"), archive);
    return r;
}

// The times the new archive gave its models, each checked to lie inside the run.
std::vector<std::uint32_t> model_times(const Repacked& r, const Vp& in, const std::set<std::string>& models) {
    std::vector<std::uint32_t> times;
    auto out = bft::parse_vp(r.out).entries;
    // Entries are paired by position, as a repack keeps their order. The second bound stops the
    // walk when the new archive has fewer entries; the shortfall then shows in the number of times
    // or in the comparison of the images.
    for (std::size_t i = 0; i < in.entries.size() && i < out.size(); ++i) {
        if (!models.contains(in.entries[i].name)) continue;
        EXPECT_GE(out[i].timestamp, r.started) << out[i].name;
        EXPECT_LE(out[i].timestamp, r.ended) << out[i].name;
        times.push_back(out[i].timestamp);
    }
    return times;
}

// Every kind of entry, with gaps and a version that is not 2.
Vp mixed_archive() {
    // The entries are picked to sit on either side of each rule: directories at the start, middle
    // and end, an empty member with a time, names that do and do not contain ".pof" in either
    // case, and a full-length name. The gap of 6 bytes must be missing from the new archive.
    Vp in;
    in.version(7).directory("data", 16).gap(filled(6, 0xEE));
    in.member("ship.pof", ship(), 1000).member("tex.dds", filled(13, 0x33), 2000);
    in.directory("maps", in.data_end());
    in.entry(in.data_end(), 0, "empty.tbl", 3000);
    in.member("FIGHTER.POF", fighter(), 4000);
    in.member("shippof", filled(5, 0x44), 5000);                // no dot before pof: no model
    in.member("unstamped.pof", filled(7, 0x55), 0);             // no time: no stored member, copied
    in.member("old.pof.bak", ship(), 6000);                     // ".pof" in the middle: a model
    in.member(std::string(28, 'n') + ".pof", fighter(), 7000);  // 32 characters
    in.directory("..", in.data_end());
    return in;
}

// The entries of the mixed archive that count as models; unstamped.pof is left out for its zero
// time. A set sorts its names, so its order is not that of the archive: stamps are matched by
// walking the entries, and only the size of this set is used as a count.
const std::set<std::string> mixed_models = {"ship.pof", "FIGHTER.POF", "old.pof.bak", std::string(28, 'n') + ".pof"};

}  // namespace

TEST(VpRepack, ModelsAreAlignedAndEveryOtherEntryCarriedOver) {
    bft::TempDir dir;
    Vp in = mixed_archive();
    Repacked r = repack(dir, in.image());
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.run.err, "");
    // The report is the heading and the alignment's own text for each model in archive order. The
    // total is 4, so neither the unstamped model nor the entry without a dot is counted, and
    // entries carried over print nothing.
    std::string text = file_line(1, 4, "ship.pof") + bft::align(ship()).text + file_line(2, 4, "FIGHTER.POF") +
                       bft::align(fighter()).text + file_line(3, 4, "old.pof.bak") + bft::align(ship()).text +
                       file_line(4, 4, std::string(28, 'n') + ".pof") + bft::align(fighter()).text;
    EXPECT_EQ(r.run.out, text);
    // The stamps can't be known beforehand, so they are read from the new archive, checked against
    // the run's start and end, and put into the expected one. All other bytes, offsets included,
    // are then compared with values that do not depend on the output.
    Bytes expected = expected_repack(in, mixed_models, model_times(r, in, mixed_models)).image();
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(bft::parse_vp(r.out).version, 2);
    // A check that does not lean on comparing with the alignment pass alone: each model is
    // inspected again from the new archive and must have nothing unaligned left.
    for (const auto& e : bft::parse_vp(r.out).entries) {
        if (mixed_models.contains(e.name)) {
            EXPECT_EQ(bft::view(bft::member_bytes(r.out, e)).unaligned, 0) << e.name;
        }
    }
}

// Members carried over as they are, whole batches of them and members too large for a worker, come out the same
// whether the system copies them or they pass through memory, with one worker or many; also in a mod, where only
// the model that would align is aligned and every other entry, models among them, is carried over.
TEST(Threads, ArchiveMembersCopiedByTheSystemComeOutAsThroughMemory) {
    Vp in;
    in.member("a.pof", ship(), 5);
    // The sizes run from 150000 to 150079, 12003160 bytes in all. As no two are alike, a member
    // given another's entry would show in the index.
    for (std::size_t i = 0; i < 80; ++i)  // 12 MB lying back to back: a stretch the kernel copies
        in.member("t" + std::to_string(i) + ".dds", filled(150000 + i, 0x30), 6);
    // One member of 5242880 bytes stands between models, so the order of entries is tested across
    // a large copy and an alignment that may finish at different times.
    in.directory("data", in.data_end()).member("big.dds", filled(5 << 20, 0x77), 7).member("b.pof", fighter(), 8);
    // The 3 bytes before each member belong to no entry. They break up what would otherwise be one
    // stretch, so a copy that took neighbours together here would carry the gaps along and shift
    // what follows.
    for (int i = 0; i < 8; ++i) in.gap(filled(3, 0xEE)).member("apart" + std::to_string(i), filled(70000, 0x31), 9);
    // The wreck is carried over and makes the status 1. The model already aligned tells the two
    // forms apart: the archive form stamps it anew, the mod form leaves it as it is.
    in.member("wreck.pof", wreck(), 10).member("ok.pof", bft::align(ship()).bytes, 11);
    // Hundreds of entries without bytes but with a time, all at one offset, followed by small
    // members: work that is nearly all bookkeeping, where the order could be lost when several
    // workers share it.
    for (int i = 0; i < 300; ++i) in.entry(in.data_end(), 0, "empty" + std::to_string(i), 12);
    for (int i = 0; i < 40; ++i) in.member("s" + std::to_string(i) + ".tbl", filled(3000, 0x32), 13);
    // The first form writes a new archive beside the old one; the second rewrites the archive
    // inside the folder, so its result is read from the place of the input.
    const std::vector<std::string> forms[] = {{"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"},
                                              {"-align", "-mod", "mod"}};
    for (const auto& form : forms) {
        // The first of the four runs of a form is the reference for the other three. An empty
        // `first_out` means that no run has been kept yet.
        bft::ToolRun first;
        Bytes first_out;
        for (const char* kernel : {"1", "0"}) {
            for (const char* threads : {"1", "4"}) {
                SCOPED_TRACE(form[1] + ", BRICKFITTER_KERNEL_COPY=" + kernel + ", -threads " + threads);
                // Each run gets a folder of its own: the mod form replaces its input, and a second
                // run there would find models that are aligned already.
                bft::TempDir dir;
                bft::write_file(dir / "a.vp", in.image());
                fs::create_directory(dir / "mod");
                bft::write_file(dir / "mod" / "a.vp", in.image());
                std::vector<std::string> args = form;
                args.insert(args.end(), {"-threads", threads});
                bft::ToolFaults env;
                // With a fixed stamp the archives can be compared whole. With the clock, two runs
                // a second apart would differ in the times of their models.
                env.environment = {"SOURCE_DATE_EPOCH=1500000000", std::string("BRICKFITTER_KERNEL_COPY=") + kernel};
                auto run = run_tool(args, "", dir.path, env);
                Bytes out = bft::read_file(form[1] == "-mod" ? dir / "mod" / "a.vp" : dir / "b.vp");
                if (first_out.empty()) {
                    first = run;
                    first_out = out;
                }
                // The text is compared as well as the archive, so reports of models finished by
                // several workers must still come out in archive order.
                EXPECT_EQ(run.out, first.out);
                EXPECT_EQ(run.err, "");
                EXPECT_EQ(run.status, 1);  // the wreck
                EXPECT_EQ(out, first_out);
            }
        }
        // wreck.pof is not among the models named here, so it is expected with its own bytes and
        // its time of 10. The three equal stamps are for a.pof, b.pof and ok.pof.
        if (form[1] == "-vp_in")  // the mod form keeps directory entries' offsets; its own tests check that
            EXPECT_EQ(first_out,
                      expected_repack(in, {"a.pof", "b.pof", "ok.pof"}, {1500000000, 1500000000, 1500000000}).image());
        else
            EXPECT_NE(first.out.find("repacked mod"), std::string::npos) << first.out;
    }
}

// Without models there is nothing to report, and the run still succeeds and writes a full archive.
// The second archive also has a gap of 2 bytes that must go, and an empty member whose time,
// 4294967295, has every bit set and must come through unchanged.
TEST(VpRepack, ArchivesWithoutEntriesOrWithoutModels) {
    Vp none;
    Vp no_models;
    no_models.directory("data", 16).member("a.tbl", filled(3, 1), 10).gap(filled(2, 0));
    no_models.entry(no_models.data_end(), 0, "b.tbl", 4294967295u).member("c.dds", filled(9, 2), 20);
    for (const Vp* in : {&none, &no_models}) {
        SCOPED_TRACE(in->entries.size());
        bft::TempDir dir;
        Repacked r = repack(dir, in->image());
        EXPECT_EQ(r.run.status, 0);
        EXPECT_EQ(r.run.out, "");
        EXPECT_EQ(r.out, expected_repack(*in, {}, {}).image());
    }
    // Pins the builder itself, on which the expected archives rest: no entries means a header of
    // 16 bytes, whose index offset is 16, the end of the file.
    EXPECT_EQ(Vp().image(), Payload().text("VPVP").i32(2).u32(16).u32(0).bytes);  // the empty archive
}

// Version 3 marks an archive that holds compressed members; the repack keeps it, and 2, and writes 2 for any other.
TEST(VpRepack, KeepsVersionTwoOrThreeAndWritesTwoForAnyOther) {
    // 0x10003 has 3 in its low 16 bits, so a comparison that looked at half of the field would
    // keep it. -1 makes sure that a negative version is taken as neither 2 nor 3.
    const struct {
        std::int32_t in, out;
    } versions[] = {{2, 2}, {3, 3}, {0, 2}, {1, 2}, {4, 2}, {7, 2}, {-1, 2}, {0x10003, 2}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.in);
        bft::TempDir dir;
        Vp in;
        in.version(v.in).member("ship.pof", ship(), 1000);
        Repacked r = repack(dir, in.image());
        EXPECT_EQ(r.run.status, 0);
        EXPECT_EQ(bft::parse_vp(r.out).version, v.out);
    }
}

// One damaged model does not stop the repack: the archive is written with that model's old bytes
// and time, the model after it is still aligned, and the status of 1 is what tells the caller.
TEST(VpRepack, RefusedModelIsCarriedOverAsItIs) {
    bft::TempDir dir;
    Vp in = Vp().member("wreck.pof", wreck(), 1234).member("tex.dds", filled(4, 9), 99).member("ship.pof", ship(), 5);
    Repacked r = repack(dir, in.image());
    EXPECT_EQ(r.run.status, 1);
    auto refused = bft::align(wreck());
    // Stops the test here if the alignment did not refuse the model, as the next line reads the
    // damage it reported.
    ASSERT_TRUE(refused.damage);
    // The refused model takes part in the numbering, 1 of 2. Its damage line comes after whatever
    // the alignment had written of it and before the next heading.
    EXPECT_EQ(r.run.out, file_line(1, 2, "wreck.pof") + refused.text + bf::damage_line("wreck.pof", *refused.damage) +
                             file_line(2, 2, "ship.pof") + bft::align(ship()).text);
    auto out = bft::parse_vp(r.out).entries;
    ASSERT_EQ(out.size(), 3u);
    Bytes expected = Vp().member("wreck.pof", wreck(), 1234)
                         .member("tex.dds", filled(4, 9), 99)
                         .member("ship.pof", bft::align(ship()).bytes, out[2].timestamp)
                         .image();
    EXPECT_EQ(r.out, expected);
}

// The repack reuses its member and output buffers from one entry to the next: models and other members that
// shrink and grow, a refused model among them, must each come out as they would alone.
TEST(VpRepack, MembersOfFallingAndRisingSizesComeOutAsEachAlone) {
    // Builds a model of `chunks` chunks of `size` bytes, each filled with the next byte value, and
    // a short chunk at the end. Bytes left in a buffer by an earlier, larger entry would differ
    // from those that belong there.
    auto model_of = [](std::size_t chunks, std::size_t size, std::uint8_t fill) {
        Model model(2117);
        for (std::size_t i = 0; i < chunks; ++i)
            model.chunk("HDR2", Payload().fill(size, static_cast<std::uint8_t>(fill + i)));
        return model.chunk("PINF", Payload().text("sized")).image();
    };
    Vp in;
    // About 300 KB of chunks first, then further down a model with a chunk of 3 bytes: a buffer
    // not cut to its new size would leave the tail of the large model behind the small one.
    in.member("big.pof", model_of(30, 10001, 1), 10);
    Bytes counting((9 << 20) + 1);  // copied in pieces of 4 MiB, two whole and one of a byte, each in its place
    // The pattern repeats every 251 bytes, which does not divide a power of two. The byte at 4 MiB
    // is 4194304 % 251 = 94 where the first is 0, so a piece written in another's place changes
    // the member.
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i % 251);
    in.member("big.dds", counting, 11);
    in.member("tiny.pof", model_of(1, 3, 2), 12).member("tiny.tbl", filled(1, 0x22), 13);
    // Its last chunk declares 99 bytes and has none. The damage lies behind a sound chunk of 90001
    // bytes, so the pass has already taken in much of the model when it refuses it, and none of
    // that may leak into mid.pof.
    in.member("wreck.pof", Model(2118).chunk("HDR2", Payload().fill(90001, 7)).chunk_declared("TXTR", 99, {}).image(),
              14);
    in.member("mid.pof", model_of(5, 20003, 3), 15).directory("maps", in.data_end());
    in.member("bigger.pof", model_of(3, 200002, 4), 16).member("last.tbl", filled(7, 0x23), 17);
    // wreck.pof is missing from the set on purpose: the expected archive then holds it as a plain
    // member with its old time.
    const std::set<std::string> models = {"big.pof", "tiny.pof", "mid.pof", "bigger.pof"};
    bft::TempDir dir;
    Repacked r = repack(dir, in.image());
    EXPECT_EQ(r.run.status, 1);  // for the refused model
    std::string text;
    int count = 1;
    for (const auto& e : in.entries) {
        if (e.name.find(".pof") == std::string::npos) continue;
        // Each model is also aligned by itself in this process, from its bytes in the input. The
        // run over the whole archive must print the same text for it, whatever came before.
        auto alone = bft::align(bft::member_bytes(in.image(), e));
        text += file_line(count++, 5, e.name) + alone.text;
        if (alone.damage) text += bf::damage_line(e.name, *alone.damage);
    }
    EXPECT_EQ(r.run.out, text);
    EXPECT_EQ(r.out, expected_repack(in, models, model_times(r, in, models)).image());  // the wreck as it was
}

// SOURCE_DATE_EPOCH is the stamp of every aligned model, so that two repacks of one archive give the same bytes
// whatever the workers; the other entries keep their own times.
TEST(VpRepack, SourceDateEpochStampsEveryAlignedModel) {
    bft::TempDir dir;
    Vp in = mixed_archive();
    bft::write_file(dir / "a.vp", in.image());
    // The edges of the 32-bit field and a number with leading zeros, which is read as decimal 7.
    // The stamp 0 is allowed although it makes a model an unstamped entry, which a later repack
    // would copy and not align.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"1234567890", 1234567890}, {"0", 0}, {"007", 7}, {"4294967295", 4294967295u}};
    for (const auto& [value, stamp] : cases) {
        SCOPED_TRACE(value);
        bft::ToolFaults epoch;
        epoch.environment = {"SOURCE_DATE_EPOCH=" + value};
        // One run has a single worker, the other the default number. Their outputs have different
        // names so that both can be compared afterwards.
        auto one = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "b.vp", "-threads", "1"}, "", dir.path, epoch);
        auto all = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "c.vp"}, "", dir.path, epoch);
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(all.status, 0);
        // One equal stamp for each model, in the form `expected_repack` takes its times.
        const std::vector<std::uint32_t> stamps(mixed_models.size(), stamp);
        EXPECT_EQ(bft::read_file(dir / "b.vp"), expected_repack(in, mixed_models, stamps).image());
        EXPECT_EQ(bft::read_file(dir / "c.vp"), bft::read_file(dir / "b.vp"));
    }
}

// Unset or empty, the stamp is the time of the run, taken once: every model of the run has the same.
TEST(VpRepack, EmptySourceDateEpochStampsTheTimeOfTheRun) {
    bft::TempDir dir;
    Vp in = mixed_archive();
    bft::write_file(dir / "a.vp", in.image());
    bft::ToolFaults empty;
    empty.environment = {"SOURCE_DATE_EPOCH="};
    Repacked r;
    // The clock is read here and not through `repack`, which sets no environment: this run has the
    // variable present but empty.
    r.started = now();
    r.run = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"}, "", dir.path, empty);
    r.ended = now();
    r.out = bft::read_file(dir / "b.vp");
    EXPECT_EQ(r.run.status, 0);
    std::vector<std::uint32_t> times = model_times(r, in, mixed_models);
    // Must stop the test on a wrong count, since the next line reads the first time.
    ASSERT_EQ(times.size(), mixed_models.size());
    // Lying within the run is not enough: models stamped one by one could fall on either side of a
    // full second. All of them must equal the first.
    EXPECT_EQ(std::count(times.begin(), times.end(), times[0]), static_cast<long>(times.size()));
    EXPECT_EQ(r.out, expected_repack(in, mixed_models, times).image());
}

// A value that is no number of seconds is refused before the archive is opened: nothing is read or written.
TEST(VpRepack, SourceDateEpochThatIsNoNumberIsRefusedFirst) {
    bft::TempDir dir;
    bft::write_file(dir / "a.vp", mixed_archive().image());
    // Numbers with a sign, a space, a fraction or an exponent are refused whole, not read up to
    // the first odd character. 4294967296 is one past the 32-bit field, and 18446744073709551617
    // is 2^64 + 1, which would wrap round to a valid 1 in 64-bit arithmetic.
    for (std::string value :
         {"+1", "-1", " 1", "1 ", "1.5", "1e9", "0x10", "4294967296", "18446744073709551617", "yesterday", "\x1b[2J"}) {
        SCOPED_TRACE(value);
        bft::ToolFaults epoch;
        epoch.environment = {"SOURCE_DATE_EPOCH=" + value};
        const std::string refused = "brickfitter: SOURCE_DATE_EPOCH is not a number of seconds: " + value + "\n";
        // The missing archive shows the order of the checks: were it opened first, the run would
        // end with status 1 and an error about the file instead of 2 and this message.
        const std::vector<std::string> lines[] = {{"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"},
                                                  {"-align", "-vp_in", "missing.vp", "-vp_out", "b.vp"},
                                                  {"a.vp"}};  // the bare form, which may align too
        for (const auto& line : lines) {
            auto run = run_tool(line, "", dir.path, epoch);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, refused);
            EXPECT_EQ(run.summary, "");
        }
        // Only a.vp may be in the folder: no b.vp and no temporary from any of the three forms.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);
    }
}

// Forms that stamp no members never read the variable: a value the repack refuses changes nothing of their runs.
TEST(VpCommands, FormsThatStampNoMembersIgnoreSourceDateEpoch) {
    bft::TempDir dir;
    bft::write_file(dir / "a.vp", mixed_archive().image());
    bft::write_file(dir / "ship.pof", ship());
    bft::ToolFaults epoch;
    // A word the repack refuses with status 2, so a form that read the variable at all would
    // differ from its plain run.
    epoch.environment = {"SOURCE_DATE_EPOCH=soon"};
    const std::vector<std::string> lines[] = {
        {"-check", "-vp_in", "a.vp"},
        {"-view", "-vp_in", "a.vp"},
        {"-list", "-vp", "a.vp"},
        {"-align", "-fil_in", "ship.pof", "-fil_out", "out.pof"},
        {"-align", "-vp_in", "a.vp"},
        {"-check", "-pof", "ship.pof"},
        {"-help"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line[0] + " " + line.back());
        // Each form is compared with itself without the variable, so the test need not know what
        // it prints. The incomplete -align without an output is among them and must give its own
        // usage error, not one about the stamp.
        auto plain = run_tool(line, "", dir.path), with = run_tool(line, "", dir.path, epoch);
        EXPECT_EQ(with.status, plain.status);
        EXPECT_EQ(with.out, plain.out);
        EXPECT_EQ(with.err, plain.err);
    }
}

TEST(VpScan, ReportsEveryModelWithItsVerdict) {
    bft::TempDir dir;
    Bytes aligned = bft::align(ship()).bytes;
    Vp in;
    in.directory("data", 16).member("ship.pof", ship(), 1).member("tex.dds", filled(4, 1), 2);
    // unstamped.pof holds a real model, yet with a time of 0 it is not inspected: the headings
    // below count three models and pass over it.
    in.member("unstamped.pof", ship(), 0).member("FIGHTER.POF", aligned, 3).member("wreck.pof", wreck(), 4);
    bft::write_file(dir / "a.vp", in.image());
    auto run = run_tool({"-view", "-vp_in", "a.vp"}, "", dir.path);
    auto wrecked = bft::view(wreck(), "wreck.pof");
    ASSERT_TRUE(wrecked.damaged);
    // Every model ends with a verdict line. The damaged one has its damage in the report and
    // UNALIGNED as its verdict, and it alone makes the status 1: ship.pof is unaligned too, but
    // that is a finding and not a failure.
    EXPECT_EQ(run.out, file_line(1, 3, "ship.pof") + bft::view(ship(), "ship.pof").text +
                           "FILE ship.pof is UNALIGNED\n" + file_line(2, 3, "FIGHTER.POF") +
                           bft::view(aligned, "FIGHTER.POF").text + "FILE FIGHTER.POF is ALIGNED\n" +
                           file_line(3, 3, "wreck.pof") + wrecked.text + "FILE wreck.pof is UNALIGNED\n");
    EXPECT_EQ(run.status, 1);  // the damaged model

    // An archive with no models prints nothing, not even a note, and succeeds.
    bft::write_file(dir / "b.vp", Vp().directory("data").member("tex.dds", filled(4, 1), 2).image());
    auto no_models = run_tool({"-view", "-vp_in", "b.vp"}, "", dir.path);
    EXPECT_EQ(no_models.out, "");
    EXPECT_EQ(no_models.status, 0);
}

// The pause belongs to the form of four words exactly. With a fifth word the scan still runs, but
// without stopping.
TEST(VpScan, PausesAfterEveryModelOnlyWithExactlyFourWords) {
    bft::TempDir dir;
    Vp in = Vp().member("a.pof", ship(), 1)
                .member("b.txt", filled(2, 0), 1)
                .member("b.pof", ship(), 2)
                .member("c.pof", ship(), 3);
    bft::write_file(dir / "a.vp", in.image());
    std::string without_pause, with_pause;
    int i = 1;
    // b.txt lies between the models and appears in neither text: it has no heading and no prompt,
    // and the count runs from 1 to 3 across it.
    for (std::string name : {"a.pof", "b.pof", "c.pof"}) {
        std::string model = file_line(i++, 3, name) + bft::view(ship(), name).text + "FILE " + name + " is UNALIGNED\n";
        without_pause += model;
        with_pause += model + "Press any key to view next file...";
    }
    // One key for each of the three models, as the last one is followed by a prompt as well. The
    // prompt has no newline, so the next heading's own newline ends its line.
    auto paused = run_tool({"-view", "-vp_in", "a.vp", "-pause"}, "xyz", dir.path);
    EXPECT_EQ(paused.out, with_pause);
    EXPECT_EQ(paused.status, 0);
    // No input is given here.
    auto fifth_word = run_tool({"-view", "-vp_in", "a.vp", "-pause", "more"}, "", dir.path);
    EXPECT_EQ(fifth_word.out, without_pause);
    auto plain = run_tool({"-view", "-vp_in", "a.vp"}, "", dir.path);
    EXPECT_EQ(plain.out, without_pause);
}

TEST(VpScanTerminal, ClearsFirstAndAfterEveryKeyWhichItWaitsFor) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#else
    bft::TempDir dir;
    bft::write_file(
        dir / "a.vp",
        Vp().member("a.pof", ship(), 1).member("t.dds", filled(3, 0), 1).member("b.pof", ship(), 2).image());
    // The escape sequences erase the screen and move the cursor to its top left corner. The scan
    // is expected to send them once at the start and once after each key.
    const std::string prompt = "Press any key to view next file...", clear = "\x1b[2J\x1b[H";
    std::string expected = clear;
    int count = 1;
    for (std::string name : {"a.pof", "b.pof"}) {
        std::string lines =
            file_line(count++, 2, name) + bft::view(ship(), name).text + "FILE " + name + " is UNALIGNED\n";
        // The terminal turns each newline into a carriage return and a newline, so the expected
        // lines are converted the same way. The key itself is not expected in the output: it must
        // not be echoed.
        for (char c : lines) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        expected += prompt + clear;
    }
    bft::TerminalSession tty({"-view", "-vp_in", (dir / "a.vp").string(), "-pause", "-q"});
    for (std::size_t shown = 1; shown <= 2; ++shown) {
        SCOPED_TRACE(shown);
        // `shown` is how many prompts the output must hold by now. A failure ends the test, since
        // typing into a session that never reached its prompt would prove nothing.
        ASSERT_TRUE(tty.read_until(prompt, shown, 20s)) << tty.output;
        // The prompt can be on the screen before the program has switched the terminal to reading
        // single keys. Waiting for the switch keeps a key from being typed too early.
        ASSERT_TRUE(tty.wait_for_key_mode(5s));
        // Listens a little longer than needed: a scan that did not wait would go on within this
        // time, and the output would no longer end with the prompt.
        tty.read_for(300ms);
        EXPECT_TRUE(tty.output.ends_with(prompt)) << tty.output;  // it waits at the prompt, the last one too
        tty.type("k");
    }
    EXPECT_EQ(tty.finish(20s), 0);
    EXPECT_EQ(tty.output, expected);

    // A repack on a terminal also clears before its first heading, though it has no prompts.
    bft::TerminalSession repack({"-align", "-vp_in", (dir / "a.vp").string(), "-vp_out", (dir / "b.vp").string()});
    EXPECT_EQ(repack.finish(20s), 0);
    EXPECT_TRUE(repack.output.starts_with(clear + "\r\nFILE 1/2 | NAME: a.pof\r\n")) << repack.output;
    bft::TerminalSession list({"-list", "-vp", (dir / "a.vp").string()});
    EXPECT_EQ(list.finish(20s), 0);
    EXPECT_TRUE(list.output.starts_with("VPVP|v:2|")) << list.output;  // the listing does not clear
#endif
}

// Offsets, times, the version and the counts are listed as signed 32-bit numbers, so 0x80000000
// shows as -2147483648 and a time of 4294967295 as -1. The index is at 20: the header's 16 bytes,
// 3 of a.tbl and 1 of the last member.
TEST(VpListing, ListsEveryEntryAsStoredInSignedDecimals) {
    bft::TempDir dir;
    Vp in;
    in.version(-1).directory("data", 16).member("a.tbl", filled(3, 1), 1671924832);
    // The late entry has no bytes in the file, so the next member still starts at 19. The name of
    // 32 letters must be listed whole, without running into the field after it.
    in.entry(0x80000000u, 0, "late", 4294967295u).member(std::string(32, 'L'), filled(1, 0), 5);
    bft::write_file(dir / "a.vp", in.image());
    auto run = run_tool({"-list", "-vp", "a.vp"}, "", dir.path);
    EXPECT_EQ(run.out,
              "VPVP|v:-1|index:20|files:4\n"
              "File: 1/4 | Offset: 16 | Size: 0 | Name: data | Time: 0\n"
              "File: 2/4 | Offset: 16 | Size: 3 | Name: a.tbl | Time: 1671924832\n"
              "File: 3/4 | Offset: -2147483648 | Size: 0 | Name: late | Time: -1\n"
              "File: 4/4 | Offset: 19 | Size: 1 | Name: " +
                  std::string(32, 'L') +
                  " | Time: 5\n"
                  "DAMAGED VP a.vp: an archive past 2 GiB cannot be read by VP readers\n");  // the late entry
    EXPECT_EQ(run.status, 1);

    bft::write_file(dir / "e.vp", Vp().image());
    auto empty = run_tool({"-list", "-vp", "e.vp"}, "", dir.path);
    EXPECT_EQ(empty.out, "VPVP|v:2|index:16|files:0\n");
    EXPECT_EQ(empty.status, 0);
}

// The directory stands at 19 in the input, where the data ends, and at 0 in the new archive; the
// member keeps its place at 16.
TEST(VpListing, RepackedArchiveListsDirectoriesAtZero) {
    bft::TempDir dir;
    Vp in;
    in.member("a.tbl", filled(3, 1), 7).directory("data", in.data_end());
    Repacked r = repack(dir, in.image());
    ASSERT_EQ(r.run.status, 0);
    auto run = run_tool({"-list", "-vp", "b.vp"}, "", dir.path);
    EXPECT_EQ(run.out,
              "VPVP|v:2|index:19|files:2\n"
              "File: 1/2 | Offset: 16 | Size: 3 | Name: a.tbl | Time: 7\n"
              "File: 2/2 | Offset: 0 | Size: 0 | Name: data | Time: 0\n");
}

TEST(VpArchives, NotAVpFileAndDamagedArchives) {
    Vp past_end;
    // big.dds and far.pof are index entries without data of their own: they point at bytes of
    // others and claim more than the file has. x.txt therefore starts at 20, right behind a.tbl,
    // and ship.pof at 22.
    past_end.member("a.tbl", filled(4, 1), 1).entry(16, 500, "big.dds", 2).member("x.txt", filled(2, 3), 3);
    past_end.entry(18, 4096, "far.pof", 4).member("ship.pof", ship(), 5);
    const std::string big = "DAMAGED VP a.vp: member big.dds of 500 bytes at offset 16 runs past the end of the file (";
    const std::string far =
        "DAMAGED VP a.vp: member far.pof of 4096 bytes at offset 18 runs past the end of the file (";
    const std::string length = std::to_string(past_end.image().size()) + " bytes)\n";
    // The 64 bytes are the header's 16, 4 of a.tbl and one index entry of 44.
    const std::string index_past =
        "DAMAGED VP a.vp: the index at offset 5000 lies past the end of the file (64 bytes)\n";
    // 4294967295 entries of 44 bytes need 188978560980 bytes, a product that does not fit in 32
    // bits and must be computed wider. After offset 24 the file has only the two real entries, 2 *
    // 44 = 88 bytes.
    const std::string index_long =
        "DAMAGED VP a.vp: the index of 4294967295 entries at offset 24 needs 188978560980 bytes but only 88 remain in "
        "the file\n";
    // The count of 4294967295 is listed as -1. The listing prints the entries that are there
    // before it reports the index, while the repack and the scan stop at the damage.
    const std::string two_entries =
        "File: 1/-1 | Offset: 16 | Size: 4 | Name: a.tbl | Time: 1\n"
        "File: 2/-1 | Offset: 20 | Size: 4 | Name: b.tbl | Time: 2\n";
    const std::string short_header = "DAMAGED VP a.vp: the file is 10 bytes long, shorter than its 16-byte header\n";
    const std::string past_2_gib = "DAMAGED VP a.vp: an archive past 2 GiB cannot be read by VP readers\n";
    struct Case {
        const char* name;
        Bytes archive;
        std::string repack_text, list_text, scan_text;
        Bytes repacked;  // the new archive
    };
    // The limit counts as passed when it is reached: 0x7FFFFFF0 + 16 is exactly 2^31, so that
    // entry makes the archive damaged as a whole, apart from running past the end of its own small
    // file. Members that merely run past the end leave the rest of the archive usable.
    const Case cases[] = {
        {"other signature",
         Vp().signature("VPVp").member("a.pof", ship(), 1).image(),
         "Not a VP file.\n",
         "Not a VP file.\n",
         "Not a VP file.\n",
         {}},
        {"empty file", {}, "Not a VP file.\n", "Not a VP file.\n", "Not a VP file.\n", {}},
        {"shorter than the header",
         Payload().text("VPVP").i32(2).u8(0).u8(0).bytes,
         short_header,
         short_header,
         short_header,
         {}},
        {"index past the end",
         Vp().member("a.tbl", filled(4, 1), 1).declare_index(5000, 1).image(),
         index_past,
         "VPVP|v:2|index:5000|files:1\n" + index_past,
         index_past,
         {}},
        {"index longer than the file",
         Vp().member("a.tbl", filled(4, 1), 1).member("b.tbl", filled(4, 2), 2).declare_index(24, 4294967295u).image(),
         index_long,
         "VPVP|v:2|index:24|files:-1\n" + two_entries + index_long,
         index_long,
         {}},
        {"an entry at 2 GiB",
         Vp().member("a.tbl", filled(4, 1), 1).entry(0x80000000u, 0, "late", 4).image(),
         past_2_gib,
         "VPVP|v:2|index:20|files:2\nFile: 1/2 | Offset: 16 | Size: 4 | Name: a.tbl | Time: 1\n"
         "File: 2/2 | Offset: -2147483648 | Size: 0 | Name: late | Time: 4\n" +
             past_2_gib,
         past_2_gib,
         {}},
        {"an entry ending at 2 GiB",
         Vp().member("a.tbl", filled(4, 1), 1).entry(0x7FFFFFF0u, 16, "end.tbl", 4).image(),
         past_2_gib,
         "VPVP|v:2|index:20|files:2\nFile: 1/2 | Offset: 16 | Size: 4 | Name: a.tbl | Time: 1\n"
         "File: 2/2 | Offset: 2147483632 | Size: 16 | Name: end.tbl | Time: 4\n"
         "DAMAGED VP a.vp: member end.tbl of 16 bytes at offset 2147483632 runs past the end of the file (108 "
         "bytes)\n" +
             past_2_gib,
         past_2_gib,
         {}},
        {"members past the end",
         past_end.image(),
         big + length + file_line(1, 2, "far.pof") + far + length + file_line(2, 2, "ship.pof") +
             bft::align(ship()).text,
         "VPVP|v:2|index:" + std::to_string(past_end.data_end()) + "|files:5\n" +
             "File: 1/5 | Offset: 16 | Size: 4 | Name: a.tbl | Time: 1\n" +
             "File: 2/5 | Offset: 16 | Size: 500 | Name: big.dds | Time: 2\n" + big + length +
             "File: 3/5 | Offset: 20 | Size: 2 | Name: x.txt | Time: 3\n" +
             "File: 4/5 | Offset: 18 | Size: 4096 | Name: far.pof | Time: 4\n" + far + length +
             "File: 5/5 | Offset: 22 | Size: " + std::to_string(ship().size()) + " | Name: ship.pof | Time: 5\n",
         big + length + file_line(1, 2, "far.pof") + far + length + file_line(2, 2, "ship.pof") +
             bft::view(ship(), "ship.pof").text + "FILE ship.pof is UNALIGNED\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bft::TempDir dir;
        Repacked r = repack(dir, c.archive);
        EXPECT_EQ(r.run.out, c.repack_text);
        EXPECT_EQ(r.run.status, 1);
        // The one case in which an archive is written. The two members that run past the end are
        // dropped, so five entries become three, with the others in their old order and the model
        // aligned.
        if (std::string(c.name) == "members past the end") {
            auto times = bft::parse_vp(r.out).entries;
            ASSERT_EQ(times.size(), 3u);
            EXPECT_EQ(r.out, Vp().member("a.tbl", filled(4, 1), 1)
                                 .member("x.txt", filled(2, 3), 3)
                                 .member("ship.pof", bft::align(ship()).bytes, times[2].timestamp)
                                 .image());
        } else {
            // Damage to the archive itself is found before the output is created.
            EXPECT_EQ(r.out.size(), 0u);  // nothing written
        }
        // Works on the a.vp that `repack` wrote to the folder, so all three commands judge the
        // same bytes.
        auto list = run_tool({"-list", "-vp", "a.vp"}, "", dir.path);
        EXPECT_EQ(list.out, c.list_text);
        EXPECT_EQ(list.status, 1);
        auto scan = run_tool({"-view", "-vp_in", "a.vp"}, "", dir.path);
        EXPECT_EQ(scan.out, c.scan_text);
        EXPECT_EQ(scan.status, 1);
        EXPECT_EQ(bft::read_file(dir / "a.vp"), c.archive);
    }
}

// The scan inspects models only, yet an archive whose other members run past its end is damaged all the
// same: each of them is named where it stands in the index, and the scan fails.
TEST(VpScan, NamesOtherMembersThatRunPastTheEnd) {
    bft::TempDir dir;
    Vp in;
    in.member("a.tbl", filled(4, 1), 1).entry(16, 900, "big.dds", 2).member("ship.pof", ship(), 3);
    // The zero offset and time do not excuse an entry from the check when it claims 700 bytes. The
    // empty member and the directory claim none and are not reported; a directory's offset, here
    // 2^31, does not make the archive one past 2 GiB either.
    in.entry(0, 700, "unstamped.tbl", 0).entry(in.data_end(), 0, "empty.tbl", 4).directory("data", 1u << 31);
    bft::write_file(dir / "a.vp", in.image());
    const std::string length = std::to_string(in.image().size()) + " bytes)\n";
    const std::string big = "DAMAGED VP a.vp: member big.dds of 900 bytes at offset 16 runs past the end of the file (";
    const std::string unstamped =
        "DAMAGED VP a.vp: member unstamped.tbl of 700 bytes at offset 0 runs past the end of the file (";
    const std::string model =
        file_line(1, 1, "ship.pof") + bft::view(ship(), "ship.pof").text + "FILE ship.pof is UNALIGNED\n";
    // With a pause, the damage line of the member behind the model must come after the model's
    // prompt, in index order, and there is only one prompt: members that are not models do not
    // cause a stop.
    for (bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "with pause" : "without pause");
        std::vector<std::string> args = {"-view", "-vp_in", "a.vp"};
        if (pause) args.push_back("-pause");
        auto run = run_tool(args, "k", dir.path);
        EXPECT_EQ(run.out,
                  big + length + model + (pause ? "Press any key to view next file..." : "") + unstamped + length);
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(bft::read_file(dir / "a.vp"), in.image());
}

// Writing the new archive over the one being read would destroy it, so the two are compared as
// files and not as names. The hard link shows why: its name has nothing in common with a.vp.
TEST(VpCommands, SameArchiveUnderAnyNameIsLeftUntouched) {
    bft::TempDir dir;
    Bytes archive = Vp().member("a.pof", ship(), 1).image();
    bft::write_file(dir / "a.vp", archive);
    fs::create_hard_link(dir / "a.vp", dir / "hard.vp");
    // Needed for the spelling that goes through sub and back: the path only resolves if the folder
    // exists.
    fs::create_directory(dir / "sub");
#if defined(_WIN32)
    // Wine makes no symbolic links; Windows spellings of the name stand in.
    const std::string spellings[] = {"a.vp", ".\\A.VP", (dir / "a.vp").string(), "sub\\..\\a.vp", "hard.vp", "A.vp"};
    const long entries = 3;
#else
    fs::create_symlink("a.vp", dir / "soft.vp");
    const std::string spellings[] = {"a.vp", "./a.vp", (dir / "a.vp").string(), "sub/../a.vp", "hard.vp", "soft.vp"};
    // The files made above: a.vp, the hard link, the folder and the symbolic link. The count at
    // the end shows that no run left an output or a temporary behind.
    const long entries = 4;
#endif
    for (const std::string& out : spellings) {
        SCOPED_TRACE(out);
        auto run = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", out}, "", dir.path);
        // The message goes to standard output and has no newline at its end.
        EXPECT_EQ(run.out, "In and out VP files cant be the same.");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(bft::read_file(dir / "a.vp"), archive);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), entries);
}

TEST(VpCommands, OpenFailuresAndIncompleteForms) {
    bft::TempDir dir;
    bft::write_file(dir / "a.vp", Vp().member("a.pof", ship(), 1).image());
    fs::create_directory(dir / "folder.vp");
#if defined(_WIN32)
    const std::string special = "NUL";  // a device: Windows has no named pipe in a folder
#else
    const std::string special = "pipe.vp";
    // Opening a pipe that nobody has at its other end blocks. The tool must recognise it by its
    // type and refuse it, or the runs below would hang.
    ASSERT_EQ(mkfifo((dir / special).c_str(), 0600), 0);
#endif
    // For a status of 1 the standard error must be exactly `reason`. For a usage error, status 2,
    // only the presence of the usage text is checked.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
        std::string reason;  // the line on standard error, if any
    };
    const std::string missing = "brickfitter: missing.vp: No such file or directory\n";
    const std::string pipe = "brickfitter: " + special + ": Not a regular file\n";
    // With missing.vp named as both input and output, the failure to open comes before the
    // comparison of the two. An incomplete form reports a missing archive with status 1, and gets
    // to the usage error only when the archive opens.
    const Case cases[] = {
        {{"-align", "-vp_in", "missing.vp", "-vp_out", "b.vp"}, "Unable to open VP.", 1, missing},
        {{"-align", "-vp_in", "folder.vp", "-vp_out", "b.vp"},
         "Unable to open VP.",
         1,
         "brickfitter: folder.vp: Is a directory\n"},
        {{"-align", "-vp_in", special, "-vp_out", "b.vp"}, "Unable to open VP.", 1, pipe},  // never waited on
        {{"-align", "-vp_in", "missing.vp", "-vp_out", "missing.vp"}, "Unable to open VP.", 1, missing},
        {{"-align", "-vp_in", "a.vp", "-vp_out", "no/such/b.vp"},
         "Unable to write VP file to that location.",
         1,
         "brickfitter: no/such/b.vp: No such file or directory\n"},
        {{"-align", "-vp_in", "a.vp", "-vp_out", "folder.vp"},
         "Unable to write VP file to that location.",
         1,
         "brickfitter: folder.vp: Is a directory\n"},
        {{"-align", "-vp_in", "a.vp", "-vp_out", special}, "Unable to write VP file to that location.", 1, pipe},
        {{"-list", "-vp", "missing.vp"}, "Unable to open VP.", 1, missing},
        {{"-list", "-vp", special}, "Unable to open VP.", 1, pipe},
        {{"-view", "-vp_in", "missing.vp"}, "Unable to open VP.", 1, missing},
        {{"-view", "-vp_in", special, "-pause"}, "Unable to open VP.", 1, pipe},
        // Incomplete forms open the archive all the same.
        {{"-align", "-vp_in", "missing.vp"}, "Unable to open VP.", 1, missing},
        {{"-align", "-vp_in", "missing.vp", "-vp_out"}, "Unable to open VP.", 1, missing},
        {{"-view", "-vp_in", "missing.vp", "x"}, "Unable to open VP.", 1, missing},
        {{"-align", "-vp_in", "a.vp"}, "", 2, ""},
        {{"-align", "-vp_in", "a.vp", "-vp_out"}, "", 2, ""},
        {{"-align", "-vp_in", "a.vp", "-fil_out", "b.vp"}, "", 2, ""},
        {{"-view", "-vp_in", "a.vp", "x"}, "", 2, ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        auto run = run_tool(c.args, "", dir.path);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
        if (c.status == 2)
            EXPECT_NE(run.err.find("Usage:"), std::string::npos);
        else
            EXPECT_EQ(run.err, c.reason);
    }
    // Covers all the cases at once: b.vp is named as the output in several of them, and none may
    // create it.
    EXPECT_FALSE(fs::exists(dir / "b.vp"));
#if !defined(_WIN32)
    // A pipe refused as an output must still be a pipe, and not have been replaced by a regular
    // file.
    EXPECT_TRUE(fs::is_fifo(dir / special));
#endif
}

// An archive is finished by seeking back to its header, so a device is refused as an output before anything is
// written to it, and stays what it was.
#if defined(_WIN32)
const char* const devices[] = {"NUL"};
bool is_device(const char*) { return true; }  // a name the system keeps for a device, whatever the folder
#else
const char* const devices[] = {"/dev/null", "/dev/full"};
// False for a name that does not exist, so a system without one of these devices passes over it.
bool is_device(const char* name) { return fs::is_character_file(name); }
#endif

TEST(VpCommands, DeviceAsOutputIsRefused) {
    bft::TempDir dir;
    bft::write_file(dir / "a.vp", Vp().member("a.tbl", filled(4, 1), 1).image());
    for (const char* device : devices) {
        SCOPED_TRACE(device);
        if (!is_device(device)) continue;
        auto run = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", device}, "", dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "Unable to write VP file to that location.");
        EXPECT_EQ(run.err, std::string("brickfitter: ") + device + ": Not a regular file\n");
        // Asked again after the run: a tool that writes a temporary and renames it over the output
        // would have put a regular file in the device's place.
        EXPECT_TRUE(is_device(device));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);
}

// Runs on real archives if a corpus is there and is skipped otherwise. Each archive is repacked
// twice and then compared with its original entry by entry.
TEST(VpCorpus, RepackKeepsEveryMemberAndAlignsEveryModel) {
    fs::path corpus = bft::corpus_dir();
    if (corpus.empty() || !fs::is_directory(corpus / "vp")) GTEST_SKIP() << "no corpus of archives";
    bft::TempDir dir;
    std::vector<fs::path> archives;
    for (const auto& f : fs::directory_iterator(corpus / "vp"))
        if (f.path().extension() == ".vp") archives.push_back(f.path());
    // An archive of the corpus models as well, built here for the run.
    if (fs::is_directory(corpus / "pof")) {
        Vp models;
        models.directory("models", 16);
        // Each model gets a time of its own that is not zero; with zero it would be an unstamped
        // entry and be copied instead of aligned.
        std::uint32_t time = 1600000000;
        for (const auto& f : fs::directory_iterator(corpus / "pof"))
            if (f.path().extension() != ".md")
                models.member(f.path().filename().string(), bft::read_file(f.path()), time++);
        bft::write_file(dir / "models.vp", models.image());
        archives.push_back(dir / "models.vp");
    }
    for (const fs::path& archive : archives) {
        SCOPED_TRACE(archive.filename().string());
        // The original bytes are kept in memory: entries before and after are compared through
        // them, as offsets change when models grow.
        Bytes in = bft::read_file(archive);
        bft::ToolFaults epoch;
        epoch.environment = {"SOURCE_DATE_EPOCH=1500000000"};
        auto run =
            run_tool({"-align", "-vp_in", archive.string(), "-vp_out", (dir / "out.vp").string()}, "", {}, epoch);
        // A status of 0 also means that no model in the corpus is refused, so every model below
        // can be expected to be aligned.
        EXPECT_EQ(run.status, 0) << run.out;
        Bytes out = bft::read_file(dir / "out.vp");
        // One stamp, so a second repack, by one worker, gives the same bytes.
        auto again =
            run_tool({"-align", "-vp_in", archive.string(), "-vp_out", (dir / "again.vp").string(), "-threads", "1"},
                     "", {}, epoch);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(bft::read_file(dir / "again.vp"), out);
        auto before = bft::parse_vp(in).entries, after = bft::parse_vp(out).entries;
        // Ends the check of this archive if the counts differ, since the loop reads both lists by
        // the same position.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(before[i].name);
            EXPECT_EQ(after[i].name, before[i].name);
            std::string lowered = before[i].name;
            // The cast to unsigned char is needed: a name byte above 127 would otherwise be
            // negative, which tolower does not accept.
            for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // The rule for a model, written out again here: offset, size and time all nonzero, and
            // ".pof" anywhere in the name in any case. An entry that fails one of them must come
            // through with its size, time and bytes unchanged.
            bool model = before[i].offset && before[i].filesize && before[i].timestamp &&
                         lowered.find(".pof") != std::string::npos;
            if (model) {
                auto viewed = bft::view(bft::member_bytes(out, after[i]));
                EXPECT_EQ(after[i].timestamp, 1500000000u);
                EXPECT_EQ(viewed.unaligned, 0);
                EXPECT_FALSE(viewed.damaged);
            } else {
                EXPECT_EQ(after[i].filesize, before[i].filesize);
                EXPECT_EQ(after[i].timestamp, before[i].timestamp);
                EXPECT_EQ(bft::member_bytes(out, after[i]), bft::member_bytes(in, before[i]));
            }
        }
        // The original archives can be listed and scanned without error too. Unaligned models in
        // them do not count as one.
        EXPECT_EQ(run_tool({"-list", "-vp", archive.string()}).status, 0);
        EXPECT_EQ(run_tool({"-view", "-vp_in", archive.string()}).status, 0);
    }
}

namespace {

// 2147483648, the first offset that a signed 32-bit number cannot hold.
constexpr std::uint64_t two_gib = std::uint64_t{1} << 31;

// An archive of a model and a member of `hole` zero bytes behind it, written sparse: the hole takes no disk.
Vp model_and_hole(const Bytes& model, std::uint32_t hole) {
    // Only the index is described here, with offsets worked out by hand; the builder gets no data.
    // The model starts at 16, behind the header, the hole follows it directly, and the index is
    // declared at the end of the hole.
    Vp vp;
    vp.entry(16, static_cast<std::uint32_t>(model.size()), "a.pof", 5);
    vp.entry(static_cast<std::uint32_t>(16 + model.size()), hole, "hole.dds", 6);
    vp.declare_index(static_cast<std::uint32_t>(16 + model.size() + hole), 2);
    return vp;
}

// Writes the file `model_and_hole` describes: header and model, then the index at its declared
// offset. That offset must be set in `vp`, as it is read without a check.
void write_sparse(const fs::path& path, const Vp& vp, const Bytes& model) {
    Bytes head = vp.header_image();
    head.insert(head.end(), model.begin(), model.end());
    bft::write_file(path, head);
    // Opened for reading and writing because opening for output alone would empty the file just
    // written. The position is then moved past the end, and the bytes skipped read as zeros.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(*vp.declared_index_offset);
    Bytes index = vp.index_image();
    file.write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
}

}  // namespace

// An archive whose header names an index at 2 GiB cannot be read by VP readers, however long the file: it is damaged.
TEST(VpArchives, IndexAtTwoGibIsDamage) {
    bft::TempDir dir;
    const Bytes model = ship();
    // The hole is sized so that the index falls on the limit itself: 16 + model + (2^31 - 16 -
    // model) = 2^31.
    Vp vp = model_and_hole(model, static_cast<std::uint32_t>(two_gib - 16 - model.size()));
    write_sparse(dir / "a.vp", vp, model);
    const std::string damage = "DAMAGED VP a.vp: an archive past 2 GiB cannot be read by VP readers\n";
    auto list = run_tool({"-list", "-vp", "a.vp"}, "", dir.path);
    // The listing still prints both entries before the damage, and shows the index offset as a
    // negative number.
    EXPECT_EQ(list.out,
              "VPVP|v:2|index:-2147483648|files:2\n"
              "File: 1/2 | Offset: 16 | Size: " +
                  std::to_string(model.size()) +
                  " | Name: a.pof | Time: 5\nFile: 2/2 | Offset: " + std::to_string(16 + model.size()) +
                  " | Size: " + std::to_string(two_gib - 16 - model.size()) + " | Name: hole.dds | Time: 6\n" + damage);
    EXPECT_EQ(list.status, 1);
    auto repack = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"}, "", dir.path);
    // Only the damage line: the model in front of the hole is neither announced nor aligned.
    EXPECT_EQ(repack.out, damage);
    EXPECT_EQ(repack.status, 1);
    EXPECT_FALSE(fs::exists(dir / "b.vp"));
    auto check = run_tool({"-check", "-vp_in", "a.vp"}, "", dir.path);
    EXPECT_EQ(check.out, damage);
    EXPECT_EQ(check.status, 3);
}

// A repack whose archive would reach 2 GiB is refused at the write that would pass it, the old archive kept and no
// temporary left; one that ends a byte short of it is written. Each writes 2 GiB, so only optimised builds on
// Linux run them.
TEST(VpRepack, ArchiveReachingTwoGibIsRefused) {
#if defined(_WIN32) || defined(BRICKFITTER_UNDER_SANITIZER)
    GTEST_SKIP() << "writes 2 GiB: left to optimised Linux builds";
#else
    const Bytes model = ship();
    const auto aligned = bft::align(model);
    // How much longer the aligned model is, and so the whole archive. It must be more than zero,
    // or the first case below would never pass the limit.
    const std::uint64_t growth = aligned.bytes.size() - model.size();
    ASSERT_GT(growth, 0u);
    const Bytes old = Vp().member("old.tbl", filled(4, 1), 3).image();
    // With 1, the input ends at 2^31 - 1 and any growth takes the output to the limit or beyond.
    // With growth + 1, the input ends at 2^31 - growth - 1 and the output at 2^31 - 1, the longest
    // archive allowed.
    for (std::uint64_t short_of_limit : {std::uint64_t{1}, growth + 1}) {
        SCOPED_TRACE(short_of_limit == 1 ? "the new archive would be 2 GiB and more" : "it ends a byte short");
        bft::TempDir dir;
        // The input ends `short_of_limit` bytes before 2 GiB, the new one `growth` bytes later.
        auto hole = static_cast<std::uint32_t>(two_gib - short_of_limit - 16 - model.size() - 2 * 44);
        write_sparse(dir / "a.vp", model_and_hole(model, hole), model);
        // An archive already at the output's place, to see whether a failed run keeps it and a
        // good one replaces it.
        bft::write_file(dir / "b.vp", old);
        auto run = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"}, "", dir.path);
        std::string lines = file_line(1, 1, "a.pof") + aligned.text;
        if (short_of_limit == 1) {
            // The model's report is out before the write fails, so the failure line follows it.
            EXPECT_EQ(run.out, lines + "CANT WRITE VP FILE: b.vp\n");
            EXPECT_EQ(run.err, "brickfitter: b.vp: an archive past 2 GiB cannot be read by VP readers\n");
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(bft::read_file(dir / "b.vp"), old);
        } else {
            EXPECT_EQ(run.out, lines);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(fs::file_size(dir / "b.vp"), two_gib - 1);
        }
        // a.vp and b.vp alone, in the failed case as in the good one.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 2);
    }
#endif
}
