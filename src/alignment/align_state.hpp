// The state every chunk routine of the alignment pass shares, and the routine contract.
//
// A routine is handed one chunk whose declared payload lies wholly inside the image. It appends its output
// chunk (or chunks) to `out`, header included, with each size field holding the payload bytes actually
// written; it prints only its alignment notices. The chunk loop then resumes the input at the declared end of
// the chunk, whatever the routine's walk of the records says, so trailing bytes never get read as a header.
// A routine that finds the chunk damaged returns a Damage and the whole model is refused.
#pragma once

#include <cstdint>
#include <optional>

#include "alignment/version_raise.hpp"
#include "platform/text_sink.hpp"
#include "pof/byte_writer.hpp"
#include "pof/chunk_stream.hpp"
#include "pof/damage.hpp"

namespace bf {

struct AlignState {
    ByteWriter out;        // the output image; out.size() is the bytes produced so far
    std::int32_t version;  // the input version, before it is raised
    TextSink& sink;        // notices go here
    VersionRaise raise{};  // whether the version is raised, and with it the shield tree replaced
};

using ChunkRoutine = std::optional<Damage> (*)(AlignState& state, const Chunk& chunk);

// A Damage for `chunk` found at `offset` (an offset in the image).
inline Damage chunk_damage(const Chunk& chunk, std::uint64_t offset, std::string what) {
    return Damage{std::string(chunk.id()), offset, std::move(what)};
}

}  // namespace bf
