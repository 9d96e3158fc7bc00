// Faults around the single-file, folder and archive commands: a full disk, inputs that cannot be read, outputs
// that cannot be created, runs killed midway. Whatever happens, every file that was there stays whole and nothing
// half-written ever appears under the output's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>

#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"
#include "support/vp_builder.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::run_tool;
using bft::Vp;

namespace fs = std::filesystem;

namespace {

// A model whose aligned form differs from it: its HDR2 chunk is padded and its PINF chunk gains the note.
Bytes model_of(std::size_t payload) {
    return Model(2117).chunk("HDR2", Payload().fill(payload, 0x5A)).chunk("PINF", Payload().text("big")).image();
}

const Bytes old_output = Model(2118).chunk("ACEN", Payload().zeros(12)).image();

// The folder's entries: file names with their bytes, folder names with a trailing "/".
using Listing = std::map<std::string, Bytes>;

Listing listing(const fs::path& dir) {
    Listing entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (entry.is_directory())
            entries[name + "/"] = {};
        else
            entries[name] = bft::read_file(entry.path());
    }
    return entries;
}

void lay_out(const bft::TempDir& dir, const Listing& files) {
    for (const auto& [name, bytes] : files) {
        if (name.back() == '/')
            fs::create_directory(dir / name);
        else
            bft::write_file(dir / name, bytes);
    }
}

#if !defined(_WIN32)
bool is_temporary(const std::string& name) { return name.rfind(".bf-tmp-", 0) == 0; }

// The listing less the temporary file a killed run may leave behind. No such name may contain ".pof", or a
// later folder run would take it for a model.
Listing without_temporaries(const Listing& entries) {
    Listing kept;
    for (const auto& [name, bytes] : entries) {
        if (!is_temporary(name)) {
            kept[name] = bytes;
            continue;
        }
        EXPECT_EQ(name.find(".pof"), std::string::npos) << name;
    }
    return kept;
}
#endif

struct FaultCase {
    const char* name;
    Listing before;                 // the folder as laid out before the run
    std::vector<std::string> args;  // run in that folder
    std::string target;             // the file the run writes, if any
};

const Bytes big = model_of(1 << 20);

const FaultCase write_cases[] = {
    {"new output", {{"in.pof", big}}, {"-align", "-fil_in", "in.pof", "-fil_out", "out.pof"}, "out.pof"},
    {"existing output",
     {{"in.pof", big}, {"out.pof", old_output}},
     {"-align", "-fil_in", "in.pof", "-fil_out", "out.pof"},
     "out.pof"},
    {"in place under another name", {{"a.pof", big}}, {"-align", "-fil_in", "a.pof", "-fil_out", "./a.pof"}, "a.pof"},
};

}  // namespace

TEST(Faults, FullDiskWhileWritingTheModelKeepsEveryFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX file size limit (setrlimit) to stand for a full disk";
#endif
    for (const auto& c : write_cases) {
        SCOPED_TRACE(c.name);
        bft::TempDir dir;
        lay_out(dir, c.before);
        auto run = run_tool(c.args, "", dir.path, {.file_size_limit = 256 * 1024});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, bft::align(big).text + "CANT WRITE FILE: " + c.args[4] + "\n");
        EXPECT_EQ(listing(dir.path), c.before);  // no temporary left either
    }
}

TEST(Faults, ReportThatCannotBeWrittenIsAFailure) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX file size limit (setrlimit) to stand for a full disk";
#endif
    Model many(2118);
    for (int i = 0; i < 4000; ++i) many.chunk("ACEN", Payload().zeros(4));  // a report past the sink's buffer
    for (const Bytes& model : {big, many.image()}) {
        SCOPED_TRACE(model.size());
        bft::TempDir dir;
        bft::write_file(dir / "in.pof", model);
        auto run = run_tool({"-view", "-pof", "in.pof"}, "", dir.path, {.file_size_limit = 16});
        EXPECT_EQ(run.status, 1);
        EXPECT_LE(run.out.size(), 16u);
        EXPECT_EQ(run.out, bft::view(model).text.substr(0, run.out.size()));
    }
}

TEST(Faults, KilledWhileWritingLeavesTheTargetWhole) {
#if defined(_WIN32)
    GTEST_SKIP() << "kills the tool with SIGXFSZ, a POSIX signal";
#else
    for (const auto& c : write_cases) {
        SCOPED_TRACE(c.name);
        bft::TempDir dir;
        lay_out(dir, c.before);
        auto run = run_tool(c.args, "", dir.path, {.file_size_limit = 256 * 1024, .killed_at_limit = true});
        EXPECT_EQ(run.signal, SIGXFSZ);
        auto after = listing(dir.path);
        EXPECT_EQ(without_temporaries(after), c.before);
        EXPECT_LE(after.size(), c.before.size() + 1);
    }
#endif
}

// Kills the run at points spread over the time a whole run takes, so that some land while the model is read,
// some during the pass and some while it is written.
TEST(Faults, KilledAtAnyMomentNeverLeavesAHalfWrittenTarget) {
#if defined(_WIN32)
    GTEST_SKIP() << "kills the tool with SIGKILL, a POSIX signal; Ctrl-Break is tested in tests/windows";
#else
    const Bytes large = model_of(8 << 20);
    const Bytes aligned = bft::align(large).bytes;
    for (const auto& c : write_cases) {
        Listing before = c.before;
        for (auto& [name, bytes] : before)
            if (bytes == big) bytes = large;
        long whole_run_us = 0;
        {
            bft::TempDir dir;
            lay_out(dir, before);
            auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(run_tool(c.args, "", dir.path).status, 0);
            whole_run_us = static_cast<long>(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        for (int eighths = 1; eighths < 8; ++eighths) {
            SCOPED_TRACE(std::string(c.name) + ", killed after " + std::to_string(eighths) + "/8 of a run");
            bft::TempDir dir;
            lay_out(dir, before);
            auto run = run_tool(c.args, "", dir.path, {.kill_after_us = whole_run_us * eighths / 8});
            EXPECT_TRUE(run.signal == SIGKILL || run.status == 0) << run.status << " " << run.signal;
            Listing after = without_temporaries(listing(dir.path));
            if (after.contains(c.target)) {
                const Bytes& target = after.at(c.target);
                bool old = before.contains(c.target) && target == before.at(c.target);
                EXPECT_TRUE(old || target == aligned) << c.target << " holds " << target.size() << " bytes";
            } else {
                EXPECT_FALSE(before.contains(c.target)) << c.target << " is gone";
            }
            after.erase(c.target);
            Listing others = before;
            others.erase(c.target);
            EXPECT_EQ(after, others);
        }
    }
#endif
}

TEST(Faults, InputThatCannotBeReadIsRefused) {
    const Listing before = {{"models.pof/", {}}, {"a.pof", big}};
    const std::vector<std::string> cases[] = {
        {"-align", "-fil_in", "models.pof", "-fil_out", "out.pof"},
        {"-view", "-pof", "models.pof"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        bft::TempDir dir;
        lay_out(dir, before);
        auto run = run_tool(args, "", dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "CANT OPEN FILE.");
        EXPECT_EQ(listing(dir.path), before);
    }
}

TEST(Faults, OutputThatCannotBeCreatedIsNamed) {
    const std::string cases[] = {"no/such/folder/out.pof", "sub"};
    const Listing before = {{"in.pof", big}, {"sub/", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        bft::TempDir dir;
        lay_out(dir, before);
        auto run = run_tool({"-align", "-fil_in", "in.pof", "-fil_out", c}, "", dir.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, bft::align(big).text + "CANT WRITE FILE: " + c + "\n");
        EXPECT_EQ(listing(dir.path), before);
        EXPECT_TRUE(fs::is_empty(dir / "sub"));
    }
}

TEST(Faults, PermissionsDenyReadingAndWriting) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX permission bits; the read-only attribute is tested in tests/windows";
#else
    if (geteuid() == 0) GTEST_SKIP() << "root reads and writes whatever the permissions say";
    bft::TempDir dir;
    lay_out(dir, {{"locked.pof", big}, {"in.pof", big}, {"ro/", {}}});
    fs::permissions(dir / "locked.pof", fs::perms::none);
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    auto unreadable = run_tool({"-align", "-fil_in", "locked.pof", "-fil_out", "out.pof"}, "", dir.path);
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.out, "CANT OPEN FILE.");
    auto unwritable = run_tool({"-align", "-fil_in", "in.pof", "-fil_out", "ro/out.pof"}, "", dir.path);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.out, bft::align(big).text + "CANT WRITE FILE: ro/out.pof\n");
    fs::permissions(dir / "locked.pof", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir / "ro", fs::perms::owner_all);
    EXPECT_EQ(listing(dir.path), (Listing{{"locked.pof", big}, {"in.pof", big}, {"ro/", {}}}));
#endif
}

namespace {

// The names of a folder's entries in the order the folder lists them, as the folder drivers take them.
std::vector<std::string> listing_order(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    return names;
}

// The lines of a folder alignment of `models` (in listing order) from in/ into `out`; `failed` is the model
// whose output cannot be written.
std::string folder_run_text(const bft::TempDir& dir, const std::string& out, const std::string& failed) {
    std::string text;
    for (const std::string& name : listing_order(dir / "in")) {
        text +=
            "IN: in/" + name + "\nOUT: " + out + "/" + name + "\n" + bft::align(bft::read_file(dir / "in" / name)).text;
        if (name == failed) text += "CANT WRITE FILE: " + out + "/" + name + "\n";
    }
    return text;
}

struct FolderCase {
    const char* name;
    std::string out;  // the output folder of the run: "out", or "in" for the folder into itself
};

const FolderCase folder_cases[] = {{"into another folder", "out"}, {"into itself", "in"}};

}  // namespace

TEST(Faults, FullDiskWhileWritingAFolderKeepsEveryFileAndGoesOn) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX file size limit (setrlimit) to stand for a full disk";
#endif
    const Bytes small = model_of(16), tail = model_of(40);
    for (const auto& c : folder_cases) {
        SCOPED_TRACE(c.name);
        bft::TempDir dir;
        lay_out(dir, {{"in/", {}}, {"out/", {}}});
        lay_out(dir,
                {{"in/small.pof", small}, {"in/big.pof", big}, {"in/tail.pof", tail}, {"out/big.pof", old_output}});
        const Listing in_before = listing(dir / "in"), out_before = listing(dir / "out");
        std::string text = folder_run_text(dir, c.out, "big.pof");
        auto run =
            run_tool({"-align", "-fol_in", "in", "-fol_out", c.out}, "", dir.path, {.file_size_limit = 256 * 1024});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, text);
        Listing written = c.out == "in" ? in_before : out_before;
        written["small.pof"] = bft::align(small).bytes;
        written["tail.pof"] = bft::align(tail).bytes;
        EXPECT_EQ(listing(dir / c.out), written);  // the big model's old output kept, no temporary left
        EXPECT_EQ(listing(dir / (c.out == "in" ? "out" : "in")), c.out == "in" ? out_before : in_before);
    }
}

TEST(Faults, FullDiskWhileWritingANewArchiveLeavesTheEntriesBefore) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a POSIX file size limit (setrlimit) to stand for a full disk";
#endif
    const Bytes small = model_of(16);
    const Bytes filler = Payload().fill(1 << 20, 0x42).bytes;
    struct Case {
        const char* name;
        Vp in;
        std::string lines;    // what the run prints before its failure line
        std::string failing;  // the entry whose append fails
        Vp left;              // the entries the new archive keeps, as a repack writes them (model times aside)
    };
    const Case cases[] = {
        {"at a member",
         Vp().member("a.pof", small, 5).member("big.dds", filler, 6).member("c.tbl", Payload().zeros(4).bytes, 7),
         "\nFILE 1/1 | NAME: a.pof\n" + bft::align(small).text, "big.dds",
         Vp().member("a.pof", bft::align(small).bytes, 0)},
        {"at a model",
         Vp().member("a.tbl", Payload().zeros(8).bytes, 5).member("big.pof", big, 6).member("c.pof", small, 7),
         "\nFILE 1/2 | NAME: big.pof\n" + bft::align(big).text, "big.pof",
         Vp().member("a.tbl", Payload().zeros(8).bytes, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bft::TempDir dir;
        bft::write_file(dir / "a.vp", c.in.image());
        auto run =
            run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"}, "", dir.path, {.file_size_limit = 256 * 1024});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.lines + "CANT WRITE VP FILE: b.vp (File too large) AT " + c.failing +
                               ". IT HOLDS A COMPLETE ARCHIVE OF THE ENTRIES BEFORE IT.\n");
        EXPECT_EQ(bft::read_file(dir / "a.vp"), c.in.image());
        Bytes out = bft::read_file(dir / "b.vp");
        auto parsed = bft::parse_vp(out);
        ASSERT_EQ(parsed.entries.size(), 1u);
        Vp expected = c.left;
        expected.entries[0].timestamp = parsed.entries[0].timestamp;  // a model's time is that of its append
        EXPECT_EQ(out, expected.image());
        auto listed = run_tool({"-list", "-vp", "b.vp"}, "", dir.path);
        EXPECT_EQ(listed.status, 0) << listed.out;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 2);
    }
}

// The folder run is killed while it waits at a pipe named like a model, which it reaches only after every model
// listed before it is written: the models before have their whole aligned output, the others none, and nothing
// half-written is left. The pipe is put where at least one model lies on either side in the listing.
TEST(Faults, KilledBetweenTwoModelsOfAFolderLeavesEveryModelWholeOrUntouched) {
#if defined(_WIN32)
    GTEST_SKIP() << "a named pipe (mkfifo) and SIGKILL, POSIX only";
#else
    const Bytes model = model_of(100), aligned = bft::align(model).bytes;
    for (const auto& c : folder_cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<bft::TempDir> dir;
        std::vector<std::string> order;
        std::string pipe;
        for (int attempt = 0; attempt < 50 && pipe.empty(); ++attempt) {
            dir = std::make_unique<bft::TempDir>();
            lay_out(*dir, {{"in/", {}}, {"out/", {}}});
            for (int i = 0; i < 6; ++i) {
                std::string name = "m" + std::to_string(attempt) + "-" + std::to_string(i) + ".pof";
                if (i == 3)
                    ASSERT_EQ(mkfifo((*dir / "in" / name).c_str(), 0600), 0);
                else
                    bft::write_file(*dir / "in" / name, model);
            }
            order = listing_order(*dir / "in");
            for (std::size_t i = 1; i + 1 < order.size(); ++i)
                if (fs::is_fifo(*dir / "in" / order[i])) pipe = order[i];
        }
        ASSERT_FALSE(pipe.empty()) << "the pipe always came first or last in the listing";
        std::vector<std::string> before(order.begin(), std::find(order.begin(), order.end(), pipe));
        fs::path out = *dir / c.out;
        auto written = [&] {
            return std::all_of(before.begin(), before.end(), [&](const std::string& name) {
                std::error_code ec;
                return fs::file_size(out / name, ec) == aligned.size();
            });
        };
        auto run = run_tool({"-align", "-fol_in", "in", "-fol_out", c.out}, "", dir->path, {.kill_when = written});
        EXPECT_EQ(run.signal, SIGKILL);
        fs::remove(*dir / "in" / pipe);
        Listing originals, outputs;
        for (const std::string& name : order) {
            if (name == pipe) continue;
            bool done = std::find(before.begin(), before.end(), name) != before.end();
            originals[name] = done && c.out == "in" ? aligned : model;
            if (done) outputs[name] = aligned;
        }
        EXPECT_EQ(listing(*dir / "in"), originals);
        if (c.out == "out") {
            EXPECT_EQ(listing(*dir / "out"), outputs);
        }
    }
#endif
}

// The repack is killed as soon as the new archive holds its first entry, while it loads and aligns a large
// model: the new archive stays the complete archive of that entry and reads back.
TEST(Faults, KilledBetweenTwoModelsOfARepackLeavesACompleteArchive) {
#if defined(_WIN32)
    GTEST_SKIP() << "kills the tool with SIGKILL, a POSIX signal";
#else
    const Bytes small = model_of(16), large = model_of(16 << 20);
    bft::TempDir dir;
    Vp in = Vp().member("a.pof", small, 5).member("large.pof", large, 6).member("c.tbl", Payload().zeros(4).bytes, 7);
    bft::write_file(dir / "a.vp", in.image());
    const Bytes aligned = bft::align(small).bytes;
    const std::size_t one_entry = 16 + aligned.size() + 44;
    auto holds_first_entry = [&] {
        Bytes out = bft::read_file(dir / "b.vp");
        return out.size() == one_entry && out[12] == 1;  // the header names the entry: its append is complete
    };
    auto run =
        run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"}, "", dir.path, {.kill_when = holds_first_entry});
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_EQ(bft::read_file(dir / "a.vp"), in.image());
    Bytes out = bft::read_file(dir / "b.vp");
    auto parsed = bft::parse_vp(out);
    ASSERT_EQ(parsed.entries.size(), 1u);
    EXPECT_EQ(out, Vp().member("a.pof", aligned, parsed.entries[0].timestamp).image());
    auto listed = run_tool({"-list", "-vp", "b.vp"}, "", dir.path);
    EXPECT_EQ(listed.status, 0) << listed.out;
#endif
}
