// The codec against an independent implementation of the LZ4 block format (Debian's python3-lz4 for
// /usr/bin/python3): it reads what the encoder writes in both modes, the decoder reads what it writes in its default
// and high-compression modes and in containers, the fast mode's blocks stay within 1.25 times its default mode's
// and the high-compression mode's within 1.03 times its level 6. The real models of the shared corpus are cases too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "builders/model_generator.hpp"
#include "lz4/lz41_container.hpp"
#include "lz4/lz4_block.hpp"
#include "support/run_tool.hpp"
#include "support/seed_models.hpp"

using bft::Bytes;

namespace {

struct Case {
    std::string name;
    Bytes plain;
};

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& byte : b) byte = static_cast<std::uint8_t>(rng());
    return b;
}

// Words drawn from a small vocabulary, as in tables and the strings of models.
Bytes text_like(std::size_t n) {
    const char* words[] = {"$name=", "turret", "subsystem ", "0.000000 ", "glow", "\r\n", "engine ", "dock "};
    std::mt19937 rng(5);
    std::string s;
    while (s.size() < n) s += words[rng() % 8];
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes seed_models_together() {
    Bytes all;
    for (const auto& seed : bft::seed_models()) all.insert(all.end(), seed.image.begin(), seed.image.end());
    return all;
}

std::vector<Case> make_cases() {
    std::vector<Case> c = {
        {"one-byte", {42}},
        {"twelve-bytes", Bytes(12, 7)},
        {"thirteen-bytes", Bytes(13, 7)},
        {"block-64k", text_like(65536)},
        {"block-64k-plus-1", text_like(65537)},
        {"incompressible", random_bytes(200000, 1)},
        {"zeros-1m", Bytes(1 << 20, 0)},
        {"seed-models", seed_models_together()},
    };
    for (std::uint32_t seed : {3u, 4u, 5u})
        c.push_back({"small-model-" + std::to_string(seed), bfbench::generate_model(bfbench::small_model_shape(seed))});
    Bytes large = bfbench::generate_model(bfbench::large_model_shape(2 << 20));
    large.resize(1 << 20);
    c.push_back({"large-model-first-mib", large});
    const std::filesystem::path corpus = bft::corpus_dir();
    if (!corpus.empty() && std::filesystem::is_directory(corpus / "pof"))
        for (const auto& model : std::filesystem::directory_iterator(corpus / "pof"))
            if (model.path().extension() != ".md")
                c.push_back({"corpus-" + model.path().stem().string(), bft::read_file(model.path())});
    return c;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> made = make_cases();
    return made;
}

Bytes encoded(bf::Lz4BlockEncoder encode, const Bytes& plain) {
    Bytes block(bf::lz4_block_bound(plain.size()));
    block.resize(encode(plain, block));
    return block;
}

bool oracle_available() { return std::system("/usr/bin/python3 -c 'import lz4.block' >/dev/null 2>&1") == 0; }

// One run of the oracle over every case: the encoder's blocks go in, the oracle's come out.
class Lz4Oracle : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!oracle_available()) return;
        folder = new bft::TempDir;
        for (const Case& c : cases()) {
            bft::write_file(*folder / (c.name + ".plain"), c.plain);
            bft::write_file(*folder / (c.name + ".mine"), encoded(bf::encode_lz4_block, c.plain));
            bft::write_file(*folder / (c.name + ".mine-hc"), encoded(bf::encode_lz4_block_hc, c.plain));
        }
        std::string command = "/usr/bin/python3 '" BRICKFITTER_LZ4_ORACLE "' '" + folder->path.string() + "'";
        ran = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        if (!folder) GTEST_SKIP() << "python3-lz4 for /usr/bin/python3 is not installed (apt-get install python3-lz4)";
        ASSERT_TRUE(ran) << "the oracle script failed";
    }
    static Bytes output(const Case& c, const char* suffix) {
        auto path = *folder / (c.name + suffix);
        return std::filesystem::exists(path) ? bft::read_file(path) : Bytes{};
    }

    static inline bft::TempDir* folder = nullptr;
    static inline bool ran = false;
};

TEST_F(Lz4Oracle, ReadsWhatTheEncoderWritesInBothModes) {
    for (const Case& c : cases()) {
        for (std::string mode : {"", "-hc"}) {
            Bytes refused = output(c, (".refused" + mode).c_str());
            EXPECT_TRUE(refused.empty()) << c.name << mode << ": " << std::string(refused.begin(), refused.end());
            EXPECT_TRUE(output(c, (".back" + mode).c_str()) == c.plain) << c.name << mode;
        }
    }
}

TEST_F(Lz4Oracle, DecoderReadsTheDefaultAndHighCompressionModes) {
    for (const Case& c : cases()) {
        for (const char* mode : {".fast", ".hc"}) {
            Bytes block = output(c, mode), back(c.plain.size());
            EXPECT_TRUE(bf::decode_lz4_block(block, back) && back == c.plain) << c.name << mode;
        }
    }
}

TEST_F(Lz4Oracle, ContainersOfItsBlocksDecode) {
    for (const Case& c : cases()) {
        bf::Lz41Decoded decoded = bf::decode_lz41(output(c, ".lz41"));
        EXPECT_FALSE(decoded.fault) << c.name << ": " << decoded.fault->what;
        EXPECT_TRUE(decoded.plain == c.plain) << c.name;
    }
}

TEST_F(Lz4Oracle, EncoderStaysWithinAQuarterAboveTheDefaultMode) {
    for (const Case& c : cases()) {
        const std::size_t size = output(c, ".mine").size();
        const std::size_t fast = output(c, ".fast").size();
        EXPECT_LE(4 * size, 5 * fast) << c.name << ": " << size << " bytes against " << fast;
    }
}

// A block of a few bytes may take one more.
TEST_F(Lz4Oracle, HighCompressionModeStaysWithinThreeHundredthsAboveLevel6) {
    for (const Case& c : cases()) {
        const std::size_t size = output(c, ".mine-hc").size();
        const std::size_t level6 = output(c, ".hc6").size();
        EXPECT_LE(100 * size, 103 * level6 + 100) << c.name << ": " << size << " bytes against " << level6;
    }
}

}  // namespace
