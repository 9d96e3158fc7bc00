// Writes the archive of bench/mod_run: about <MiB> MiB of members, textures of 4 MiB each followed by a model that
// passes (cycled from the folder <aligned>), and, spread evenly among them, <changed> models that would align
// (cycled from the folder <unaligned>).
//   make_mod_archive <out.vp> <aligned> <unaligned> <MiB> <changed>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "builders/vp_builder.hpp"

namespace {

namespace fs = std::filesystem;
using bft::Bytes;

std::vector<Bytes> models_of(const fs::path& folder) {
    std::vector<Bytes> models;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        models.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (models.empty()) throw std::runtime_error("no models in " + folder.string());
    return models;
}

// Bytes of no pattern, as a compressed texture's are.
Bytes texture(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

struct Writer {
    std::ofstream out;
    bft::Vp vp;
    std::uint32_t at = 16;

    void member(const std::string& name, const Bytes& bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        vp.entry(at, static_cast<std::uint32_t>(bytes.size()), name, 1700000000);
        at += static_cast<std::uint32_t>(bytes.size());
    }
};

void write_archive(const fs::path& path, const std::vector<Bytes>& aligned, const std::vector<Bytes>& unaligned,
                   std::uint64_t mib, std::uint64_t changed) {
    Writer w{std::ofstream(path, std::ios::binary), {}, 16};
    w.out.write(std::string(16, '\0').data(), 16);
    const Bytes tex = texture(std::size_t{4} << 20, 7);
    std::uint64_t textures = mib / 5;  // a texture and a model of about a megabyte
    std::uint64_t every = changed == 0 ? textures + 1 : textures / changed + 1;
    w.vp.directory("data");
    for (std::uint64_t i = 0; i < textures; ++i) {
        w.member("tex" + std::to_string(i) + ".dds", tex);
        w.member("ok" + std::to_string(i) + ".pof", aligned[i % aligned.size()]);
        if (i % every == every / 2)
            w.member("new" + std::to_string(i) + ".pof", unaligned[(i / every) % unaligned.size()]);
    }
    w.vp.directory("..");
    w.vp.declare_index(w.at, static_cast<std::uint32_t>(w.vp.entries.size()));
    Bytes index = w.vp.index_image(), header = w.vp.header_image();
    w.out.write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
    w.out.seekp(0);
    w.out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    if (!w.out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_mod_archive <out.vp> <aligned> <unaligned> <MiB> <changed>\n");
        return 2;
    }
    try {
        write_archive(argv[1], models_of(argv[2]), models_of(argv[3]), std::strtoull(argv[4], nullptr, 10),
                      std::strtoull(argv[5], nullptr, 10));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_mod_archive: %s\n", e.what());
        return 1;
    }
    return 0;
}
