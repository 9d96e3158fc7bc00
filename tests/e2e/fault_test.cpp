// Faults around the single-file, folder and archive commands: a full disk, inputs that cannot be read, outputs
// that cannot be created, runs killed midway. Whatever happens, every file that was there stays whole and nothing
// half-written ever appears under the output's name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <thread>

#include "builders/vp_builder.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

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

// The folder's entries: file names with their bytes, folder names with a trailing "/", other kinds of file (pipes,
// sockets, links to devices) with a trailing "*" and no bytes.
using Listing = std::map<std::string, Bytes>;

Listing listing(const fs::path& dir) {
    Listing entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (entry.is_directory())
            entries[name + "/"] = {};
        else if (entry.is_regular_file())
            entries[name] = bft::read_file(entry.path());
        else
            entries[name + "*"] = {};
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

// A file size limit is a write failure like a full disk, also when the tool is started with SIGXFSZ at its
// default action, which would kill it: the message and the reason come out, and nothing is left behind.
TEST(Faults, FullDiskWhileWritingTheModelKeepsEveryFile) {
    for (const auto& c : write_cases) {
        for (bool signal_at_default : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (signal_at_default ? ", SIGXFSZ at its default" : ""));
            bft::TempDir dir;
            lay_out(dir, c.before);
            auto run =
                run_tool(c.args, "", dir.path, {.file_size_limit = 256 * 1024, .killed_at_limit = signal_at_default});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, bft::align(big).text + "CANT WRITE FILE: " + c.args[4] + "\n");
            EXPECT_EQ(run.err, "brickfitter: " + c.args[4] + ": File too large\n");
            EXPECT_EQ(listing(dir.path), c.before);  // no temporary left either
        }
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
        EXPECT_EQ(run.err.substr(0, 16), "brickfitter: sta");  // standard error has the same limit
        if (!fs::exists("/dev/full")) continue;
        auto full = run_tool({"-view", "-pof", "in.pof"}, "", dir.path, {.stdout_file = "/dev/full"});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "brickfitter: standard output: No space left on device\n");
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

namespace {

// A socket bound under `path` for the life of the object.
struct BoundSocket {
    explicit BoundSocket(const fs::path& path) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    bool bound = false;
};

// Ends a run that is still going after five seconds: a run that waits on a pipe or a device has hung.
bft::ToolFaults deadline() {
    auto start = std::chrono::steady_clock::now();
    return {.kill_when = [start] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(5); }};
}

}  // namespace

// Only a regular file is read: a folder, a pipe with no writer, a device or a socket is refused at once, with the
// system's reason (or the kind of file) on standard error, and never waited on.
TEST(Faults, InputThatIsNoRegularFileIsRefusedAtOnce) {
    bft::TempDir dir;
    lay_out(dir, {{"models.pof/", {}}});
    ASSERT_EQ(mkfifo((dir / "pipe.pof").c_str(), 0600), 0);
    BoundSocket sock(dir / "sock.pof");
    ASSERT_TRUE(sock.bound);
    fs::create_symlink("/dev/zero", dir / "zero.pof");
    const Listing before = listing(dir.path);
    struct Input {
        const char* name;
        const char* reason;
    };
    const Input inputs[] = {
        {"models.pof", "Is a directory"},
        {"pipe.pof", "Not a regular file"},
        {"zero.pof", "Not a regular file"},
        {"sock.pof", "No such device or address"},
    };
    for (const Input& input : inputs) {
        const std::vector<std::string> forms[] = {
            {"-align", "-fil_in", input.name, "-fil_out", "out.pof"},
            {"-view", "-pof", input.name},
        };
        for (const auto& args : forms) {
            SCOPED_TRACE(args[0] + " " + input.name);
            auto run = run_tool(args, "", dir.path, deadline());
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "CANT OPEN FILE.");
            EXPECT_EQ(run.err, std::string("brickfitter: ") + input.name + ": " + input.reason + "\n");
        }
    }
    auto folder = run_tool({"-view", "-fol_in", "."}, "", dir.path, deadline());
    EXPECT_EQ(folder.status, 1);
    for (const Input& input : inputs)
        EXPECT_NE(folder.out.find(std::string("CANT OPEN FILE: ") + input.name + "\n"), std::string::npos);
    EXPECT_EQ(listing(dir.path), before);
}

// An output that is no regular file is never renamed over: a device or a pipe is written straight into, as a copy
// does, a folder or a socket is refused with the system's reason. A link that names no file yet creates it.
TEST(Faults, OutputThatIsNoRegularFile) {
    const Bytes aligned = bft::align(big).bytes;
    bft::TempDir dir;
    lay_out(dir, {{"in.pof", big}, {"sub/", {}}});
    ASSERT_EQ(mkfifo((dir / "pipe.pof").c_str(), 0600), 0);
    BoundSocket sock(dir / "sock.pof");
    ASSERT_TRUE(sock.bound);
    fs::create_symlink("made/by/link.pof", dir / "dangling.pof");
    fs::create_symlink("loop.pof", dir / "loop.pof");
    fs::create_directories(dir / "made" / "by");
    struct Case {
        std::string out;
        std::string reason;  // empty: written
    };
    const Case cases[] = {
        {"/dev/null", ""},
        {"pipe.pof", ""},
        {"dangling.pof", ""},
        {"sub", "Is a directory"},
        {"sock.pof", "No such device or address"},
        {"no/such/folder/out.pof", "No such file or directory"},
        {"loop.pof", "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        Bytes from_pipe;
        std::thread reader;
        if (c.out == "pipe.pof") reader = std::thread([&] { from_pipe = bft::read_file(dir / "pipe.pof"); });
        auto run = run_tool({"-align", "-fil_in", "in.pof", "-fil_out", c.out}, "", dir.path, deadline());
        if (reader.joinable()) {
            int unblock =
                open((dir / "pipe.pof").c_str(), O_WRONLY | O_NONBLOCK);  // a reader still waiting sees the end
            if (unblock >= 0) close(unblock);
            reader.join();
        }
        EXPECT_EQ(run.status, c.reason.empty() ? 0 : 1);
        std::string refusal = c.reason.empty() ? "" : "CANT WRITE FILE: " + c.out + "\n";
        EXPECT_EQ(run.out, bft::align(big).text + refusal);
        EXPECT_EQ(run.err, c.reason.empty() ? "" : "brickfitter: " + c.out + ": " + c.reason + "\n");
        if (c.out == "pipe.pof") {
            EXPECT_EQ(from_pipe, aligned);
        }
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.pof"));
    EXPECT_TRUE(fs::is_socket(dir / "sock.pof"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.pof"));
    EXPECT_TRUE(fs::is_symlink(dir / "loop.pof"));
    EXPECT_EQ(bft::read_file(dir / "made" / "by" / "link.pof"), aligned);
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 7);  // no temporary left
}

// An existing output the user may not write is refused as a copy refuses it, by the system's own rule: root may
// write it all the same.
TEST(Faults, ReadOnlyOutputIsRefusedUnlessTheUserMayWriteIt) {
    bft::TempDir dir;
    lay_out(dir, {{"in.pof", big}, {"out.pof", old_output}});
    fs::permissions(dir / "out.pof", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto run = run_tool({"-align", "-fil_in", "in.pof", "-fil_out", "out.pof"}, "", dir.path);
    if (geteuid() == 0) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, bft::align(big).text);
        EXPECT_EQ(bft::read_file(dir / "out.pof"), bft::align(big).bytes);
        EXPECT_EQ(fs::status(dir / "out.pof").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, bft::align(big).text + "CANT WRITE FILE: out.pof\n");
        EXPECT_EQ(run.err, "brickfitter: out.pof: Permission denied\n");
        EXPECT_EQ(bft::read_file(dir / "out.pof"), old_output);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 2);
}

TEST(Faults, PermissionsDenyReadingAndWriting) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads and writes whatever the permissions say";
    bft::TempDir dir;
    lay_out(dir, {{"locked.pof", big}, {"in.pof", big}, {"ro/", {}}});
    fs::permissions(dir / "locked.pof", fs::perms::none);
    auto unreadable = run_tool({"-align", "-fil_in", "locked.pof", "-fil_out", "out.pof"}, "", dir.path);
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.out, "CANT OPEN FILE.");
    EXPECT_EQ(unreadable.err, "brickfitter: locked.pof: Permission denied\n");
    // A folder that allows no new file: the model is refused, never written in place.
    bft::write_file(dir / "ro" / "out.pof", old_output);
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    auto unwritable = run_tool({"-align", "-fil_in", "in.pof", "-fil_out", "ro/out.pof"}, "", dir.path);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.out, bft::align(big).text + "CANT WRITE FILE: ro/out.pof\n");
    EXPECT_EQ(unwritable.err, "brickfitter: ro/out.pof: Permission denied\n");
    EXPECT_EQ(bft::read_file(dir / "ro" / "out.pof"), old_output);
    fs::permissions(dir / "locked.pof", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir / "ro", fs::perms::owner_all);
    EXPECT_EQ(listing(dir.path), (Listing{{"locked.pof", big}, {"in.pof", big}, {"ro/", {}}}));
    EXPECT_EQ(listing(dir / "ro"), (Listing{{"out.pof", old_output}}));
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
        EXPECT_EQ(run.err, "brickfitter: " + c.out + "/big.pof: File too large\n");
        Listing written = c.out == "in" ? in_before : out_before;
        written["small.pof"] = bft::align(small).bytes;
        written["tail.pof"] = bft::align(tail).bytes;
        EXPECT_EQ(listing(dir / c.out), written);  // the big model's old output kept, no temporary left
        // The bytes summed are those of the models written, in and out.
        std::string bytes = std::to_string(small.size() + tail.size()) + " -> " +
                            std::to_string(written["small.pof"].size() + written["tail.pof"].size()) + " bytes";
        EXPECT_NE(
            run.summary.find("3 models: 2 written, 0 left unaligned, 0 damaged, 0 unreadable, 1 unwritable; " + bytes),
            std::string::npos)
            << run.summary;
        EXPECT_EQ(listing(dir / (c.out == "in" ? "out" : "in")), c.out == "in" ? out_before : in_before);
    }
}

// Whatever stops a repack part-way, a full disk or a file size limit, the archive already under the output's name
// stays as it was (or there is still none), and no temporary file is left; also where the system copies members
// and stops at the limit part-way through them.
TEST(Faults, FullDiskWhileRepackingLeavesTheOutputAsItWas) {
    const Bytes small = model_of(16);
    const Bytes filler = Payload().fill(1 << 20, 0x42).bytes;
    struct Case {
        const char* name;
        Vp in;
        std::string lines;  // what the run prints before its failure line
    };
    const Case cases[] = {
        {"at a member",
         Vp().member("a.pof", small, 5).member("big.dds", filler, 6).member("c.tbl", Payload().zeros(4).bytes, 7),
         "\nFILE 1/1 | NAME: a.pof\n" + bft::align(small).text},
        {"at a model",
         Vp().member("a.tbl", Payload().zeros(8).bytes, 5).member("big.pof", big, 6).member("c.pof", small, 7),
         "\nFILE 1/2 | NAME: big.pof\n" + bft::align(big).text},
        {"at a stretch of members the kernel copies",
         [&] {
             Vp vp;
             for (int i = 0; i < 10; ++i) vp.member("t" + std::to_string(i) + ".dds", filler, 5);
             return vp;
         }(),
         ""},
        {"at a member too large for a worker",
         Vp().member("a.pof", small, 5).member("big.dds", Payload().fill(5 << 20, 0x43).bytes, 6),
         "\nFILE 1/1 | NAME: a.pof\n" + bft::align(small).text},
    };
    const Bytes old = Vp().member("old.tbl", Payload().zeros(4).bytes, 3).image();
    for (const auto& c : cases) {
        for (auto [existing, kernel] : {std::pair{false, "1"}, {true, "1"}, {false, "0"}}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", over an existing archive" : "") +
                         ", BRICKFITTER_KERNEL_COPY=" + kernel);
            bft::TempDir dir;
            bft::write_file(dir / "a.vp", c.in.image());
            if (existing) bft::write_file(dir / "b.vp", old);
            auto run = run_tool(
                {"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"}, "", dir.path,
                {.file_size_limit = 256 * 1024, .environment = {std::string("BRICKFITTER_KERNEL_COPY=") + kernel}});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, c.lines + "CANT WRITE VP FILE: b.vp\n");
            EXPECT_EQ(run.err, "brickfitter: b.vp: File too large\n");
            EXPECT_EQ(bft::read_file(dir / "a.vp"), c.in.image());
            if (existing) {
                EXPECT_EQ(bft::read_file(dir / "b.vp"), old);
            } else {
                EXPECT_FALSE(fs::exists(dir / "b.vp"));
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), existing ? 2 : 1);
        }
    }
}

// A repack that a full disk stops after many batches prints the same lines with any number of workers, and its
// summary counts the models whose lines it printed, not those the workers had got to meanwhile.
// An archive that could not be written holds none of its models: the summary counts them all unwritable.
TEST(Faults, ARepackStoppedPartWayCountsEveryModelUnwritable) {
    Vp in;
    for (int i = 0; i < 4000; ++i)
        in.member("m" + std::to_string(i) + (i % 4 == 0 ? ".pof" : ".tbl"),
                  i % 4 == 0 ? model_of(64) : Payload().fill(300, 0x42).bytes, 5);
    std::string first_out;
    for (const char* threads : {"1", "7"}) {
        SCOPED_TRACE(std::string("-threads ") + threads);
        bft::TempDir dir;
        bft::write_file(dir / "a.vp", in.image());
        auto run = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "b.vp", "-threads", threads}, "", dir.path,
                            {.file_size_limit = 256 * 1024});
        EXPECT_EQ(run.status, 1);
        if (first_out.empty()) first_out = run.out;
        EXPECT_EQ(run.out, first_out);
        std::size_t printed = 0;
        for (std::size_t at = run.out.find("\nFILE "); at != std::string::npos; at = run.out.find("\nFILE ", at + 1))
            ++printed;
        EXPECT_GT(printed, 0u);
        EXPECT_LT(printed, 1000u);
        EXPECT_EQ(run.summary.substr(0, run.summary.find('(')),
                  "1000 models: 0 written, 0 left unaligned, 0 damaged, 0 unreadable, 1000 unwritable; 0 -> 0 bytes ");
    }
}

namespace {

bool has_temporary(const fs::path& dir) {
    return std::any_of(fs::directory_iterator(dir), fs::directory_iterator(),
                       [](const fs::directory_entry& e) { return is_temporary(e.path().filename().string()); });
}

// The temporary files a run left in a folder, each checked to hold no more space than its length shows (give or
// take the file system's last block).
std::vector<std::string> temporaries_in(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (!is_temporary(name)) continue;
        found.push_back(name);
        struct stat st {};
        EXPECT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, static_cast<std::uint64_t>(st.st_size) + 65536)
            << name << " holds space its length does not show";
    }
    return found;
}

}  // namespace

// The folder run is killed while it waits to open an output that is a pipe no one reads (as a copy waits), once
// every model listed before it is written: the models before have their whole aligned output, those after it their
// whole output or none (other workers may be ahead), and nothing half-written is left. The pipe has models on
// either side in the listing.
TEST(Faults, KilledBetweenTwoModelsOfAFolderLeavesEveryModelWholeOrUntouched) {
    const Bytes model = model_of(100), aligned = bft::align(model).bytes;
    bft::TempDir dir;
    lay_out(dir, {{"in/", {}}, {"out/", {}}});
    for (int i = 0; i < 6; ++i) bft::write_file(dir / "in" / ("m" + std::to_string(i) + ".pof"), model);
    const std::vector<std::string> order = listing_order(dir / "in");
    const std::string pipe = order[order.size() / 2];
    fs::path out = dir / "out";
    ASSERT_EQ(mkfifo((out / pipe).c_str(), 0600), 0);
    std::vector<std::string> before(order.begin(), std::find(order.begin(), order.end(), pipe));
    auto written = [&] {
        return std::all_of(before.begin(), before.end(), [&](const std::string& name) {
            std::error_code ec;
            return fs::file_size(out / name, ec) == aligned.size();
        });
    };
    auto run = run_tool({"-align", "-fol_in", "in", "-fol_out", "out"}, "", dir.path, {.kill_when = written});
    EXPECT_EQ(run.signal, SIGKILL);
    fs::remove(out / pipe);
    Listing originals;
    for (const std::string& name : order) originals[name] = model;
    EXPECT_EQ(listing(dir / "in"), originals);
    Listing outputs = listing(out);
    // SIGKILL cannot be caught: a worker's temporary may be left, under a name that is never taken for a model.
    for (const auto& [name, bytes] : outputs)
        if (name.rfind(".bf-tmp-", 0) != 0) {
            EXPECT_EQ(bytes, aligned) << name << " is not whole";
        }
    for (const std::string& name : before) EXPECT_EQ(outputs.count(name), 1u) << name << " was not written";
}

// A repack killed part-way leaves the archive under the output's name as it was; what a SIGKILL leaves of its
// temporary file holds no space that its length does not show.
TEST(Faults, KilledRepackLeavesTheOldArchive) {
    const Bytes small = model_of(16), large = model_of(16 << 20);
    bft::TempDir dir;
    Vp in = Vp().member("a.pof", small, 5).member("large.pof", large, 6).member("c.tbl", Payload().zeros(4).bytes, 7);
    const Bytes old = Vp().member("old.tbl", Payload().zeros(4).bytes, 3).image();
    bft::write_file(dir / "a.vp", in.image());
    bft::write_file(dir / "b.vp", old);
    auto writing = [&] { return std::distance(fs::directory_iterator(dir.path), {}) == 3; };
    auto run = run_tool({"-align", "-vp_in", "a.vp", "-vp_out", "b.vp"}, "", dir.path, {.kill_when = writing});
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_EQ(bft::read_file(dir / "a.vp"), in.image());
    EXPECT_EQ(bft::read_file(dir / "b.vp"), old);
    EXPECT_EQ(temporaries_in(dir.path).size(), 1u);
}

// Ctrl-C, a closed terminal or kill while a model or an archive is written: the temporary file goes, the old
// output stays, and the run dies of the signal it got.
TEST(Faults, InterruptedRunRemovesItsTemporaryAndDiesOfTheSignal) {
    const Bytes large = model_of(16 << 20);
    const Bytes old_archive = Vp().member("old.tbl", Payload().zeros(4).bytes, 3).image();
    struct Form {
        const char* name;
        std::vector<std::string> args;  // writing args[4]
        Bytes old;                      // what it held before the run
    };
    const Form forms[] = {
        {"model", {"-align", "-fil_in", "in.pof", "-fil_out", "out.pof"}, old_output},
        {"archive", {"-align", "-vp_in", "in.vp", "-vp_out", "out.vp"}, old_archive},
    };
    for (const Form& form : forms) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(form.name) + ", signal " + std::to_string(signal));
            bft::TempDir dir;
            lay_out(dir,
                    {{"in.pof", large}, {"in.vp", Vp().member("big.pof", large, 6).image()}, {form.args[4], form.old}});
            auto writing = [&] { return has_temporary(dir.path); };
            auto run = run_tool(form.args, "", dir.path, {.kill_when = writing, .kill_signal = signal});
            EXPECT_EQ(run.signal, signal);
            EXPECT_EQ(bft::read_file(dir / form.args[4]), form.old);
            EXPECT_TRUE(temporaries_in(dir.path).empty());
        }
    }
}

namespace {

// Every signal whose default ends the process, as kill, a terminal or a timer sends it.
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};

struct StormForm {
    const char* name;
    std::vector<std::string> args;
    Listing before;
};

// The runs a signal storm is sent against, each over outputs that exist, so that every output goes through a
// temporary file with a name: one model with its submodels on several workers, a folder aligned into itself by
// many workers, an archive replaced.
std::vector<StormForm> storm_forms() {
    Listing folder{{"ip/", {}}};
    for (std::size_t i = 0; i < 120; ++i) folder["ip/m" + std::to_string(i) + ".pof"] = model_of(64 + i);
    Vp archive;
    for (std::size_t i = 0; i < 600; ++i)
        archive.member("m" + std::to_string(i) + (i % 2 == 0 ? ".pof" : ".tbl"), model_of(64 + i), 5);
    const Bytes old_archive = Vp().member("old.tbl", Payload().zeros(4).bytes, 3).image();
    return {
        {"model",
         {"-align", "-fil_in", "in.pof", "-fil_out", "out.pof", "-threads", "4"},
         {{"in.pof", model_of(4 << 20)}, {"out.pof", old_output}}},
        {"folder", {"-align", "-fol_in", "ip", "-fol_out", "ip", "-threads", "8"}, folder},
        {"archive",
         {"-align", "-vp_in", "in.vp", "-vp_out", "out.vp", "-threads", "4"},
         {{"in.vp", archive.image()}, {"out.vp", old_archive}}},
    };
}

// An archive with the times of its entries cleared, since aligned models are stamped with the time of the run;
// any other file as it is.
Bytes without_times(Bytes bytes) {
    if (bytes.size() < 16 || std::string(bytes.begin(), bytes.begin() + 4) != "VPVP") return bytes;
    bft::ParsedVp vp = bft::parse_vp(bytes);
    for (std::uint32_t i = 0; i < vp.num_files; ++i) std::fill_n(bytes.begin() + vp.index_offset + 44 * i + 40, 4, 0);
    return bytes;
}

// Every file under `dir`, by its place, folders with a trailing "/".
Listing tree(const fs::path& dir) {
    Listing all;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string place = fs::relative(entry.path(), dir).generic_string();
        if (entry.is_directory())
            all[place + "/"] = {};
        else
            all[place] = bft::read_file(entry.path());
    }
    return all;
}

}  // namespace

// Each ending signal at points spread over a multi-worker run, while files are being created, written and renamed
// by several threads at once: nothing is left behind, each file holds what it held or its whole new form, and the
// run dies of the signal (or ends first).
// Far longer than any of these runs takes whole, even on a loaded machine under the sanitizers.
constexpr long storm_patience_ms = 60'000;

TEST(Faults, SignalStormsLeaveNoTemporaryFile) {
    rlimit no_core{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);  // SIGQUIT would dump one into the folder
    for (const StormForm& form : storm_forms()) {
        long whole_run_us = 0;
        Listing complete;
        {
            bft::TempDir dir;
            lay_out(dir, form.before);
            auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(run_tool(form.args, "", dir.path).status, 0) << form.name;
            whole_run_us = static_cast<long>(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                    .count());
            complete = tree(dir.path);
        }
        constexpr int points = 5;
        for (int signal : ending_signals) {
            for (int point = 1; point <= points; ++point) {
                SCOPED_TRACE(std::string(form.name) + ", signal " + std::to_string(signal) + " at " +
                             std::to_string(point) + "/" + std::to_string(points + 1) + " of a run");
                bft::TempDir dir;
                lay_out(dir, form.before);
                auto run = run_tool(form.args, "", dir.path,
                                    {.kill_after_us = whole_run_us * point / (points + 1),
                                     .kill_signal = signal,
                                     .give_up_after_ms = storm_patience_ms});
                ASSERT_FALSE(run.hung) << "the run outlived its signal by " << storm_patience_ms << " ms";
                EXPECT_TRUE(run.signal == signal || run.status == 0) << run.status << " " << run.signal;
                Listing after = tree(dir.path);
                for (const auto& [name, bytes] : after) {
                    if (!form.before.contains(name)) {
                        ADD_FAILURE() << name << " was left behind";
                        continue;
                    }
                    bool whole = bytes == form.before.at(name) || without_times(bytes) == without_times(complete[name]);
                    EXPECT_TRUE(whole) << name << " is not whole";
                }
                EXPECT_EQ(after.size(), form.before.size());
            }
        }
    }
}
