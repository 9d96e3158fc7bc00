// Models larger than the piece the alignment hands on at a time: the output file holds the whole aligned model,
// and a model found damaged late leaves an existing output untouched and no temporary file behind.
#include <gtest/gtest.h>

#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

using bft::Model;
using bft::Payload;

namespace {

Model large_model() {
    Model model(2117);
    for (int i = 0; i < 8; ++i) model.chunk("HDR2", Payload().fill(400001, static_cast<std::uint8_t>(i)));
    return model;
}

}  // namespace

TEST(LargeModel, AlignedFileIsTheWholeAlignedModel) {
    bft::TempDir dir;
    auto image = large_model().chunk("PINF", Payload().text("big")).image();
    bft::write_file(dir / "in.pof", image);
    auto run = bft::run_tool({"-align", "-fil_in", "in.pof", "-fil_out", "out.pof"}, "", dir.path);
    auto expected = bft::align(image);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected.text);
    EXPECT_EQ(bft::read_file(dir / "out.pof"), expected.bytes);
}

TEST(LargeModel, DamageLateLeavesTheOldOutputAndNoTemporary) {
    bft::TempDir dir;
    auto image = large_model().chunk_declared("OBJ2", 5000, Payload().zeros(100)).image();
    bft::write_file(dir / "in.pof", image);
    bft::write_file(dir / "out.pof", bft::to_bytes("previous output"));
    auto run = bft::run_tool({"-align", "-fil_in", "in.pof", "-fil_out", "out.pof"}, "", dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("DAMAGED FILE in.pof: OBJ2 chunk at offset"), std::string::npos) << run.out;
    EXPECT_EQ(bft::to_string(bft::read_file(dir / "out.pof")), "previous output");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}
