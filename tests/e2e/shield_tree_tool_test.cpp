// A damaged shield tree through the built executable: refused, named, nothing written.
#include <gtest/gtest.h>

#include "builders/shield_builder.hpp"
#include "support/run_tool.hpp"

// The 53 bytes are 8 of file header, 8 of chunk header and 37 of payload. The payload starts at
// 16, so offset 20 places the damage four bytes into it. The opening line is printed before the
// damage is found.
TEST(ShieldTreeTool, DamagedTreeIsRefusedAndNothingIsWritten) {
    bft::TempDir dir;
    auto model = bft::Model(2117).chunk("SLDC", bft::shield_tree({bft::sldc_node(1, 0).zeros(4)})).image();
    bft::write_file(dir / "bad.pof", model);
    auto run = bft::run_tool({"-align", "-fil_in", "bad.pof", "-fil_out", "out.pof"}, "", dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "POF VERSION: 2117 | SIZE: 53 | STARTING...\n"
              "DAMAGED FILE bad.pof: SLDC chunk at offset 20: node size 0 is below 29\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pof"));
}
