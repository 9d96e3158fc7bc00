// -json read by a real JSON parser (Python's), as the launcher's tooling and CI scripts read it: every line
// parses, names with bytes that are no UTF-8 come back as they were, and the verdicts are those of the text run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builders/vp_builder.hpp"
#include "support/lz4_builder.hpp"
#include "support/run_tool.hpp"
#include "support/sample_models.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
namespace fs = std::filesystem;

using bft::aligned_model;
using bft::damaged_model;
using bft::unaligned_model;

namespace {

bool python_available() { return std::system("/usr/bin/python3 -c 'import json' >/dev/null 2>&1") == 0; }

// What the reader understood of a -json run: one "<verdict> <name>" line per object, "summary <n>" last.
std::vector<std::string> read_as_a_program(const bft::TempDir& dir, const std::string& json) {
    fs::path in = dir / "run.jsonl", out = dir / "read.txt";
    bft::write_file(in, Bytes(json.begin(), json.end()));
    std::string command =
        "/usr/bin/python3 '" BRICKFITTER_JSON_READER "' <'" + in.string() + "' >'" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << json;
    Bytes read = bft::read_file(out);
    std::istringstream lines(std::string(read.begin(), read.end()));
    std::vector<std::string> understood;
    for (std::string line; std::getline(lines, line);) understood.push_back(line);
    return understood;
}

// The verdict a text line of the check forms or of -align -mod stands for, with the name it names; empty for
// lines that name no model ("repacked ...").
std::string verdict_of_text(const std::string& line, bool aligning) {
    struct Head {
        std::string_view text, verdict;
        bool reason;  // ": <reason>" follows the name
    };
    const Head heads[] = {
        {"would align ", "would_align", false},
        {"aligned ", "aligned", false},
        {"CANT OPEN FILE: ", "unreadable", false},
        {"CANT WRITE FILE: ", "unwritable", false},
        {"DAMAGED FILE ", "damaged", true},
        {"cannot align ", aligning ? "left_unaligned" : "cannot_align", true},
    };
    for (const Head& head : heads) {
        if (!line.starts_with(head.text)) continue;
        std::string name = line.substr(head.text.size());
        if (head.reason) name = name.substr(0, name.find(": "));
        return std::string(head.verdict) + " " + name;
    }
    return "";
}

// The lines of the reader that name models the text run names too: all but those that pass.
std::vector<std::string> failing(const std::vector<std::string>& understood) {
    std::vector<std::string> kept;
    for (const std::string& line : understood)
        if (!line.starts_with("aligned ") && !line.starts_with("already_aligned ") && !line.starts_with("summary "))
            kept.push_back(line);
    return kept;
}

std::map<std::string, int> verdict_counts(const std::vector<std::string>& understood) {
    std::map<std::string, int> counts;
    for (const std::string& line : understood)
        if (!line.starts_with("summary ")) ++counts[line.substr(0, line.find(' '))];
    return counts;
}

struct Mod {
    fs::path root;
    std::string bad_name;  // a model whose name holds a byte that is no UTF-8
};

// A mod of real models (when the corpus is there), built ones of every verdict, one under a name that is no
// UTF-8, and an archive holding an LZ41 member, a damaged one and folders.
Mod make_mod(const bft::TempDir& dir) {
    Mod mod{dir / "mod", (dir / "mod" / "bad\xff.pof").string()};
    fs::create_directories(mod.root / "data");
    if (fs::path corpus = bft::corpus_dir(); !corpus.empty())
        for (const auto& entry : fs::directory_iterator(corpus / "pof"))
            if (entry.path().extension() == ".pof")
                fs::copy_file(entry.path(), mod.root / "data" / entry.path().filename());
    bft::write_file(mod.root / "good.pof", aligned_model());
    bft::write_file(mod.root / "loose.pof", unaligned_model());
    bft::write_file(mod.root / "broken.pof", damaged_model());
    bft::write_file(mod.bad_name, unaligned_model());
    Bytes archive = bft::Vp()
                        .directory("data")
                        .directory("models")
                        .member("fighter.pof", bft::encode_container(unaligned_model(), 4096), 1000)
                        .member("ok.pof", aligned_model(), 1000)
                        .directory("..")
                        .member("broken.pof", damaged_model(), 1000)
                        .member("readme.txt", Bytes{'h', 'i'}, 1000)
                        .image();
    bft::write_file(mod.root / "ships.vp", archive);
    return mod;
}

}  // namespace

// The check forms and the mod forms: every object parses, and the models that do not pass are those the text run
// names, under the same names and verdicts; the counts are the summary's.
TEST(Json, EveryLineParsesAndTheVerdictsAreTheTextRunsOnes) {
    if (!python_available()) GTEST_SKIP() << "no Python to read JSON with";
    bft::TempDir dir;
    Mod mod = make_mod(dir);
    const std::string root = mod.root.string(), archive = (mod.root / "ships.vp").string();
    struct Case {
        std::vector<std::string> args;
        bool aligning;
        bool entry_names;  // the text names a member by its entry's name alone
    };
    const Case cases[] = {
        {{"-check", "-fol_in", root}, false, false},
        {{"-check", "-vp_in", archive}, false, true},
        {{"-check", "-mod", root}, false, false},
        {{"-align", "-mod", root}, true, false},  // changes the mod: the cases after it see it aligned
        {{"-check", "-mod", root}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        bft::ToolRun text = bft::run_tool(c.args);
        if (c.aligning) {  // the same mod again for its -json run
            fs::remove_all(mod.root);
            make_mod(dir);
        }
        std::vector<std::string> json_args = c.args;
        json_args.push_back("-json");
        bft::ToolRun json = bft::run_tool(json_args);
        EXPECT_EQ(json.status, text.status);
        std::vector<std::string> understood = read_as_a_program(dir, json.out);
        ASSERT_FALSE(understood.empty());

        std::vector<std::string> named;
        std::istringstream lines(text.out);
        for (std::string line; std::getline(lines, line);)
            if (std::string v = verdict_of_text(line, c.aligning); !v.empty() && !v.starts_with("aligned "))
                named.push_back(v);
        std::vector<std::string> json_named = failing(understood);
        if (c.entry_names)
            for (std::string& line : json_named)
                line = line.substr(0, line.find(' ') + 1) + line.substr(line.rfind('/') + 1);
        EXPECT_EQ(json_named, named) << json.out;

        std::map<std::string, int> counts = verdict_counts(understood);
        std::string models = std::to_string(text.summary.empty() ? 0 : std::stoi(text.summary));
        EXPECT_EQ(understood.back(), "summary " + models);
        int total = 0;
        for (const auto& [verdict, n] : counts) total += n;
        EXPECT_EQ(std::to_string(total), models);
    }
}

// Each verdict's object, with what it carries: the non-UTF-8 name, the member's path built from the index, the
// LZ41 container, the versions and sizes, the reason of a damaged model.
TEST(Json, ObjectsCarryTheNamesContainersAndReasons) {
    if (!python_available()) GTEST_SKIP() << "no Python to read JSON with";
    bft::TempDir dir;
    Mod mod = make_mod(dir);
    bft::ToolRun json = bft::run_tool({"-align", "-mod", mod.root.string(), "-json", "-q"});
    std::vector<std::string> understood = read_as_a_program(dir, json.out);
    const std::string root = mod.root.string(), archive = (mod.root / "ships.vp").string();
    auto has = [&](const std::string& line) {
        return std::find(understood.begin(), understood.end(), line) != understood.end();
    };
    EXPECT_TRUE(has("aligned " + mod.bad_name)) << json.out;
    EXPECT_TRUE(has("aligned " + archive + ":data/models/fighter.pof")) << json.out;
    EXPECT_TRUE(has("already_aligned " + archive + ":data/models/ok.pof")) << json.out;
    EXPECT_TRUE(has("damaged " + archive + ":data/broken.pof")) << json.out;
    EXPECT_TRUE(has("damaged " + (mod.root / "broken.pof").string())) << json.out;
    EXPECT_EQ(json.err, "");  // -q: no summary line, and the summary object all the same
    EXPECT_TRUE(understood.back().starts_with("summary ")) << json.out;
    EXPECT_NE(json.out.find("\"container\": \"lz41\", \"verdict\": \"aligned\", \"version\": [2200, 2200]"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"verdict\": \"damaged\", \"version\": [2200, null], \"bytes\": [" +
                            std::to_string(damaged_model().size()) + ", null], \"reason\": \"TXTR chunk at offset 8"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("bad\\udcff.pof"), std::string::npos) << json.out;
}

// The three align forms: every object parses and the verdict counts are the summary's.
TEST(Json, AlignFormsCountAsTheirSummaries) {
    if (!python_available()) GTEST_SKIP() << "no Python to read JSON with";
    bft::TempDir dir;
    Mod mod = make_mod(dir);
    const std::vector<std::vector<std::string>> forms = {
        {"-align", "-fol_in", mod.root.string(), "-fol_out", (dir / "out").string(), "-json"},
        {"-align", "-vp_in", (mod.root / "ships.vp").string(), "-vp_out", (dir / "new.vp").string(), "-json"},
        {"-align", "-fil_in", (mod.root / "loose.pof").string(), "-fil_out", (dir / "one.pof").string(), "-json"},
    };
    fs::create_directories(dir / "out");
    for (const auto& args : forms) {
        SCOPED_TRACE(args[1]);
        bft::ToolRun json = bft::run_tool(args);
        std::vector<std::string> understood = read_as_a_program(dir, json.out);
        std::map<std::string, int> counts = verdict_counts(understood);
        for (const auto& [verdict, n] : counts)
            EXPECT_TRUE(verdict == "written" || verdict == "left_unaligned" || verdict == "damaged" ||
                        verdict == "unreadable" || verdict == "unwritable")
                << verdict;
        if (!json.summary.empty()) {
            EXPECT_NE(json.summary.find(std::to_string(counts["written"]) + " written"), std::string::npos);
            EXPECT_NE(json.summary.find(std::to_string(counts["damaged"]) + " damaged"), std::string::npos);
        }
        EXPECT_EQ(json.out.find("IN: "), std::string::npos);  // no pass lines
    }
}

// An archive in place of which models are aligned, with a long stretch of members that pass, which the system
// copies as they lie: every member has its object all the same, in index order.
TEST(Json, MembersCopiedAsTheyLieHaveTheirObjects) {
    if (!python_available()) GTEST_SKIP() << "no Python to read JSON with";
    bft::TempDir dir;
    fs::create_directories(dir / "mod");
    Bytes large = Model(2200).chunk("HDR2", Payload().zeros(std::size_t{512} << 10)).image();
    bft::Vp archive;
    for (int i = 0; i < 24; ++i) archive.member("pass" + std::to_string(i) + ".pof", large, 1000);
    archive.member("loose.pof", unaligned_model(), 1000);
    bft::write_file(dir / "mod" / "big.vp", archive.image());
    bft::ToolRun json = bft::run_tool({"-align", "-mod", (dir / "mod").string(), "-json", "-q"});
    std::vector<std::string> understood = read_as_a_program(dir, json.out);
    const std::string big = (dir / "mod" / "big.vp").string();
    std::vector<std::string> expected;
    for (int i = 0; i < 24; ++i) expected.push_back("already_aligned " + big + ":pass" + std::to_string(i) + ".pof");
    expected.push_back("aligned " + big + ":loose.pof");
    expected.push_back("summary 25");
    EXPECT_EQ(understood, expected) << json.out;
}
