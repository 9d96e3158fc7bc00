// Real models: they align without a warning, after alignment they inspect as aligned with their submodel chunks'
// true BSP data sizes, and a second run changes nothing but the PINF note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspection/submodel.hpp"
#include "model/view_pof.hpp"
#include "pof/chunk_stream.hpp"
#include "pof/le.hpp"
#include "pof/submodel.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

namespace {

namespace fs = std::filesystem;

// A missing corpus and a folder without models both give an empty list, which the caller treats as
// a reason to skip. The extension must be all lower or all upper case; ".Pof" is left out.
std::vector<fs::path> corpus_models() {
    std::vector<fs::path> models;
    fs::path dir = bft::corpus_dir();
    if (dir.empty() || !fs::is_directory(dir / "pof")) return models;
    for (const auto& entry : fs::directory_iterator(dir / "pof")) {
        std::string ext = entry.path().extension().string();
        if (ext == ".pof" || ext == ".POF") models.push_back(entry.path());
    }
    return models;
}

// Payloads are spans, so the image has to outlive the list; the callers here keep it alive while
// they use the chunks.
std::vector<bft::ImageChunk> chunks_of(const bft::Bytes& image) {
    std::vector<bft::ImageChunk> chunks;
    for (std::size_t at = bf::file_header_size; at + bf::chunk_header_size <= image.size();) {
        chunks.push_back(bft::read_chunk(image, at));
        // A chunk that overruns the image is kept as the last entry, so a caller can see that it
        // does not fit, but its size is not used to step further.
        if (!chunks.back().fits) break;
        at += bf::chunk_header_size + chunks.back().size;
    }
    return chunks;
}

// bsp_data_of and first_tree both number submodels by this test, so an index from one is valid in
// the other.
bool is_submodel(const bft::ImageChunk& c) { return c.id() == "OBJ2" || c.id() == "SOBJ"; }

// The BSP data runs from the end of the head to the end of the payload.
std::int64_t bsp_bytes_after_head(const bft::ImageChunk& chunk, std::int32_t version) {
    bf::SubmodelHead head = bf::read_submodel_head(chunk.payload, version);
    return static_cast<std::int64_t>(chunk.payload.size() - head.bsp_start);
}

// The size the model states for its BSP data, as opposed to bsp_bytes_after_head, which measures
// it. They agree only if the stated size also covers any padding up to the payload's end.
std::int32_t stated_bsp_size(const bft::ImageChunk& chunk, std::int32_t version) {
    return bf::read_submodel_fields(bf::read_submodel_head(chunk.payload, version).fields).bsp_data_size;
}

}  // namespace

TEST(SubmodelCorpus, AlignedModelsReportNoUnalignedSubmodelsAndStayAsTheyAre) {
    auto models = corpus_models();
    if (models.empty()) GTEST_SKIP() << "no corpus of real models at " << BRICKFITTER_CORPUS;
    for (const auto& path : models) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        auto once = bft::align(bft::read_file(path));
        ASSERT_FALSE(once.damage) << bf::describe_damage(*once.damage);
        EXPECT_EQ(once.text.find("COPIED UNCHANGED"), std::string::npos) << once.text;
        std::int32_t version = bf::load_i32(once.bytes.data() + 4);
        auto viewed = bft::view(once.bytes, name);
        EXPECT_EQ(viewed.unaligned, 0);
        EXPECT_FALSE(viewed.damaged);

        auto chunks = chunks_of(once.bytes);
        for (const auto& chunk : chunks) {
            // Checked before the reads below, which take the whole payload for granted.
            ASSERT_TRUE(chunk.fits);
            if (!is_submodel(chunk)) continue;
            bf::TextSink sink;
            bf::Report report{sink, name};
            EXPECT_EQ(bft::run_report(bf::view_submodel, report, once.bytes, chunk, version), 0)
                << "chunk at " << chunk.offset;
            // Damage is checked apart from the unaligned count, so a count of 0 alone does not
            // pass the chunk.
            EXPECT_FALSE(report.damaged) << sink.text;
            EXPECT_EQ(stated_bsp_size(chunk, version), bsp_bytes_after_head(chunk, version))
                << "chunk at " << chunk.offset;
        }

        auto twice = bft::align(once.bytes);
        ASSERT_FALSE(twice.damage);
        auto again = chunks_of(twice.bytes);
        // Must stop the test on a mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(again.size(), chunks.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            // Each run adds 36 bytes to PINF: a chunk of 40 bytes comes back with 76. Its payload
            // therefore cannot match and is skipped below.
            if (chunks[i].id() == "PINF") {
                EXPECT_EQ(again[i].size, chunks[i].size + 36);
                continue;
            }
            // Payloads are compared and offsets are not, because chunks behind PINF move when it
            // grows.
            EXPECT_EQ(bft::Bytes(again[i].payload.begin(), again[i].payload.end()),
                      bft::Bytes(chunks[i].payload.begin(), chunks[i].payload.end()))
                << chunks[i].id() << " chunk at " << chunks[i].offset;
        }
        EXPECT_EQ(twice.text.find("DEFPOINTS DATA ALIGNED"), std::string::npos);
    }
}

namespace {

// Where the first submodel chunk of `image` that has a tree holds its first SORTNORM block and the first SORTNORM
// block of that one's front list, as image offsets, and which submodel chunk of the model it is; 0 when none.
struct TreeSpot {
    // Zero can stand for "none" because the file header occupies image offset 0, so no block can
    // start there.
    std::size_t root = 0, child = 0, submodel = 0;
};

// The BSP data of the `n`th submodel chunk of `image`, to the end of its payload.
bft::Bytes bsp_data_of(const bft::Bytes& image, std::size_t n) {
    std::int32_t version = bf::load_i32(image.data() + 4);
    for (const auto& chunk : chunks_of(image)) {
        // n drops only at submodel chunks, as the first test short-circuits. With n = 1 the first
        // submodel lowers it to 0 and is passed over, and the second is taken.
        if (!is_submodel(chunk) || n-- != 0) continue;
        auto bsp = chunk.payload.subspan(bf::read_submodel_head(chunk.payload, version).bsp_start);
        // Copied out, so the result stays valid when the image is a temporary, as it is for the
        // output file below.
        return bft::Bytes(bsp.begin(), bsp.end());
    }
    return {};
}

TreeSpot first_tree(const bft::Bytes& image) {
    std::int32_t version = bf::load_i32(image.data() + 4);
    std::size_t submodel = 0;
    for (const auto& chunk : chunks_of(image)) {
        if (!is_submodel(chunk)) continue;
        auto p = chunk.payload;
        std::size_t at = bf::read_submodel_head(p, version).bsp_start;
        for (auto block = bf::read_bsp_block(p, at); block; block = bf::read_bsp_block(p, at)) {
            if (block->type != bf::bsp_sortnorm) {
                // An end block is stepped over by its fixed word size rather than by a size field,
                // and the walk goes on behind it.
                at += block->type == bf::bsp_end_block ? bf::bsp_end_word_size : block->size;
                continue;
            }
            // Child offsets count from the start of their SORTNORM block: a block at 100 with a
            // front offset of 60 has its front list at 160.
            std::size_t front = at + static_cast<std::size_t>(bf::read_sortnorm_children(p, at)[0]);
            auto child = bf::read_bsp_block(p, front);
            std::size_t payload_at = chunk.offset + bf::chunk_header_size;
            // at and front are payload offsets; adding payload_at makes them image offsets. For a
            // chunk at 8 the payload starts at 16, so a block at 100 becomes 116.
            if (child && child->type == bf::bsp_sortnorm) return {payload_at + at, payload_at + front, submodel};
            // Only the first SORTNORM of a submodel is tried; if its front list starts with
            // another type, the search moves to the next submodel.
            break;
        }
        ++submodel;
    }
    return {};
}

}  // namespace

TEST(SubmodelCorpus, BrokenTreeInARealModelIsCarriedOverAndInspectsAsDamaged) {
    fs::path model = bft::corpus_dir() / "pof" / "GUN-Mace.pof";
    if (bft::corpus_dir().empty() || !fs::exists(model)) GTEST_SKIP() << "no corpus model at " << model;
    const bft::Bytes original = bft::read_file(model);
    const TreeSpot spot = first_tree(original);
    ASSERT_NE(spot.child, 0u);
    struct Case {
        const char* name;
        std::size_t field;   // image offset of the child offset changed
        std::int32_t child;  // its new value
        std::size_t breach;  // image offset the warning names
        std::string problem;
    };
    const std::size_t front = bf::sortnorm_children_field;
    // Flipping bit 30 turns an offset of 60 into 1073741884, far past the payload.
    const std::int32_t high_bit_flipped = bf::load_i32(original.data() + spot.root + front) ^ 0x40000000;
    // The second case closes a loop: with root at 116 and child at 176, the stored offset is -60,
    // and 176 - 60 leads back to root. Both warnings name root, first as the holder of the bad
    // offset, then as the block entered again.
    const Case cases[] = {
        {"a flipped byte in a child offset", spot.root + front, high_bit_flipped, spot.root,
         "A SORTNORM CHILD OFFSET OF " + std::to_string(high_bit_flipped) + " LEADS OUTSIDE THE PAYLOAD"},
        {"a child list leading back to its parent", spot.child + front,
         static_cast<std::int32_t>(spot.root) - static_cast<std::int32_t>(spot.child), spot.root,
         "A SORTNORM CHILD LIST LEADS BACK INTO A BLOCK IT LIES UNDER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bft::TempDir dir;
        bft::Bytes broken = original;
        // Overwrites four bytes in place, so sizes and chunk positions stay those of the original
        // and spot remains valid.
        bf::store_i32(broken.data() + c.field, c.child);
        bft::write_file(dir / "in.pof", broken);
        auto aligned = bft::run_tool({"-align", "-fil_in", "in.pof", "-fil_out", "out.pof"}, "", dir.path);
        EXPECT_EQ(aligned.status, 1);  // written, but left unaligned
        EXPECT_NE(aligned.out.find("OBJ2 BSP DATA COPIED UNCHANGED: THE SORTNORM TREE BREAKS AT OFFSET " +
                                   std::to_string(c.breach) + ": " + c.problem + ".\n"),
                  std::string::npos)
            << aligned.out;
        bft::Bytes bsp_in = bsp_data_of(broken, spot.submodel);
        bft::Bytes bsp_out = bsp_data_of(bft::read_file(dir / "out.pof"), spot.submodel);
        // Checked first because the sizes are unsigned and the subtraction below would wrap if the
        // output were shorter.
        ASSERT_GE(bsp_out.size(), bsp_in.size());
        EXPECT_LE(bsp_out.size() - bsp_in.size(), 3u);  // at most the payload's padding behind it
        bsp_out.resize(bsp_in.size());
        EXPECT_EQ(bsp_out, bsp_in);
        auto viewed = bft::run_tool({"-view", "-pof", "out.pof"}, "", dir.path);
        EXPECT_EQ(viewed.status, 1);
        // The offset is left open, since aligning earlier chunks can move this one.
        EXPECT_NE(viewed.out.find("DAMAGED FILE out.pof: OBJ2 chunk at offset "), std::string::npos);
    }
}
