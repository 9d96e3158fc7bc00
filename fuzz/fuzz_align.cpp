// The alignment pass over arbitrary bytes: a refused model yields nothing, an accepted one is well framed and
// aligns again without damage, and no routine reads past its chunk.
// Seeds: pof
#include <cstdio>
#include <cstdlib>

#include "support/pass_properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string fault = bft::check_align_pof({data, size});
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_align: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
