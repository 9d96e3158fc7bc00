// Batches on several workers print and write exactly what one worker does, whatever the timing: the lines in
// order, every output byte for byte (model entries' timestamps excepted, which come from the clock).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "builders/model_generator.hpp"
#include "builders/vp_builder.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::run_tool;
namespace fs = std::filesystem;

namespace {

// Model i: unaligned, already aligned, or damaged, told apart by its PINF text.
Bytes model(int i) {
    std::string text = "model " + std::to_string(i);
    if (i % 7 == 3) return Model(2200).chunk_declared("TXTR", 99, Payload().zeros(4)).image();
    if (i % 5 == 1) return Model(2200).chunk("HDR2", Payload().zeros(8)).image();
    return Model(2117).chunk("HDR2", Payload().zeros(5)).chunk("PINF", Payload().text(text)).image();
}

// A model whose report runs far past its size: a line for each of its many empty chunks. A few of them print more
// than a worker's batch holds, and the rest of their batch is inspected by the committing thread.
Bytes wordy_model() {
    Model m(2117);
    for (int i = 0; i < 20000; ++i) m.chunk("ZZZZ", Payload());
    return m.image();
}

// A model of more than 4 MiB, which the committing thread streams itself.
Bytes large_model() { return Model(2117).chunk("HDR2", Payload().fill((4 << 20) + 5, 1)).image(); }

std::string s(const fs::path& p) { return p.string(); }

// The archive with every model entry's timestamp set to 0, for comparing two repacks of one input.
bft::ParsedVp untimed(const Bytes& archive) {
    bft::ParsedVp parsed = bft::parse_vp(archive);
    for (auto& e : parsed.entries)
        if (e.name.find(".pof") != std::string::npos) e.timestamp = 0;
    return parsed;
}

}  // namespace

TEST(Threads, FolderRunsAreTheSameForAnyNumberOfWorkers) {
    bft::TempDir dir;
    fs::create_directories(dir / "in/sub");
    for (int i = 0; i < 40; ++i)
        bft::write_file(dir / (i % 3 ? "in" : "in/sub") / ("m" + std::to_string(i) + ".pof"), model(i));
    bft::write_file(dir / "in/large.pof", large_model());
    fs::create_directories(dir / "in/folder.pof");  // a folder that is no model: unreadable without -recurse
    std::string first_out, first_view;
    for (const char* threads : {"1", "7"}) {
        SCOPED_TRACE(threads);
        fs::create_directories(dir / threads);
        auto align = run_tool({"-align", "-fol_in", s(dir / "in"), "-fol_out", s(dir / threads), "-threads", threads});
        auto view = run_tool({"-view", "-fol_in", s(dir / "in"), "-threads", threads});
        EXPECT_EQ(align.status, 1);
        EXPECT_EQ(view.status, 1);
        std::string out = align.out;
        for (std::size_t at; (at = out.find(s(dir / threads))) != std::string::npos;)
            out.replace(at, s(dir / threads).size(), "OUT");
        if (first_out.empty()) {
            first_out = out;
            first_view = view.out;
        }
        EXPECT_EQ(out, first_out);
        EXPECT_EQ(view.out, first_view);
    }
    for (const auto& e : fs::directory_iterator(dir / "1")) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(bft::read_file(e.path()), bft::read_file(dir / "7" / e.path().filename())) << e.path();
    }
}

TEST(Threads, ArchiveRunsAreTheSameForAnyNumberOfWorkers) {
    bft::Vp in;
    in.directory("data");
    for (int i = 0; i < 300; ++i) {
        in.member("m" + std::to_string(i) + ".pof", model(i), 100 + static_cast<std::uint32_t>(i));
        in.member("t" + std::to_string(i) + ".tbl", Payload().fill(static_cast<std::size_t>(i % 50), 0x20).bytes, 7);
    }
    for (int i = 0; i < 4; ++i) in.member("wordy" + std::to_string(i) + ".pof", wordy_model(), 8);
    in.member("large.pof", large_model(), 9);
    in.entry(in.data_end(), 999, "lost.pof", 10);
    bft::TempDir dir;
    bft::write_file(dir / "a.vp", in.image());
    auto one = run_tool({"-align", "-vp_in", s(dir / "a.vp"), "-vp_out", s(dir / "one.vp"), "-threads", "1"});
    auto many = run_tool({"-align", "-vp_in", s(dir / "a.vp"), "-vp_out", s(dir / "many.vp"), "-threads", "7"});
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    const Bytes a = bft::read_file(dir / "one.vp"), b = bft::read_file(dir / "many.vp");
    ASSERT_EQ(a.size(), b.size());
    bft::ParsedVp pa = untimed(a), pb = untimed(b);
    ASSERT_EQ(pa.entries.size(), pb.entries.size());
    for (std::size_t i = 0; i < pa.entries.size(); ++i) {
        EXPECT_EQ(pa.entries[i], pb.entries[i]) << i;
        EXPECT_EQ(bft::member_bytes(a, pa.entries[i]), bft::member_bytes(b, pb.entries[i])) << pa.entries[i].name;
    }
    auto scan_one = run_tool({"-view", "-vp_in", s(dir / "a.vp"), "-threads", "1"});
    auto scan_many = run_tool({"-view", "-vp_in", s(dir / "a.vp"), "-threads", "7"});
    EXPECT_EQ(scan_many.out, scan_one.out);
    EXPECT_EQ(scan_many.status, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(scan_many.out.find("FILE wordy" + std::to_string(i) + ".pof is ALIGNED\n"), std::string::npos) << i;
}

// One model's runs of submodels are aligned by several workers into the bytes and lines of one.
TEST(Threads, OneModelIsTheSameForAnyNumberOfWorkers) {
    bft::TempDir dir;
    std::vector<Bytes> models = {bfbench::generate_model(bfbench::large_model_shape(6 << 20))};
    if (auto corpus = bft::corpus_dir(); !corpus.empty() && fs::exists(corpus / "pof/EUF_Hercules.pof"))
        models.push_back(bft::read_file(corpus / "pof/EUF_Hercules.pof"));
    for (std::size_t m = 0; m < models.size(); ++m) {
        bft::write_file(dir / "in.pof", models[m]);
        auto one = run_tool({"-align", "-fil_in", s(dir / "in.pof"), "-fil_out", s(dir / "one.pof"), "-threads", "1"});
        for (int round = 0; round < 3; ++round) {
            auto many =
                run_tool({"-align", "-fil_in", s(dir / "in.pof"), "-fil_out", s(dir / "many.pof"), "-threads", "7"});
            EXPECT_EQ(many.out, one.out) << m;
            EXPECT_EQ(bft::read_file(dir / "many.pof"), bft::read_file(dir / "one.pof")) << m;
        }
    }
}

// A model of more than 16 MiB is written by a thread of its own while the pass goes on: every byte still arrives.
TEST(Threads, ALargeModelWrittenBehindThePassIsWhole) {
    bft::TempDir dir;
    Model big(2117);
    for (int i = 0; i < 5; ++i) big.chunk("HDR2", Payload().fill((4 << 20) + 1, static_cast<std::uint8_t>(i)));
    const Bytes image = big.chunk("PINF", Payload().text("behind")).image();
    bft::write_file(dir / "in.pof", image);
    auto run = run_tool({"-align", "-fil_in", s(dir / "in.pof"), "-fil_out", s(dir / "out.pof")});
    auto expected = bft::align(image);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected.text);
    EXPECT_EQ(bft::read_file(dir / "out.pof"), expected.bytes);
}

#if !defined(_WIN32)
// Entries of a walk that are one file under several names (a link, a hard link, a link into the output folder) are
// read and written in walk order, each after the one before it is committed: a folder aligned into itself, or into
// another, comes out as one worker makes it.
TEST(Threads, EntriesThatAreOneFileComeOutAsOneWorkerMakesThem) {
    struct Layout {
        const char* name;
        std::string out;  // the output folder, under the run's folder
    };
    const Layout layouts[] = {{"into itself", "in"}, {"into another folder", "out"}};
    for (const Layout& layout : layouts) {
        std::map<std::string, Bytes> first;
        std::string first_text;
        for (const char* threads : {"1", "2", "8"}) {
            SCOPED_TRACE(std::string(layout.name) + ", -threads " + threads);
            bft::TempDir dir;
            fs::create_directories(dir / "in");
            fs::create_directories(dir / "out");
            for (int i = 0; i < 12; ++i) bft::write_file(dir / "in" / ("m" + std::to_string(i) + ".pof"), model(i * 5));
            fs::create_symlink("m0.pof", dir / "in" / "link.pof");
            fs::create_hard_link(dir / "in" / "m5.pof", dir / "in" / "hard.pof");
            fs::create_symlink("../out/m2.pof", dir / "in" / "from-out.pof");
            auto run = run_tool({"-align", "-fol_in", "in", "-fol_out", layout.out, "-threads", threads}, "", dir.path);
            std::map<std::string, Bytes> files;
            for (const char* folder : {"in", "out"})
                for (const auto& e : fs::directory_iterator(dir / folder))
                    files[std::string(folder) + "/" + e.path().filename().string()] = bft::read_file(e.path());
            std::string text = run.out + "status " + std::to_string(run.status);
            if (first_text.empty()) {
                first_text = text;
                first = files;
            }
            EXPECT_EQ(text, first_text);
            EXPECT_EQ(files, first);
        }
    }
}
#endif

#if !defined(_WIN32)
// Two names under OUT may be one file that does not exist before the run: here through a link, in a folder that
// ignores letter case through names that differ only in it. The entry first in the walk writes it; a later one
// from another input is refused before it writes anything, for any number of workers. The same input under both
// names writes it again, as one worker does.
TEST(Threads, OneOutputIsNeverWrittenFromTwoInputs) {
    struct Layout {
        const char* name;
        std::vector<std::string> inputs;  // places under IN
        std::string link, to;             // a link to make under OUT
        std::string input_link;           // a place under IN that is a link to the first input, if any
        bool recurse;
    };
    const Layout layouts[] = {
        {"an output that links to another", {"a.pof", "b.pof"}, "b.pof", "a.pof", {}, false},
        {"a subfolder of OUT that links to another", {"Sub/a.pof", "sub/a.pof"}, "sub", "Sub", {}, true},
        {"one input under both names", {"a.pof"}, "b.pof", "a.pof", "b.pof", false},
    };
    for (const Layout& layout : layouts) {
        for (const char* threads : {"1", "2", "8"}) {
            SCOPED_TRACE(std::string(layout.name) + ", -threads " + threads);
            bft::TempDir dir;
            std::map<std::string, Bytes> models;  // by place under IN
            for (std::size_t i = 0; i < layout.inputs.size(); ++i) {
                const std::string& place = layout.inputs[i];
                models[place] = model(static_cast<int>(2 * i));
                fs::create_directories((dir / "in" / place).parent_path());
                bft::write_file(dir / "in" / place, models[place]);
            }
            if (!layout.input_link.empty()) {
                fs::create_symlink(layout.inputs[0], dir / "in" / layout.input_link);
                models[layout.input_link] = models[layout.inputs[0]];
            }
            fs::create_directory(dir / "out");
            fs::create_symlink(layout.to, dir / "out" / layout.link);
            std::vector<std::string> walk = layout.inputs;  // subfolders by name, upper case first
            if (!layout.recurse) {
                walk.clear();
                for (const auto& e : fs::directory_iterator(dir / "in")) walk.push_back(e.path().filename().string());
            }
            std::vector<std::string> args = {"-align", "-fol_in", "in", "-fol_out", "out", "-threads", threads};
            if (layout.recurse) args.push_back("-recurse");

            auto run = run_tool(args, "", dir.path);
            const bool one_input = !layout.input_link.empty();
            std::string out, err;
            for (const std::string& place : walk) {
                out += "IN: in/" + place + "\nOUT: out/" + place + "\n" + bft::align(models[place]).text;
                if (one_input || place == walk[0]) continue;
                out += "CANT WRITE FILE: out/" + place + "\n";
                err += "brickfitter: out/" + place + ": already written from in/" + walk[0] + "\n";
            }
            EXPECT_EQ(run.out, out);
            EXPECT_EQ(run.err, err);
            EXPECT_EQ(run.status, one_input ? 0 : 1);
            EXPECT_TRUE(run.summary.starts_with(one_input ? "2 models: 2 written" : "2 models: 1 written"))
                << run.summary;
            EXPECT_NE(run.summary.find(one_input ? " 0 unwritable" : " 1 unwritable"), std::string::npos)
                << run.summary;
            EXPECT_EQ(bft::read_file(dir / "out" / walk[0]), bft::align(models[walk[0]]).bytes);
            EXPECT_TRUE(fs::is_symlink(dir / "out" / layout.link));
            std::vector<std::string> names;  // no temporary left behind
            for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
            EXPECT_EQ(names.size(), 2u);
        }
    }
}
#endif
