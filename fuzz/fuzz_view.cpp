// The inspection pass over arbitrary bytes: the report lists every chunk it reaches, flags framing damage, and
// never reads outside the image or past a chunk's payload.
// Seeds: pof
#include <cstdio>
#include <cstdlib>

#include "support/pass_properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string fault = bft::check_view_pof({data, size});
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_view: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
