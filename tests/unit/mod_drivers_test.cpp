// The mod drivers called directly: what the check hands to a caller that asks before it aligns.
#include <gtest/gtest.h>

#include "builders/vp_builder.hpp"
#include "cli/drivers.hpp"
#include "run/text_sink.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Bytes;
using bft::Model;
using bft::Payload;
using bft::Vp;
namespace fs = std::filesystem;

namespace {

Bytes ship() { return Model(2117).chunk("HDR2", Payload().zeros(5)).chunk("PINF", Payload().text("made")).image(); }

void put(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    bft::write_file(path, bytes);
}

const bf::Options quiet{false, true, 2};

}  // namespace

// The plan counts the models that would align and the files and archives that hold them, over every root: a
// folder walked whole, a model file and an archive file named alone; a root of another kind is named.
TEST(ModDrivers, TheCheckCountsWhatTheAlignmentWouldChange) {
    bft::TempDir dir;
    Bytes aligned = bft::align(ship()).bytes;
    put(dir / "mod" / "a.pof", ship());
    put(dir / "mod" / "b" / "ok.pof", aligned);
    put(dir / "mod" / "c" / "x.vp",
        Vp().member("s.pof", ship(), 1).member("t.pof", ship(), 2).member("u.pof", aligned, 3).image());
    put(dir / "mod" / "d" / "y.vp", Vp().member("u.pof", aligned, 3).image());
    put(dir / "extra.POF", ship());
    put(dir / "lone.vpc", Vp().member("v.pof", aligned, 4).image());
    put(dir / "notes.txt", ship());
    const std::string mod = (dir / "mod").string(), extra = (dir / "extra.POF").string(),
                      lone = (dir / "lone.vpc").string(), notes = (dir / "notes.txt").string();
    const std::string_view roots[] = {mod, extra, lone, notes};

    bf::TextSink sink;
    bf::ModPlan plan;
    EXPECT_EQ(bf::check_mod(roots, quiet, sink, &plan), bf::status_damaged);
    EXPECT_EQ(plan.models, 4u);
    EXPECT_EQ(plan.files, 2u);
    EXPECT_EQ(plan.archives, 1u);
    EXPECT_NE(sink.text.find("CANT OPEN FILE: " + notes + "\n"), std::string::npos) << sink.text;
    EXPECT_EQ(sink.errors, "brickfitter: " + notes + ": not a model or an archive\n");

    bf::TextSink aligning;
    EXPECT_EQ(bf::align_mod(roots, quiet, aligning), bf::status_failed);  // the notes stay unreadable
    bf::TextSink after;
    EXPECT_EQ(bf::check_mod(roots, quiet, after, &plan), bf::status_damaged);
    EXPECT_EQ(plan.models + plan.files + plan.archives, 0u);
    EXPECT_EQ(after.text, "CANT OPEN FILE: " + notes + "\n");
}
