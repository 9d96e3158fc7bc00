// The archive drivers over arbitrary bytes: the repack's new archive always reads back with every member inside
// it, laid out from 16 without gaps and ending with its index, every other entry carried over byte for byte;
// the listing and the scan print exactly what the index and the model reports give.
// Seeds: vp
#include <cstdio>
#include <cstdlib>

#include "support/vp_properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string fault = bft::check_vp_archive({data, size});
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_vp: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
