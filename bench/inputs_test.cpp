// The generated inputs must be well-formed models and archives: a malformed one would be refused as damaged and
// the benchmarks would time the refusal. The walker here is independent of the tool's passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "builders/model_generator.hpp"
#include "builders/vp_builder.hpp"
#include "pof/le.hpp"
#include "support/pass_runner.hpp"

namespace {

using bfbench::Bytes;

// A bounds-checked cursor; the first overrun is kept as the failure and stops every later read.
struct Cursor {
    // Borrowed bytes: the buffer behind data must outlive the cursor, which the walkers meet by
    // pointing into a model that stays alive for the whole walk.
    const std::uint8_t* data;
    std::size_t size;
    // Stays at or below size, since it moves only after need() has passed for those bytes; that is
    // what keeps size - pos from wrapping.
    std::size_t pos = 0;
    std::string failure;

    // Compares n with the bytes left instead of testing pos + n, so a huge length read from the
    // data cannot overflow the check. With size 10 and pos 8, n = 2 passes and n = 3 records "...
    // at 8". Once a failure is set it returns false for every n, even 0.
    bool need(std::size_t n, const char* what) {
        if (failure.empty() && n > size - pos) failure = std::string(what) + " at " + std::to_string(pos);
        return failure.empty();
    }
    // Returns 0 after a failure, so a count or length that could not be read leads to an empty
    // loop or a zero-byte skip in the callers.
    std::uint32_t u32(const char* what) {
        if (!need(4, what)) return 0;
        pos += 4;
        return bf::load_u32(data + pos - 4);
    }
    // Moves by all of n or not at all, so on failure pos still marks the field that did not fit.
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

// Totals over a whole model. They describe the full model only while failure is empty, because a
// walk stops at the first bad chunk; tests therefore assert on failure before they compare counts.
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
    // Only the text length is tested, as the length word in front is already 4 bytes: a
    // 6-character string counts as unaligned, an 8-character or empty one does not.
    if (n % 4) ++t.unaligned_strings;
}

// Must consume the payload to its last byte, because walk_model reports any remainder as a
// failure. The order of reads within each branch is the record layout itself, so swapping two of
// them would misread every later field.
void walk_records(Cursor& c, std::string_view id, Tally& t) {
    std::uint32_t records = c.u32("count");
    // The failure test ends the loop early when a damaged count is huge; without it the loop would
    // spin through up to four billion empty records.
    for (std::uint32_t r = 0; r < records && c.failure.empty(); ++r) {
        if (id == "TXTR") {
            count_string(t, c.str("texture"));
        } else if (id == "FUEL") {
            std::uint32_t glows = c.u32("glows");
            count_string(t, c.str("properties"));
            // The ull factor makes the product 64 bits wide. In 32 bits, 153391690 glows times 28
            // would wrap to 24 and a false count could pass as a short skip.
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
            // The count is read while the argument is evaluated, so the cursor already stands
            // behind it when skip() runs.
            c.skip(4ull * c.u32("splines"), "splines");
            c.skip(24ull * c.u32("points"), "points");
        } else if (id == "PATH") {
            count_string(t, c.str("name"));
            count_string(t, c.str("properties"));
            // Vertices vary in length, since each carries its own turret list, so they have to be
            // walked one at a time instead of skipped as a block.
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
    // Every position where a block or end word begins, collected so that child offsets can be
    // checked against it once the walk is over.
    std::set<std::size_t> starts;
    std::vector<std::size_t> targets;
    while (c.pos < c.size && c.failure.empty()) {
        std::size_t at = c.pos;
        starts.insert(at);
        std::uint32_t type = c.u32("block type");
        // Nothing but the type word belongs to an end block, so the next block starts 4 bytes on.
        // Its position is already in starts, which lets a child offset point at an empty list.
        if (type == 0) continue;
        std::uint32_t size = c.u32("block size");
        // The size includes the 8 header bytes. A smaller one would make size - 8 wrap below; with
        // the failure set first, need() refuses and the loop ends.
        if (size < 8) c.failure = "block of size " + std::to_string(size) + " at " + std::to_string(at);
        if (!c.need(size - 8, "block")) break;
        if (type == 1) {
            ++t.defpoints;
            if (size % 4) ++t.unaligned_defpoints;
            std::uint32_t vertices = bf::load_u32(c.data + at + 8);
            std::uint32_t vertex_offset = bf::load_u32(c.data + at + 16);
            // The vertex data must start right behind 20 fixed bytes and one byte per vertex: 6
            // vertices give offset 26. That offset is not a multiple of 4 unless the vertex count
            // is.
            if (vertex_offset != 20 + vertices || vertex_offset > size) c.failure = "vertex offset";
        } else if (type == 2 || type == 3) {
            ++t.polygons;
        } else if (type == 4) {
            for (int i = 0; i < 5; ++i)
                if (std::uint32_t child = bf::load_u32(c.data + at + 36 + 4 * i)) targets.push_back(at + child);
        }
        // Jumps by the declared size, whatever fields were looked at above, so block types without
        // a branch are passed over whole.
        c.pos = at + size;
    }
    // Less than 8 bytes means at most one end word, which is not accepted as a submodel's
    // geometry.
    if (c.pos - bsp_start < 8) c.failure = "no BSP data";
    // Checked after the loop because children lie ahead of their parent and are not in starts yet
    // when the parent is read.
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
    // The geometry is the last field of the chunk, so its size must equal exactly what is left;
    // walk_bsp relies on this by reading to the end of the cursor.
    if (c.failure.empty() && bsp_size != c.size - c.pos) c.failure = "BSP data size field";
    walk_bsp(c, t);
}

// Split nodes of 37 bytes with back offsets on node boundaries, leaves of 33 bytes plus 4 per polygon.
void walk_sldc(Cursor& c, Tally& t) {
    // The tree size does not count its own 4 bytes: a chunk payload of 704 bytes must hold 700
    // here.
    std::uint32_t tree_size = c.u32("tree size");
    if (c.failure.empty() && tree_size != c.size - 4) c.failure = "tree size";
    std::set<std::size_t> starts;
    std::vector<std::size_t> backs;
    while (c.pos < c.size && c.failure.empty()) {
        std::size_t at = c.pos;
        starts.insert(at);
        ++t.sldc_nodes;
        // 33 bytes is the shortest node and covers the type byte, the size word and a leaf's
        // polygon count at offset 29.
        if (!c.need(33, "node")) break;
        std::uint8_t type = c.data[at];
        std::uint32_t size = bf::load_u32(c.data + at + 1);
        // Type 0 is a split and must be exactly 37 bytes; its back offset counts from the node's
        // own start. For any other type the size has to match the polygon count, so a leaf with 3
        // polygons is 45 bytes.
        if (type == 0 && size == 37)
            backs.push_back(at + bf::load_u32(c.data + at + 33));
        else if (type == 0 || size != 33 + 4 * bf::load_u32(c.data + at + 29))
            c.failure = "node at " + std::to_string(at);
        // Does nothing once the node was rejected, and the loop condition then ends the walk. An
        // accepted size is odd in both cases, so it is never 0 and the walk moves forward.
        c.skip(size, "node");
    }
    // Waits until all nodes are known, since a back offset may lead to a node further on.
    for (std::size_t back : backs)
        if (!starts.count(back)) c.failure = "back offset to " + std::to_string(back);
}

// Has to list the same IDs as the branches of walk_records. An ID added only here would consume
// nothing but the record count and fail as "records end at 4".
bool is_string_chunk(std::string_view id) {
    for (std::string_view known : {"TXTR", "FUEL", "GLOW", "SPCL", "DOCK", "PATH"})
        if (id == known) return true;
    return false;
}

// Walks the chunks in file order, giving each payload its own cursor so that a bad length inside
// one chunk cannot reach into the next.
Tally walk_model(const Bytes& model) {
    Tally t;
    Cursor file{model.data(), model.size(), 0, {}};
    file.skip(8, "file header");
    while (file.pos < model.size() && file.failure.empty() && t.failure.empty()) {
        std::size_t at = file.pos;
        // The length is cut at the end of the model, so trailing bytes shorter than an ID are not
        // read past; the skip below then records the failure.
        std::string id(reinterpret_cast<const char*>(model.data() + at), std::min<std::size_t>(4, model.size() - at));
        file.skip(4, "chunk ID");
        std::uint32_t size = file.u32("chunk size");
        // Comes before the payload cursor is built, because that cursor trusts size as its own
        // bound.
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
        // Catches counts that are too small: the records end early without any overrun and leave
        // bytes behind.
        if (c.failure.empty() && c.pos != size) c.failure = "records end at " + std::to_string(c.pos);
        if (!c.failure.empty()) t.failure = id + " chunk at " + std::to_string(at) + ": " + c.failure;
        file.pos += size;
    }
    // A failure in the chunk framing counts only when no chunk reported one itself, so the message
    // names the earliest and most precise cause.
    if (t.failure.empty()) t.failure = file.failure;
    return t;
}

// The name becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
struct ShapeCase {
    const char* name;
    bfbench::ModelShape shape;
};

class GeneratedModel : public testing::TestWithParam<ShapeCase> {};

TEST_P(GeneratedModel, WalksCleanlyWithRealWorkForTheAlignment) {
    const auto& shape = GetParam().shape;
    Bytes model = bfbench::generate_model(shape);
    Tally t = walk_model(model);
    // Fatal on purpose of order: the counts below mean something only after a complete walk.
    ASSERT_EQ(t.failure, "");
    EXPECT_EQ(bf::load_u32(model.data() + 4), 2117u);
    EXPECT_EQ(t.submodels, shape.submodels);
    EXPECT_EQ(t.defpoints, shape.submodels);
    EXPECT_GT(t.sldc_nodes, 0u);
    // The size may miss the target by a tenth either way.
    EXPECT_NEAR(static_cast<double>(model.size()), static_cast<double>(shape.target_size),
                0.1 * static_cast<double>(shape.target_size));
    // A quarter of random vertex counts are multiples of 4; most blocks and a good share of strings need padding.
    EXPECT_GE(2 * t.unaligned_defpoints, t.defpoints);
    EXPECT_GE(4 * t.unaligned_strings, t.strings);
    EXPECT_GE(t.polygons, 10 * t.submodels);
}

// The alignment accepts the model, and its output inspects as aligned: the passes time real work, not a refusal.
void expect_aligns_cleanly(const Bytes& model, const std::string& name) {
    // The fatal check returns from this helper only; a calling test or loop goes on with its next
    // step.
    bft::Aligned aligned = bft::align(model);
    ASSERT_FALSE(aligned.damage.has_value()) << name << ": " << aligned.text;
    EXPECT_GE(aligned.bytes.size(), model.size()) << name;
    bft::Viewed before = bft::view(model, name);
    EXPECT_FALSE(before.damaged) << name << ": " << before.text;
    // The unaligned count is required to be 0 only for the output; the view of the input is held
    // to being undamaged.
    bft::Viewed after = bft::view(aligned.bytes, name);
    EXPECT_FALSE(after.damaged) << name;
    EXPECT_EQ(after.unaligned, 0) << name << ": " << after.text;
}

TEST_P(GeneratedModel, PassesAcceptIt) { expect_aligns_cleanly(bfbench::generate_model(GetParam().shape), "bench"); }

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedModel,
                         testing::Values(ShapeCase{"large_1MB", bfbench::large_model_shape(1 << 20)},
                                         ShapeCase{"large_4MB", bfbench::large_model_shape(4 << 20, 3)},
                                         ShapeCase{"small_1", bfbench::small_model_shape(1)},
                                         ShapeCase{"small_2", bfbench::small_model_shape(2)},
                                         ShapeCase{"small_9", bfbench::small_model_shape(9)}),
                         [](const auto& test) { return std::string(test.param.name); });

// A plain TEST can share the fixture's name because the parameterised tests run under the prefixed
// suite name Shapes/GeneratedModel.
TEST(GeneratedModel, SameSeedSameBytesOtherSeedOtherBytes) {
    auto shape = bfbench::small_model_shape(5);
    EXPECT_EQ(bfbench::generate_model(shape), bfbench::generate_model(shape));
    // Only the seed field changes, so a difference in bytes comes from the seed and not from
    // another shape setting.
    shape.seed = 6;
    EXPECT_NE(bfbench::generate_model(shape), bfbench::generate_model(bfbench::small_model_shape(5)));
}

TEST(TinyModel, FitsTheSmallMemberSizesWalksAndNeedsPadding) {
    // Summed over all seeds, because one tiny model holds too few strings for a share to mean
    // much.
    std::size_t unaligned_strings = 0, strings = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        Bytes model = bfbench::tiny_model(seed);
        ASSERT_GE(model.size(), 200u) << seed;
        ASSERT_LE(model.size(), 500u) << seed;
        Tally t = walk_model(model);
        ASSERT_EQ(t.failure, "") << seed;
        EXPECT_EQ(t.submodels, 1u);
        EXPECT_EQ(t.polygons, 1u);
        strings += t.strings;
        unaligned_strings += t.unaligned_strings;
        // The full pass check runs for the first 20 seeds only; the other 280 are covered by the
        // walker.
        if (seed < 20) expect_aligns_cleanly(model, "tiny" + std::to_string(seed));
    }
    EXPECT_GE(2 * unaligned_strings, strings);
    EXPECT_EQ(bfbench::tiny_model(3), bfbench::tiny_model(3));
    EXPECT_NE(bfbench::tiny_model(3), bfbench::tiny_model(4));
}

// Submodel numbers and parents of the OBJ2 chunks in file order, and the header's submodel count.
struct Numbering {
    std::vector<std::int32_t> numbers, parents;
    // -1 stands for no HDR2 chunk found, a value that no submodel count can equal.
    std::int32_t header_count = -1;
};

// Reads fixed payload offsets without bounds checks, so it expects well-formed chunks. In OBJ2 the
// number is at 0 and the parent at 8; in HDR2 the count is at 8.
Numbering numbering(const Bytes& model) {
    Numbering n;
    for (std::size_t at = 8; at + 8 <= model.size();) {
        std::string_view id(reinterpret_cast<const char*>(model.data() + at), 4);
        std::uint32_t size = bf::load_u32(model.data() + at + 4);
        const std::uint8_t* payload = model.data() + at + 8;
        if (id == "OBJ2") {
            n.numbers.push_back(bf::load_i32(payload));
            n.parents.push_back(bf::load_i32(payload + 8));
        } else if (id == "HDR2") {
            n.header_count = bf::load_i32(payload + 8);
        }
        at += 8 + size;
    }
    return n;
}

TEST(GrownModel, RepeatsTheSubmodelsRenumberedAndKeepsTheOtherChunks) {
    Bytes base = bfbench::generate_model(bfbench::small_model_shape(4));
    const std::size_t target = 1 << 20;
    Bytes grown = bfbench::grow_model(base, target);
    ASSERT_GE(grown.size(), target);
    // Growth goes by whole submodels, so the result can pass the target; this bounds by how much.
    EXPECT_LT(grown.size(), target + bfbench::largest_held_chunk(base) + base.size());
    Tally t = walk_model(grown);
    ASSERT_EQ(t.failure, "");
    std::size_t submodels = bfbench::submodel_count(base);
    EXPECT_GE(t.submodels, 4 * submodels);
    Numbering n = numbering(grown);
    EXPECT_EQ(n.header_count, static_cast<std::int32_t>(t.submodels));
    for (std::size_t i = 0; i < n.numbers.size(); ++i) {
        // Numbers follow file order without gaps, which is what lets the checks below use an index
        // as a submodel number.
        EXPECT_EQ(n.numbers[i], static_cast<std::int32_t>(i));
        // A copy's parent is the copy of the original's parent; a root stays a root.
        EXPECT_LT(n.parents[i], n.numbers[i]);
        // The first entries are the originals. Each later one is compared with its counterpart one
        // copy earlier: with 6 submodels, if entry 2 has parent 0, entry 8 must have 6 and entry
        // 14 must have 12.
        if (i < submodels) continue;
        std::int32_t original = n.parents[i - submodels];
        EXPECT_EQ(n.parents[i], original < 0 ? original : original + static_cast<std::int32_t>(submodels)) << i;
    }
    // The generator writes the submodels after the leading chunks and before the trailing ones.
    Numbering b = numbering(base);
    // Length of the common ending of both models, found by comparing backwards from the last byte.
    std::size_t tail = 0;
    while (tail < base.size() && base[base.size() - 1 - tail] == grown[grown.size() - 1 - tail]) ++tail;
    EXPECT_GE(tail, 4096u) << "the chunks behind the submodels are kept";
    EXPECT_EQ(b.numbers.size(), submodels);
    expect_aligns_cleanly(grown, "grown.pof");
}

TEST(GrownModel, FromTheCorpusModelsAlignsCleanly) {
    std::filesystem::path pof = std::filesystem::path(BRICKFITTER_CORPUS) / "pof";
    if (!std::filesystem::is_directory(pof)) GTEST_SKIP() << "no corpus at " << pof;
    auto models = bfbench::read_models(pof);
    // A corpus folder that exists but yields no models is a failure, while a missing folder only
    // skips the test.
    ASSERT_FALSE(models.empty());
    for (const auto& m : models) {
        if (bfbench::submodel_count(m.image) < 2) continue;
        Bytes grown = bfbench::grow_model(m.image, 2 * m.image.size());
        EXPECT_GE(grown.size(), 2 * m.image.size()) << m.name;
        expect_aligns_cleanly(grown, m.name);
    }
}

TEST(LargestHeldChunk, CountsSubmodelStringAndShieldTreeChunksOnly) {
    Bytes model = bft::Model(2117)
                      .chunk("TXTR", bft::Payload().i32(1).str("a"))
                      .chunk("OBJ2", bft::Payload().zeros(300))
                      .chunk("SHLD", bft::Payload().zeros(5000))
                      .chunk("SLC2", bft::Payload().zeros(4000))
                      .chunk("SLDC", bft::Payload().zeros(700))
                      .chunk("PINF", bft::Payload().zeros(6000))
                      .image();
    // 700 is the SLDC payload without its 8-byte chunk header. The chunks of 4000 to 6000 bytes
    // are larger, so counting one of them by mistake would change the result.
    EXPECT_EQ(bfbench::largest_held_chunk(model), 700u);
    EXPECT_EQ(bfbench::submodel_count(model), 1u);
}

Bytes read_all(const std::filesystem::path& path) {
    Bytes bytes(std::filesystem::file_size(path));
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. If the open fails, the caller gets zero bytes of the right length.
    EXPECT_NE(f, nullptr);
    if (f) {
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    return bytes;
}

struct ScratchFolder {
    // Built from the running test's name, so it can only be created inside a test body. Different
    // test names keep the folders apart.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("bench-inputs-test-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
         testing::UnitTest::GetInstance()->current_test_info()->name());
    ScratchFolder() { std::filesystem::create_directories(path); }
    // Runs on every way out of a test, including the early return of a failed ASSERT.
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

struct ArchiveTally {
    std::size_t stored = 0, directories = 0;
    std::vector<bft::VpEntry> models;
};

// The index must name every stored member back to back from the header on, and the index must follow them.
ArchiveTally tally_archive(const Bytes& vp) {
    bft::ParsedVp parsed = bft::parse_vp(vp);
    ArchiveTally t;
    EXPECT_EQ(parsed.signature, "VPVP");
    EXPECT_EQ(parsed.version, 2);
    // The index is the end of the file, at 44 bytes an entry. Two members of 300 and 250 bytes put
    // it at 16 + 550 = 566, and with 4 entries the file has 742 bytes.
    EXPECT_EQ(vp.size(), parsed.index_offset + 44ull * parsed.num_files);
    std::uint64_t data_end = 16;
    for (const auto& e : parsed.entries) {
        // Zero size together with zero timestamp marks a directory entry, which takes no data and
        // leaves data_end alone.
        if (e.filesize == 0 && e.timestamp == 0) {
            EXPECT_EQ(e.offset, 0u) << e.name;
            ++t.directories;
            continue;
        }
        EXPECT_TRUE(e.offset != 0 && e.filesize != 0 && e.timestamp != 0) << e.name;
        // data_end is where the previous member stopped, so both a gap and an overlap show up
        // here.
        EXPECT_EQ(e.offset, data_end) << e.name;
        data_end = e.offset + static_cast<std::uint64_t>(e.filesize);
        ++t.stored;
        // The search is case-sensitive: a model stored with an upper-case extension would be
        // missing from models.
        if (e.name.find(".pof") != std::string::npos) t.models.push_back(e);
    }
    EXPECT_EQ(data_end, parsed.index_offset);
    return t;
}

TEST(GeneratedArchive, IndexDescribesMembersBackToBackAndModelsWalk) {
    ScratchFolder scratch;
    auto file = scratch.path / "archive.vp";
    const std::size_t members = 60;
    bfbench::Written written = bfbench::write_vp_archive(file, members);
    Bytes vp = read_all(file);
    ASSERT_EQ(vp.size(), written.bytes);
    ArchiveTally t = tally_archive(vp);
    EXPECT_EQ(t.stored, members);
    EXPECT_EQ(t.models.size(), members / 5);
    EXPECT_GE(t.directories, 2u);
    // Worked out again from the archive's own bytes, to check the figures the writer reports.
    std::uintmax_t largest_model = 0, largest_chunk = 0;
    for (const auto& e : t.models) {
        Bytes model = bft::member_bytes(vp, e);
        largest_model = std::max<std::uintmax_t>(largest_model, model.size());
        largest_chunk = std::max<std::uintmax_t>(largest_chunk, bfbench::largest_held_chunk(model));
        EXPECT_EQ(walk_model(model).failure, "") << e.name;
    }
    EXPECT_EQ(largest_model, written.largest_model);
    EXPECT_EQ(largest_chunk, written.largest_chunk);
}

// One name has an upper-case extension and one is long, so the tests below also cover how the
// writers derive member and file names.
std::vector<bfbench::NamedModel> two_models() {
    return {{"First.POF", bfbench::generate_model(bfbench::small_model_shape(1))},
            {"second_model_with_a_long_name.pof", bfbench::generate_model(bfbench::small_model_shape(2))}};
}

TEST(RealShapedArchive, CyclesTheModelsUnderDistinctNames) {
    ScratchFolder scratch;
    auto file = scratch.path / "archive.vp";
    auto models = two_models();
    bfbench::Written written = bfbench::write_vp_archive(file, 50, models);
    Bytes vp = read_all(file);
    ASSERT_EQ(vp.size(), written.bytes);
    ArchiveTally t = tally_archive(vp);
    EXPECT_EQ(t.stored, 50u);
    ASSERT_EQ(t.models.size(), 5u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < t.models.size(); ++i) {
        names.insert(t.models[i].name);
        // Entry i must hold model i % 2, so entries 0, 2 and 4 repeat the first and 1 and 3 the
        // second; the set shows their names still differ.
        EXPECT_EQ(bft::member_bytes(vp, t.models[i]), models[i % 2].image) << t.models[i].name;
    }
    EXPECT_EQ(names.size(), 5u);
}

TEST(SmallMemberArchive, MembersOf200To500BytesEveryFourthAModel) {
    ScratchFolder scratch;
    auto file = scratch.path / "small.vp";
    bfbench::Written written = bfbench::write_small_member_archive(file, 40);
    Bytes vp = read_all(file);
    ASSERT_EQ(vp.size(), written.bytes);
    ArchiveTally t = tally_archive(vp);
    EXPECT_EQ(t.stored, 40u);
    EXPECT_EQ(t.models.size(), 10u);
    for (const auto& e : bft::parse_vp(vp).entries) {
        // Directory entries have size 0 and would fail the range check.
        if (e.filesize == 0) continue;
        EXPECT_GE(e.filesize, 200u) << e.name;
        EXPECT_LE(e.filesize, 500u) << e.name;
    }
    for (const auto& e : t.models) EXPECT_EQ(walk_model(bft::member_bytes(vp, e)).failure, "") << e.name;
}

TEST(GeneratedFolder, HoldsTheModelsWritten) {
    ScratchFolder scratch;
    bfbench::Written written = bfbench::write_model_folder(scratch.path / "models", 5);
    std::uintmax_t found = 0, largest = 0;
    std::size_t files = 0;
    // Iteration order is unspecified, so only sums and maxima are compared.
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

TEST(RealShapedFolder, CyclesTheModelsUnderDistinctPofNames) {
    ScratchFolder scratch;
    auto models = two_models();
    bfbench::Written written = bfbench::write_model_folder(scratch.path / "models", 5, models);
    auto read = bfbench::read_models(scratch.path / "models");
    ASSERT_EQ(read.size(), 5u);
    std::uintmax_t found = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(std::filesystem::path(read[i].name).extension(), ".pof");
        // Depends on read_models returning the files in the order they were written; otherwise the
        // alternation would not match.
        EXPECT_EQ(read[i].image, models[i % 2].image) << read[i].name;
        found += read[i].image.size();
    }
    EXPECT_EQ(found, written.bytes);
}

}  // namespace
