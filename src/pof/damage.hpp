// What a pass reports when a model breaks its own framing.
//
// The passes never print errors: they return a Damage and the driver turns it into one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bf {

// What the damage lies in: a chunk, the file as a whole (which a chunk may well be named too: "FILE"), the file
// is no POF model at all, or the LZ41 container it is stored in does not hold together.
enum class DamageScope { chunk, file, not_a_model, container };

struct Damage {
    std::string chunk;     // chunk ID as text, or "FILE" for the file as a whole
    std::uint64_t offset;  // offset in the model image where the damage was found
    std::string what;      // what is wrong, in a few words
    DamageScope scope = DamageScope::chunk;
};

// Where a read inside one chunk's payload stopped: a payload offset and what is wrong there, in a few words.
// chunk_stream.hpp turns it into a Damage at its image offset.
struct PayloadFault {
    std::size_t at;
    std::string what;
};

// "<chunk> chunk at offset <offset>: <what>", "FILE at offset <offset>: <what>" for the whole file,
// "not a POF model: <what>", or "LZ41 container: <what>"
std::string describe_damage(const Damage& damage);

// The one line a driver prints for a damaged model: "DAMAGED FILE <name>: <description>\n".
std::string damage_line(std::string_view file_name, const Damage& damage);

}  // namespace bf
