// Real models: they align without a warning, after alignment they inspect as aligned with their submodel chunks'
// true BSP data sizes, and a second run changes nothing but the PINF note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspection/view_pof.hpp"
#include "inspection/view_submodel.hpp"
#include "pof/chunk_stream.hpp"
#include "pof/le.hpp"
#include "pof/submodel_layout.hpp"
#include "support/pass_runner.hpp"
#include "support/run_tool.hpp"

namespace {

namespace fs = std::filesystem;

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

std::vector<bf::Chunk> chunks_of(const bft::Bytes& image) {
    std::vector<bf::Chunk> chunks;
    for (std::size_t at = bf::file_header_size; at + bf::chunk_header_size <= image.size();) {
        chunks.push_back(bf::read_chunk(image, at));
        if (!chunks.back().fits) break;
        at += bf::chunk_header_size + chunks.back().size;
    }
    return chunks;
}

bool is_submodel(const bf::Chunk& c) { return c.id() == "OBJ2" || c.id() == "SOBJ"; }

// The BSP data runs from the end of the head to the end of the payload.
std::int64_t bsp_bytes_after_head(const bf::Chunk& chunk, std::int32_t version) {
    bf::SubmodelHead head = bf::read_submodel_head(chunk.payload, version);
    return static_cast<std::int64_t>(chunk.payload.size() - head.bsp_start);
}

std::int32_t stated_bsp_size(const bf::Chunk& chunk, std::int32_t version) {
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
            ASSERT_TRUE(chunk.fits);
            if (!is_submodel(chunk)) continue;
            bf::TextSink sink;
            bf::Report report{sink, name};
            EXPECT_EQ(bf::view_bsp_data(report, chunk, version), 0) << "chunk at " << chunk.offset;
            EXPECT_FALSE(report.damaged) << sink.text;
            EXPECT_EQ(stated_bsp_size(chunk, version), bsp_bytes_after_head(chunk, version))
                << "chunk at " << chunk.offset;
        }

        auto twice = bft::align(once.bytes);
        ASSERT_FALSE(twice.damage);
        auto again = chunks_of(twice.bytes);
        ASSERT_EQ(again.size(), chunks.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (chunks[i].id() == "PINF") {
                EXPECT_EQ(again[i].size, chunks[i].size + 36);
                continue;
            }
            EXPECT_EQ(bft::Bytes(again[i].payload.begin(), again[i].payload.end()),
                      bft::Bytes(chunks[i].payload.begin(), chunks[i].payload.end()))
                << chunks[i].id() << " chunk at " << chunks[i].offset;
        }
        EXPECT_EQ(twice.text.find("DEFPOINTS DATA ALIGNED"), std::string::npos);
    }
}
