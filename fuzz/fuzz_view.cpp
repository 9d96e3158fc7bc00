// The inspection pass over arbitrary bytes: the report lists every chunk it reaches, flags framing damage, and
// prints for each chunk exactly what its routine prints from that chunk's payload alone, which lies in a buffer of
// exactly its size, so no routine reads or reports outside its chunk.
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
