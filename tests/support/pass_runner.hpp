// Runs the two passes on a built image and captures what they print.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "builders/pof_builder.hpp"
#include "inspection/report.hpp"
#include "model/align_pof.hpp"
#include "pof/damage.hpp"

namespace bft {

// The production entries over an image in memory.
struct AlignResult {
    Bytes aligned_pof;                 // the output image; empty when damaged
    std::optional<bf::Damage> damage;  // set when the model was refused
    bool left_unaligned = false;       // written, but keeping what the check refuses
};
// The alignment pass with its whole output collected.
AlignResult align_image(std::span<const std::uint8_t> image, bf::TextSink& sink);
// The alignment pass handing its output to `drain` as it goes.
bf::StreamedResult align_image_streamed(std::span<const std::uint8_t> image, bf::TextSink& sink, bf::OutputDrain drain);
std::int32_t view_image(bf::Report& report, std::span<const std::uint8_t> image);

// A chunk of an image in memory with its payload, when the payload lies inside the image.
struct ImageChunk : bf::Chunk {
    std::span<const std::uint8_t> payload;
};
// Frames the chunk at `offset`, which must leave 8 bytes.
ImageChunk read_chunk(std::span<const std::uint8_t> image, std::size_t offset);

// Runs one report routine on a chunk of `image`, with a cursor over the image.
std::int32_t run_report(bf::ReportRoutine routine, bf::Report& report, std::span<const std::uint8_t> image,
                        const bf::Chunk& chunk, std::int32_t version);

// Frames the chunk whose header is at `offset` with `cursor`, as the chunk loops do, for a routine run alone.
bf::Chunk chunk_at(bf::ChunkCursor& cursor, std::uint64_t offset);

// One chunk's payload alone at its place in an image: a source of the image's size whose fetches outside the
// payload fail, so that a routine reading past its payload shows.
struct PayloadAt {
    std::span<const std::uint8_t> payload;
    std::uint64_t at;  // image offset of the payload
};
bf::InputSource payload_source(PayloadAt& payload);

// Where the passes' text goes: to a file, byte for byte, or to a terminal, which sees outside text escaped.
enum class Screen { file, terminal };

struct Aligned {
    Bytes bytes;                       // the output image (empty when refused)
    std::string text;                  // everything the pass printed
    std::optional<bf::Damage> damage;  // set when the model was refused
    bool left_unaligned = false;
};
Aligned align(const Bytes& image, Screen screen = Screen::file);

struct Viewed {
    std::string text;
    std::int32_t unaligned = 0;
    bool damaged = false;
};
Viewed view(const Bytes& image, std::string_view file_name = "model.pof", Screen screen = Screen::file);

// A model as stored, compressed or not, taken as the drivers take it: an LZ41 container is decoded (one damage
// line when it does not hold together), its plain model aligned or viewed, an aligned one encoded again with the
// container's block size. `damage_line` is what the drivers print for a model that is refused.
struct StoredAligned {
    Bytes bytes;
    std::string text;
    std::string damage_line;  // empty unless refused
    bool refused = false;
    bool left_unaligned = false;
};
StoredAligned align_stored(const Bytes& stored, std::string_view name);
Viewed view_stored(const Bytes& stored, std::string_view name = "model.pof");

// The alignment pass's opening and closing lines around `notices`, for an input of `in` and an output of `out`
// bytes.
std::string pass_lines(std::int32_t version, std::size_t in, std::size_t out, const std::string& notices = "");

}  // namespace bft
