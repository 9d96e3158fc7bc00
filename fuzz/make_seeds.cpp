// Writes the seed inputs of the fuzzers, one folder per seed family: make_seeds <folder>.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "support/run_tool.hpp"
#include "support/seed_models.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_seeds <folder>\n", stderr);
        return 2;
    }
    std::filesystem::path pof = std::filesystem::path(argv[1]) / "pof";
    std::error_code ec;
    std::filesystem::create_directories(pof, ec);
    if (ec) {
        std::fprintf(stderr, "make_seeds: cannot create %s: %s\n", pof.c_str(), ec.message().c_str());
        return 1;
    }
    for (const auto& seed : bft::seed_models()) bft::write_file(pof / seed.name, seed.image);
    return 0;
}
