// Real models: after alignment their submodel chunks report nothing unaligned, and a second run changes
// nothing but the PINF note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspection/view_submodel.hpp"
#include "pof/chunk_stream.hpp"
#include "pof/le.hpp"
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

}  // namespace

TEST(SubmodelCorpus, AlignedModelsReportNoUnalignedSubmodelsAndStayAsTheyAre) {
    auto models = corpus_models();
    if (models.empty()) GTEST_SKIP() << "no corpus of real models at " << BRICKFITTER_CORPUS;
    for (const auto& path : models) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        auto once = bft::align(bft::read_file(path));
        ASSERT_FALSE(once.damage) << bf::describe_damage(*once.damage);
        std::int32_t version = bf::load_i32(once.bytes.data() + 4);

        auto chunks = chunks_of(once.bytes);
        for (const auto& chunk : chunks) {
            ASSERT_TRUE(chunk.fits);
            if (!is_submodel(chunk)) continue;
            bf::TextSink sink;
            bf::Report report{sink, name};
            EXPECT_EQ(bf::view_bsp_data(report, chunk, version), 0) << "chunk at " << chunk.offset;
            EXPECT_FALSE(report.damaged) << sink.text;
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
