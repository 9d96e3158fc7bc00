// Writes the inputs of bench/run into one folder:
//   model.pof      the large model;
//   models/        a folder of models;
//   archive.vp     an archive of models among textures, tables and effects;
//   small-low.vp, small-high.vp   archives of small members (200 to 500 bytes, every fourth a small model);
//   inputs.txt     the sizes the run reports and judges peak memory against, one "key value" pair a line.
// With a corpus of real models (its pof/ folder), the large model grows from the real model with the most
// submodels and the folder and archive cycle the real models; without one, generated models stand in.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "builders/model_generator.hpp"

#ifndef BENCH_DEFAULT_CORPUS
#define BENCH_DEFAULT_CORPUS "../shared/corpus"
#endif

namespace {

namespace fs = std::filesystem;
constexpr double mib = 1024.0 * 1024.0;

void write_file(const fs::path& path, const bfbench::Bytes& bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) throw std::runtime_error("cannot write " + path.string());
}

// The corpus's models: its pof/ folder, or the folder itself; none when it is absent.
std::vector<bfbench::NamedModel> corpus_models(const fs::path& corpus) {
    fs::path folder = fs::is_directory(corpus / "pof") ? corpus / "pof" : corpus;
    if (!fs::is_directory(folder)) return {};
    return bfbench::read_models(folder);
}

// The model with the most submodel chunks, the larger on a tie: many submodels and small BSP blocks, like a ship.
const bfbench::NamedModel& base_model(const std::vector<bfbench::NamedModel>& models) {
    return *std::max_element(models.begin(), models.end(), [](const auto& a, const auto& b) {
        std::size_t sa = bfbench::submodel_count(a.image), sb = bfbench::submodel_count(b.image);
        return sa != sb ? sa < sb : a.image.size() < b.image.size();
    });
}

struct Info {
    std::FILE* file;

    void put(std::string_view key, std::uintmax_t value) const {
        std::fprintf(file, "%.*s %ju\n", static_cast<int>(key.size()), key.data(), value);
    }
    void put(std::string_view key, std::string_view value) const {
        std::fprintf(file, "%.*s %.*s\n", static_cast<int>(key.size()), key.data(), static_cast<int>(value.size()),
                     value.data());
    }
    void written(std::string_view prefix, std::size_t count, const bfbench::Written& w) const {
        std::string p(prefix);
        put(p + "_count", count);
        put(p + "_bytes", w.bytes);
        put(p + "_largest_model", w.largest_model);
        put(p + "_largest_chunk", w.largest_chunk);
    }
};

void say(const char* what, std::size_t count, const char* of, const bfbench::Written& w) {
    std::fprintf(stderr, "%-14s %8.1f MiB, %zu %s; the largest model %.1f KiB, the largest held chunk %.1f KiB\n", what,
                 static_cast<double>(w.bytes) / mib, count, of, static_cast<double>(w.largest_model) / 1024.0,
                 static_cast<double>(w.largest_chunk) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string corpus = std::getenv("BENCH_CORPUS") ? std::getenv("BENCH_CORPUS") : BENCH_DEFAULT_CORPUS;
    if (args.size() >= 2 && args[0] == "--corpus") {
        corpus = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args.size() > 6) {
        std::fputs(
            "usage: make_inputs [--corpus <folder>] <folder> [model-MiB (256) [folder-models (2000)\n"
            "                   [archive-members (10000) [small-members (10000) [small-members (100000)]]]]]\n"
            "The corpus also comes from BENCH_CORPUS; by default " BENCH_DEFAULT_CORPUS ".\n",
            stderr);
        return 2;
    }
    auto number = [&args](std::size_t i, std::size_t fallback) {
        return args.size() > i ? static_cast<std::size_t>(std::strtoull(args[i].c_str(), nullptr, 10)) : fallback;
    };
    try {
        fs::path folder = args[0];
        std::size_t model_size = number(1, 256) * 1024 * 1024, models = number(2, 2000), members = number(3, 10000);
        std::size_t small_low = number(4, 10000), small_high = number(5, 100000);
        fs::create_directories(folder);
        std::FILE* info_file = std::fopen((folder / "inputs.txt").string().c_str(), "w");
        if (!info_file) throw std::runtime_error("cannot write inputs.txt");
        Info info{info_file};

        std::vector<bfbench::NamedModel> real = corpus_models(corpus);
        bfbench::Bytes model;
        bfbench::Written in_folder, in_archive;
        if (!real.empty()) {
            const bfbench::NamedModel& base = base_model(real);
            std::fprintf(stderr, "corpus %s: %zu models; the large model grows from %s (%zu submodels)\n",
                         corpus.c_str(), real.size(), base.name.c_str(), bfbench::submodel_count(base.image));
            info.put("source", "real");
            info.put("base_model", base.name);
            model = bfbench::grow_model(base.image, model_size);
            write_file(folder / "model.pof", model);
            in_folder = bfbench::write_model_folder(folder / "models", models, real);
            in_archive = bfbench::write_vp_archive(folder / "archive.vp", members, real);
        } else {
            std::fprintf(stderr, "no corpus of models at %s: generated models stand in for real ones\n",
                         corpus.c_str());
            info.put("source", "synthetic");
            model = bfbench::generate_model(bfbench::large_model_shape(model_size));
            write_file(folder / "model.pof", model);
            in_folder = bfbench::write_model_folder(folder / "models", models);
            in_archive = bfbench::write_vp_archive(folder / "archive.vp", members);
        }
        bfbench::Written in_model;
        in_model.bytes = in_model.largest_model = model.size();
        in_model.largest_chunk = bfbench::largest_held_chunk(model);
        std::size_t submodels = bfbench::submodel_count(model);
        model = {};
        bfbench::Written low = bfbench::write_small_member_archive(folder / "small-low.vp", small_low);
        bfbench::Written high = bfbench::write_small_member_archive(folder / "small-high.vp", small_high);

        info.written("model", submodels, in_model);
        info.written("folder", models, in_folder);
        info.written("archive", members, in_archive);
        info.written("small_low", small_low, low);
        info.written("small_high", small_high, high);
        std::fclose(info_file);
        say("model.pof", submodels, "submodels", in_model);
        say("models/", models, "models", in_folder);
        say("archive.vp", members, "members", in_archive);
        say("small-low.vp", small_low, "members", low);
        say("small-high.vp", small_high, "members", high);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_inputs: %s\n", e.what());
        return 1;
    }
    return 0;
}
