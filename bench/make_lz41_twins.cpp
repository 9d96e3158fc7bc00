// The inputs of bench/lz4_run's twins, each plain and with its models stored in LZ41 containers of 1 MiB blocks,
// as the mod launcher stores them:
//   make_lz41_twins MODELS OUT MODEL-MIB MEMBERS
// writes OUT/model.pof and OUT/model-lz41.pof, a model of MODEL-MIB MiB grown from the model of MODELS with the
// most submodels, and OUT/archive.vp and OUT/archive-lz41.vp, an archive of MEMBERS members laid out as
// make_inputs lays its own out, the models of MODELS cycled as one member in ten.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "builders/model_generator.hpp"
#include "lz4/lz41_container.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t launcher_block_size = 1 << 20;

bfbench::Bytes compressed(const bfbench::Bytes& plain) {
    bfbench::Bytes file;
    if (bf::encode_lz41(plain, launcher_block_size, bf::drain_to<bft::collect>(file)).fault)
        throw std::runtime_error("a model does not fit a container");
    return file;
}

void write_file(const fs::path& path, const bfbench::Bytes& bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: make_lz41_twins MODELS OUT MODEL-MIB MEMBERS\n", stderr);
        return 2;
    }
    try {
        std::vector<bfbench::NamedModel> models = bfbench::read_models(argv[1]);
        if (models.empty()) throw std::runtime_error(std::string("no models in ") + argv[1]);
        const fs::path out = argv[2];
        fs::create_directories(out);
        const auto& base = *std::max_element(models.begin(), models.end(), [](const auto& a, const auto& b) {
            return bfbench::submodel_count(a.image) < bfbench::submodel_count(b.image);
        });
        const bfbench::Bytes model = bfbench::grow_model(base.image, std::strtoull(argv[3], nullptr, 10) << 20);
        write_file(out / "model.pof", model);
        write_file(out / "model-lz41.pof", compressed(model));
        const std::size_t members = std::strtoull(argv[4], nullptr, 10);
        bfbench::write_vp_archive(out / "archive.vp", members, models);
        for (auto& m : models) m.image = compressed(m.image);
        bfbench::write_vp_archive(out / "archive-lz41.vp", members, models);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_lz41_twins: %s\n", e.what());
        return 1;
    }
    return 0;
}
