#include "lz4/lz41_drain.hpp"

#include "lz4/lz41_container.hpp"

namespace bf {

void write_lz41_plain(void* encoder, std::span<const std::uint8_t> plain) {
    add_lz41_plain(*static_cast<Lz41Encoder*>(encoder), plain);
}

}  // namespace bf
