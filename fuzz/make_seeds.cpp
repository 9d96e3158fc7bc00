// Writes the seed inputs of the fuzzers, one folder per seed family: make_seeds <folder>.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "support/lz4_properties.hpp"
#include "support/run_tool.hpp"
#include "support/seed_models.hpp"

// Builds every seed family in memory first, then writes each seed to its own file under a
// subfolder named after the family. Folders that already exist are accepted and nothing in them is
// deleted, so seeds from earlier runs can remain. The exit code is 2 for a wrong argument count
// and 1 when a folder cannot be created; families written before that stay on disk.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_seeds <folder>\n", stderr);
        return 2;
    }
    const std::pair<const char*, std::vector<bft::SeedModel>> families[] = {{"pof", bft::seed_models()},
                                                                            {"vp", bft::seed_archives()},
                                                                            {"cli", bft::seed_command_inputs()},
                                                                            {"lz4", bft::seed_lz4_inputs()}};
    for (const auto& [family, seeds] : families) {
        std::filesystem::path folder = std::filesystem::path(argv[1]) / family;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "make_seeds: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
            return 1;
        }
        for (const auto& seed : seeds) bft::write_file(folder / seed.name, seed.image);
    }
    return 0;
}
