/*
 * Runs the alignment and inspection passes over images held in memory and gathers printed text,
 * output bytes and damage in plain structs. align and view make a fresh sink and go through
 * align_image and view_image; align_stored and view_stored sit above them and first decode an LZ41
 * container when the bytes carry its signature. The framing helpers put a cursor over an image so
 * that one report routine can run on one chunk.
 */
#include "support/pass_runner.hpp"

#include "lz4/lz41_container.hpp"
#include "pof/le.hpp"
#include "support/lz4_builder.hpp"

#include "alignment/version.hpp"
#include "model/align_pof.hpp"
#include "model/view_pof.hpp"

namespace bft {

namespace {

std::span<const std::uint8_t> read_payload_at(const PayloadAt& p, std::uint64_t offset, std::size_t size) {
    // The start is checked first, so the subtractions cannot wrap. With 12 payload bytes at offset
    // 100, a fetch of 8 at 104 passes, since 12 - 4 = 8 are left, while one of 8 at 105 gets an
    // empty span.
    if (offset < p.at || offset - p.at > p.payload.size() || size > p.payload.size() - (offset - p.at)) return {};
    return p.payload.subspan(static_cast<std::size_t>(offset - p.at), size);
}

}  // namespace

ImageChunk read_chunk(std::span<const std::uint8_t> image, std::size_t offset) {
    std::span<const std::uint8_t> whole = image;
    bf::ChunkCursor cursor = bf::chunk_cursor(bf::memory_source(whole), bf::alignment_tail);
    ImageChunk chunk{chunk_at(cursor, offset), {}};
    // A chunk that runs past the image keeps an empty payload; otherwise the payload starts behind
    // the 8-byte chunk header.
    if (chunk.fits) chunk.payload = image.subspan(offset + 8, chunk.size);
    return chunk;
}

std::int32_t run_report(bf::ReportRoutine routine, bf::Report& report, std::span<const std::uint8_t> image,
                        const bf::Chunk& chunk, std::int32_t version) {
    std::span<const std::uint8_t> whole = image;
    bf::ChunkCursor cursor = bf::chunk_cursor(bf::memory_source(whole), bf::alignment_tail);
    // The cursor is new and not moved to the chunk, so `chunk` must have been framed on this same
    // image.
    return routine(report, cursor, chunk, version);
}

bf::Chunk chunk_at(bf::ChunkCursor& cursor, std::uint64_t offset) {
    bf::Chunk chunk{};
    // Overwrites the cursor's position without restoring it, so a caller in the middle of a walk
    // needs a cursor of its own.
    cursor.next = offset;
    bf::next_chunk(cursor, chunk);
    return chunk;
}

bf::InputSource payload_source(PayloadAt& payload) {
    return bf::source_of<read_payload_at>(payload, payload.at + payload.payload.size());
}

AlignResult align_image(std::span<const std::uint8_t> image, bf::TextSink& sink) {
    AlignResult result;
    bf::StreamedResult streamed = align_image_streamed(image, sink, bf::drain_to<collect>(result.aligned_pof));
    result.damage = std::move(streamed.damage);
    result.left_unaligned = streamed.left_unaligned;
    // The drain fills aligned_pof while the pass runs, so a refusal may leave the first part of an
    // output behind.
    if (result.damage) result.aligned_pof.clear();
    return result;
}

bf::StreamedResult align_image_streamed(std::span<const std::uint8_t> image, bf::TextSink& sink,
                                        bf::OutputDrain drain) {
    bf::ByteWriter out;
    return bf::align_pof(bf::memory_source(image), sink, drain, out);
}

std::int32_t view_image(bf::Report& report, std::span<const std::uint8_t> image) {
    return bf::view_pof(report, bf::memory_source(image));
}

Aligned align(const Bytes& image, Screen screen) {
    bf::TextSink sink;
    sink.terminal = screen == Screen::terminal;
    AlignResult result = align_image(image, sink);
    return {std::move(result.aligned_pof), std::move(sink.text), std::move(result.damage), result.left_unaligned};
}

Viewed view(const Bytes& image, std::string_view file_name, Screen screen) {
    bf::TextSink sink;
    sink.terminal = screen == Screen::terminal;
    bf::Report report{sink, file_name};
    std::int32_t unaligned = view_image(report, image);
    return {std::move(sink.text), unaligned, report.damaged};
}

namespace {

bool is_container(const Bytes& stored) { return bf::has_lz41_signature(stored); }

std::string compressed_line(std::size_t stored, std::size_t plain) {
    return "LZ41 COMPRESSED: " + std::to_string(stored) + " BYTES, " + std::to_string(plain) + " BYTES PLAIN\n";
}

std::string container_damage(std::string_view name, const bf::Lz41Fault& fault) {
    return bf::damage_line(name, bf::Damage{"", 0, fault.what, bf::DamageScope::container});
}

}  // namespace

StoredAligned align_stored(const Bytes& stored, std::string_view name) {
    StoredAligned result;
    if (!is_container(stored)) {
        Aligned a = align(stored);
        result.text = std::move(a.text);
        result.refused = a.damage.has_value();
        result.left_unaligned = a.left_unaligned;
        if (result.refused) result.damage_line = bf::damage_line(name, *a.damage);
        result.bytes = std::move(a.bytes);
        return result;
    }
    bf::Lz41Decoded decoded = bf::decode_lz41(stored);
    // Refused until the plain model has been aligned: the two early returns below rely on this and
    // leave the bytes empty.
    result.refused = true;
    if (decoded.fault) {
        result.damage_line = container_damage(name, *decoded.fault);
        return result;
    }
    Aligned a = align(decoded.plain);
    result.text = compressed_line(stored.size(), decoded.plain.size()) + a.text;
    if (a.damage) {
        result.damage_line = bf::damage_line(name, *a.damage);
        return result;
    }
    result.refused = false;
    result.left_unaligned = a.left_unaligned;
    // The last four bytes of the stored container give the block size for encoding again.
    result.bytes = encode_container(a.bytes, bf::load_u32(stored.data() + stored.size() - 4));
    result.text.pop_back();  // the blank line that ends the model follows the container's size
    result.text += "LZ41 COMPRESSED AGAIN: " + std::to_string(result.bytes.size()) + " BYTES\n\n";
    return result;
}

namespace {

// The report of a plain model as the drivers print it: a model that does not pass is aligned as well, and the
// damage the alignment alone finds (a shield tree it converts, say) closes the report.
Viewed view_as_the_drivers_do(const Bytes& plain, std::string_view name) {
    Viewed v = view(plain, name);
    if (v.damaged) return v;
    std::span<const std::uint8_t> whole = plain;
    // The version is loaded from offset 4, so the size test must come first to keep the load
    // inside a short image.
    bool raised =
        plain.size() >= 8 && bf::judge_version_raise(bf::memory_source(whole), bf::load_i32(plain.data() + 4)).raise;
    if (v.unaligned == 0 && !raised) return v;
    Aligned a = align(plain);
    if (!a.damage) return v;
    v.text += bf::damage_line(name, *a.damage);
    // The alignment's damage counts as one more, so a raised model whose report had 0 unaligned
    // ends with 1.
    v.unaligned += 1;
    v.damaged = true;
    return v;
}

}  // namespace

Viewed view_stored(const Bytes& stored, std::string_view name) {
    if (!is_container(stored)) return view_as_the_drivers_do(stored, name);
    bf::Lz41Decoded decoded = bf::decode_lz41(stored);
    // A container that cannot be decoded yields just its damage line, with a count of 1 and
    // damaged set.
    if (decoded.fault) return {container_damage(name, *decoded.fault), 1, true};
    Viewed v = view_as_the_drivers_do(decoded.plain, name);
    v.text = compressed_line(stored.size(), decoded.plain.size()) + v.text;
    return v;
}

std::string pass_lines(std::int32_t version, std::size_t in, std::size_t out, const std::string& notices) {
    // The sizes are subtracted as signed numbers because an unsigned difference would wrap for a
    // smaller output: 100 to 104 bytes prints (+4), 104 to 100 prints (+-4).
    return "POF VERSION: " + std::to_string(version) + " | SIZE: " + std::to_string(in) + " | STARTING...\n" + notices +
           "FINISHED. NEW SIZE IS: " + std::to_string(out) + " (+" +
           std::to_string(static_cast<long long>(out) - static_cast<long long>(in)) + ")\n\n";
}

}  // namespace bft
