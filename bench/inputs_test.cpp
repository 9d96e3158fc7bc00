// The generated inputs must be well-formed models and archives: a malformed one would be refused as damaged and
// the benchmarks would time the refusal. The walker here is independent of the tool's passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "alignment/align_pof.hpp"
#include "bench/model_generator.hpp"
#include "inspection/view_pof.hpp"
#include "platform/text_sink.hpp"
#include "pof/le.hpp"

namespace {

using bfbench::Bytes;

// A bounds-checked cursor; the first overrun is kept as the failure and stops every later read.
struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::string failure;

    bool need(std::size_t n, const char* what) {
        if (failure.empty() && n > size - pos) failure = std::string(what) + " at " + std::to_string(pos);
        return failure.empty();
    }
    std::uint32_t u32(const char* what) {
        if (!need(4, what)) return 0;
        pos += 4;
        return bf::load_u32(data + pos - 4);
    }
    void skip(std::size_t n, const char* what) {
        if (need(n, what)) pos += n;
    }
    // A counted string; returns its length.
    std::uint32_t str(const char* what) {
        std::uint32_t n = u32(what);
        skip(n, what);
        return n;
    }
};

struct Tally {
    std::size_t submodels = 0;
    std::size_t polygons = 0;
    std::size_t defpoints = 0, unaligned_defpoints = 0;
    std::size_t strings = 0, unaligned_strings = 0;
    std::size_t sldc_nodes = 0;
    std::string failure;  // the first chunk that did not walk cleanly, with what went wrong
};

void count_string(Tally& t, std::uint32_t n) {
    ++t.strings;
    if (n % 4) ++t.unaligned_strings;
}

void walk_records(Cursor& c, std::string_view id, Tally& t) {
    std::uint32_t records = c.u32("count");
    for (std::uint32_t r = 0; r < records && c.failure.empty(); ++r) {
        if (id == "TXTR") {
            count_string(t, c.str("texture"));
        } else if (id == "FUEL") {
            std::uint32_t glows = c.u32("glows");
            count_string(t, c.str("properties"));
            c.skip(28ull * glows, "glow points");
        } else if (id == "GLOW") {
            c.skip(24, "bank");
            std::uint32_t points = c.u32("points");
            count_string(t, c.str("properties"));
            c.skip(28ull * points, "glow points");
        } else if (id == "SPCL") {
            count_string(t, c.str("name"));
            count_string(t, c.str("properties"));
            c.skip(16, "position");
        } else if (id == "DOCK") {
            count_string(t, c.str("properties"));
            c.skip(4ull * c.u32("splines"), "splines");
            c.skip(24ull * c.u32("points"), "points");
        } else if (id == "PATH") {
            count_string(t, c.str("name"));
            count_string(t, c.str("properties"));
            for (std::uint32_t v = c.u32("verts"); v > 0 && c.failure.empty(); --v) {
                c.skip(16, "vertex");
                c.skip(4ull * c.u32("turrets"), "turrets");
            }
        }
    }
}

// The BSP blocks of one submodel, walked as the alignment pass walks them: an end block is a 4-byte word.
void walk_bsp(Cursor& c, Tally& t) {
    std::size_t bsp_start = c.pos;
    std::set<std::size_t> starts;
    std::vector<std::size_t> targets;
    while (c.pos < c.size && c.failure.empty()) {
        std::size_t at = c.pos;
        starts.insert(at);
        std::uint32_t type = c.u32("block type");
        if (type == 0) continue;
        std::uint32_t size = c.u32("block size");
        if (size < 8) c.failure = "block of size " + std::to_string(size) + " at " + std::to_string(at);
        if (!c.need(size - 8, "block")) break;
        if (type == 1) {
            ++t.defpoints;
            if (size % 4) ++t.unaligned_defpoints;
            std::uint32_t vertices = bf::load_u32(c.data + at + 8);
            std::uint32_t vertex_offset = bf::load_u32(c.data + at + 16);
            if (vertex_offset != 20 + vertices || vertex_offset > size) c.failure = "vertex offset";
        } else if (type == 2 || type == 3) {
            ++t.polygons;
        } else if (type == 4) {
            for (int i = 0; i < 5; ++i)
                if (std::uint32_t child = bf::load_u32(c.data + at + 36 + 4 * i)) targets.push_back(at + child);
        }
        c.pos = at + size;
    }
    if (c.pos - bsp_start < 8) c.failure = "no BSP data";
    for (std::size_t target : targets)
        if (!starts.count(target)) c.failure = "child list at " + std::to_string(target) + " is not a block";
}

void walk_submodel(Cursor& c, Tally& t) {
    ++t.submodels;
    c.skip(60, "fixed block");
    count_string(t, c.str("name"));
    count_string(t, c.str("properties"));
    c.skip(12, "movement");
    std::uint32_t bsp_size = c.u32("BSP size");
    if (c.failure.empty() && bsp_size != c.size - c.pos) c.failure = "BSP data size field";
    walk_bsp(c, t);
}

// Split nodes of 37 bytes with back offsets on node boundaries, leaves of 33 bytes plus 4 per polygon.
void walk_sldc(Cursor& c, Tally& t) {
    std::uint32_t tree_size = c.u32("tree size");
    if (c.failure.empty() && tree_size != c.size - 4) c.failure = "tree size";
    std::set<std::size_t> starts;
    std::vector<std::size_t> backs;
    while (c.pos < c.size && c.failure.empty()) {
        std::size_t at = c.pos;
        starts.insert(at);
        ++t.sldc_nodes;
        if (!c.need(33, "node")) break;
        std::uint8_t type = c.data[at];
        std::uint32_t size = bf::load_u32(c.data + at + 1);
        if (type == 0 && size == 37)
            backs.push_back(at + bf::load_u32(c.data + at + 33));
        else if (type == 0 || size != 33 + 4 * bf::load_u32(c.data + at + 29))
            c.failure = "node at " + std::to_string(at);
        c.skip(size, "node");
    }
    for (std::size_t back : backs)
        if (!starts.count(back)) c.failure = "back offset to " + std::to_string(back);
}

bool is_string_chunk(std::string_view id) {
    for (std::string_view known : {"TXTR", "FUEL", "GLOW", "SPCL", "DOCK", "PATH"})
        if (id == known) return true;
    return false;
}

Tally walk_model(const Bytes& model) {
    Tally t;
    Cursor file{model.data(), model.size(), 0, {}};
    file.skip(8, "file header");
    while (file.pos < model.size() && file.failure.empty() && t.failure.empty()) {
        std::size_t at = file.pos;
        std::string id(reinterpret_cast<const char*>(model.data() + at), std::min<std::size_t>(4, model.size() - at));
        file.skip(4, "chunk ID");
        std::uint32_t size = file.u32("chunk size");
        if (!file.need(size, "payload")) break;
        Cursor c{model.data() + file.pos, size, 0, {}};
        if (id == "OBJ2")
            walk_submodel(c, t);
        else if (id == "SLDC")
            walk_sldc(c, t);
        else if (is_string_chunk(id))
            walk_records(c, id, t);
        else
            c.pos = size;
        if (c.failure.empty() && c.pos != size) c.failure = "records end at " + std::to_string(c.pos);
        if (!c.failure.empty()) t.failure = id + " chunk at " + std::to_string(at) + ": " + c.failure;
        file.pos += size;
    }
    if (t.failure.empty()) t.failure = file.failure;
    return t;
}

struct ShapeCase {
    const char* name;
    bfbench::ModelShape shape;
};

class GeneratedModel : public testing::TestWithParam<ShapeCase> {};

TEST_P(GeneratedModel, WalksCleanlyWithRealWorkForTheAlignment) {
    const auto& shape = GetParam().shape;
    Bytes model = bfbench::generate_model(shape);
    Tally t = walk_model(model);
    ASSERT_EQ(t.failure, "");
    EXPECT_EQ(bf::load_u32(model.data() + 4), 2117u);
    EXPECT_EQ(t.submodels, shape.submodels);
    EXPECT_EQ(t.defpoints, shape.submodels);
    EXPECT_GT(t.sldc_nodes, 0u);
    EXPECT_NEAR(static_cast<double>(model.size()), static_cast<double>(shape.target_size),
                0.1 * static_cast<double>(shape.target_size));
    // A quarter of random vertex counts are multiples of 4; most blocks and a good share of strings need padding.
    EXPECT_GE(2 * t.unaligned_defpoints, t.defpoints);
    EXPECT_GE(4 * t.unaligned_strings, t.strings);
    EXPECT_GE(t.polygons, 10 * t.submodels);
}

TEST_P(GeneratedModel, PassesAcceptIt) {
    Bytes model = bfbench::generate_model(GetParam().shape);
    bf::TextSink sink;
    std::span<const std::uint8_t> image = model;
    bf::ByteWriter out;
    bf::StreamedResult aligned =
        bf::align_pof(bf::memory_source(image), sink, bf::OutputDrain{[](void*, std::span<const std::uint8_t>) {}, nullptr}, out);
    ASSERT_FALSE(aligned.damage.has_value()) << bf::describe_damage(*aligned.damage);
    EXPECT_GE(aligned.size, model.size());
    bf::Report report{sink, "bench.pof"};
    bf::view_pof(report, bf::memory_source(image));
    EXPECT_FALSE(report.damaged) << sink.text;
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedModel,
                         testing::Values(ShapeCase{"large_1MB", bfbench::large_model_shape(1 << 20)},
                                         ShapeCase{"large_4MB", bfbench::large_model_shape(4 << 20, 3)},
                                         ShapeCase{"small_1", bfbench::small_model_shape(1)},
                                         ShapeCase{"small_2", bfbench::small_model_shape(2)},
                                         ShapeCase{"small_9", bfbench::small_model_shape(9)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GeneratedModel, SameSeedSameBytesOtherSeedOtherBytes) {
    auto shape = bfbench::small_model_shape(5);
    EXPECT_EQ(bfbench::generate_model(shape), bfbench::generate_model(shape));
    shape.seed = 6;
    EXPECT_NE(bfbench::generate_model(shape), bfbench::generate_model(bfbench::small_model_shape(5)));
}

Bytes read_all(const std::filesystem::path& path) {
    Bytes bytes(std::filesystem::file_size(path));
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f) {
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    return bytes;
}

struct ScratchFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("bench-inputs-test-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
         testing::UnitTest::GetInstance()->current_test_info()->name());
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

TEST(GeneratedArchive, IndexDescribesMembersBackToBackAndModelsWalk) {
    ScratchFolder scratch;
    auto file = scratch.path / "archive.vp";
    const std::size_t members = 60;
    bfbench::Written written = bfbench::write_vp_archive(file, members);
    Bytes vp = read_all(file);
    ASSERT_EQ(vp.size(), written.bytes);
    ASSERT_GE(vp.size(), 16u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(vp.data()), 4), "VPVP");
    EXPECT_EQ(bf::load_u32(vp.data() + 4), 2u);
    std::uint32_t index_offset = bf::load_u32(vp.data() + 8);
    std::uint32_t entries = bf::load_u32(vp.data() + 12);
    ASSERT_EQ(vp.size(), index_offset + 44ull * entries);
    std::size_t stored = 0, models = 0, directories = 0;
    std::uintmax_t largest_model = 0;
    std::uint64_t data_end = 16;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = vp.data() + index_offset + 44 * i;
        std::uint32_t offset = bf::load_u32(e), size = bf::load_u32(e + 4), timestamp = bf::load_u32(e + 40);
        std::string name(reinterpret_cast<const char*>(e + 8), 32);
        ASSERT_NE(name.find('\0'), std::string::npos) << "entry " << i;
        name.resize(name.find('\0'));
        if (size == 0 && timestamp == 0) {
            EXPECT_EQ(offset, 0u) << name;
            ++directories;
            continue;
        }
        ASSERT_TRUE(offset != 0 && size != 0 && timestamp != 0) << name;
        EXPECT_EQ(offset, data_end) << name;
        data_end = offset + static_cast<std::uint64_t>(size);
        ++stored;
        if (name.find(".pof") != std::string::npos) {
            ++models;
            largest_model = std::max<std::uintmax_t>(largest_model, size);
            Bytes model(vp.begin() + offset, vp.begin() + offset + size);
            EXPECT_EQ(walk_model(model).failure, "") << name;
        }
    }
    EXPECT_EQ(data_end, index_offset);
    EXPECT_EQ(stored, members);
    EXPECT_EQ(models, members / 5);
    EXPECT_GE(directories, 2u);
    EXPECT_EQ(largest_model, written.largest_model);
}

TEST(GeneratedFolder, HoldsTheModelsWritten) {
    ScratchFolder scratch;
    bfbench::Written written = bfbench::write_model_folder(scratch.path / "models", 5);
    std::uintmax_t found = 0, largest = 0;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path / "models")) {
        ++files;
        found += entry.file_size();
        largest = std::max(largest, entry.file_size());
        EXPECT_EQ(walk_model(read_all(entry.path())).failure, "") << entry.path();
    }
    EXPECT_EQ(files, 5u);
    EXPECT_EQ(found, written.bytes);
    EXPECT_EQ(largest, written.largest_model);
}

}  // namespace
