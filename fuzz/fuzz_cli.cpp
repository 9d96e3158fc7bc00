// The command line over a temporary folder: the input is a mode byte and up to three model files (see
// support/cli_properties.hpp); every run prints what the passes print, writes exactly the aligned outputs,
// changes no other file and leaves no temporary file behind.
// Seeds: cli
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/cli_properties.hpp"

namespace {

// The folder of this process's runs, removed when the process ends.
struct RunFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bf-fuzz-cli-" + std::to_string(static_cast<long>(getpid())));
    RunFolder() { std::filesystem::create_directories(path); }
    ~RunFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static RunFolder folder;
    std::string fault = bft::check_command_line({data, size}, folder.path);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_cli: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
