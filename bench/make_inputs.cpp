// Writes the inputs of bench/run into one folder: model.pof (the large model), models/ (a folder of small
// models), archive.vp (a VP archive of models and other members), and inputs.txt, which names the sizes that
// the peak memory is judged against, one "key value" pair a line.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/model_generator.hpp"

namespace {

constexpr double mib = 1024.0 * 1024.0;

std::size_t argument(int argc, char** argv, int i, std::size_t fallback) {
    return argc > i ? static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)) : fallback;
}

std::uintmax_t write_model(const std::filesystem::path& path, std::size_t size) {
    bfbench::Bytes model = bfbench::generate_model(bfbench::large_model_shape(size));
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    bool ok = f && std::fwrite(model.data(), 1, model.size(), f) == model.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path.string());
    return model.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fputs("usage: make_inputs <folder> [model-MiB (256) [folder-models (2000) [archive-members (10000)]]]\n",
                   stderr);
        return 2;
    }
    try {
        std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        std::uintmax_t model = write_model(folder / "model.pof", argument(argc, argv, 2, 256) * 1024 * 1024);
        std::size_t models = argument(argc, argv, 3, 2000);
        bfbench::Written in_folder = bfbench::write_model_folder(folder / "models", models);
        std::size_t members = argument(argc, argv, 4, 10000);
        bfbench::Written in_archive = bfbench::write_vp_archive(folder / "archive.vp", members);
        std::printf("model.pof   %7.1f MiB\n", static_cast<double>(model) / mib);
        std::printf("models/     %7.1f MiB in %zu models, the largest %.0f KiB\n",
                    static_cast<double>(in_folder.bytes) / mib, models,
                    static_cast<double>(in_folder.largest_model) / 1024.0);
        std::printf("archive.vp  %7.1f MiB in %zu members, the largest model %.0f KiB\n",
                    static_cast<double>(in_archive.bytes) / mib, members,
                    static_cast<double>(in_archive.largest_model) / 1024.0);
        std::FILE* info = std::fopen((folder / "inputs.txt").string().c_str(), "w");
        if (!info) throw std::runtime_error("cannot write inputs.txt");
        std::fprintf(info,
                     "model_bytes %ju\nfolder_bytes %ju\nfolder_largest_model %ju\narchive_bytes %ju\n"
                     "archive_largest_model %ju\n",
                     model, in_folder.bytes, in_folder.largest_model, in_archive.bytes, in_archive.largest_model);
        std::fclose(info);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_inputs: %s\n", e.what());
        return 1;
    }
    return 0;
}
