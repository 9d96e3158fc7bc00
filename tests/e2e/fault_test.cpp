// Faults around the single-file commands: a full disk, inputs that cannot be read, outputs that cannot be
// created, runs killed midway. Whatever happens, every file that was there stays whole and nothing
// half-written ever appears under the output's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>

#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::run_tool;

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
}

// Kills the run at points spread over the time a whole run takes, so that some land while the model is read,
// some during the pass and some while it is written.
TEST(Faults, KilledAtAnyMomentNeverLeavesAHalfWrittenTarget) {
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
}
