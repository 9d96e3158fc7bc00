// What a pass reports when a model breaks its own framing.
//
// The passes never print errors: they return a Damage and the driver turns it into one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bf {

struct Damage {
    std::string chunk;        // chunk ID as text, or "FILE" for the file header
    std::uint64_t offset;     // offset in the model image where the damage was found
    std::string what;         // what is wrong, in a few words
    bool whole_file = false;  // the file as a whole is damaged, not a chunk (which may well be named "FILE")
};

// Where a read inside one chunk's payload stopped: a payload offset and what is wrong there, in a few words.
// chunk_stream.hpp turns it into a Damage at its image offset.
struct PayloadFault {
    std::size_t at;
    std::string what;
};

// "<chunk> chunk at offset <offset>: <what>", or "FILE at offset <offset>: <what>" for the whole file
std::string describe_damage(const Damage& damage);

// The one line a driver prints for a damaged model: "DAMAGED FILE <name>: <description>\n".
std::string damage_line(std::string_view file_name, const Damage& damage);

}  // namespace bf
