// The LZ4 block codec and the LZ41 container over arbitrary bytes: encoding in either mode (fast, high-compression)
// then decoding gives the input back, and the same block wherever the input lies; the decoder accepts exactly the
// blocks that keep the format's rules and never steps outside its buffers; the container reads alike whole or a
// step at a time, and one that decodes is written again into one that decodes to the same plain bytes.
// Seeds: lz4
#include <cstdio>
#include <cstdlib>

#include "support/lz4_properties.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    for (auto check : {bft::lz4_round_trip_fault, bft::lz4_decoder_fault, bft::lz41_fault}) {
        std::string fault = check(input);
        if (!fault.empty()) {
            std::fprintf(stderr, "fuzz_lz4: %s\n", fault.c_str());
            std::abort();
        }
    }
    return 0;
}
