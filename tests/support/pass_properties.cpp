#include "support/pass_properties.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "inspection/report.hpp"
#include "model/align_pof.hpp"
#include "model/chunk_registry.hpp"
#include "model/view_pof.hpp"
#include "pof/le.hpp"
#include "support/pass_runner.hpp"

namespace bft {

namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::string_view report_name = "fuzz.pof";  // the file name the inspection runs give the image

// A chunk header as an independent walk of the framing sees it.
struct FramedChunk {
    std::string id;  // the 4 ID bytes as stored
    std::uint32_t size;
    std::size_t offset;
    bool fits;  // the declared payload lies inside the image
};

struct Framing {
    std::vector<FramedChunk> chunks;  // the last one may not fit; the walk stops there
    std::size_t tail = 0;             // bytes left behind the last chunk, too few for a header
    bool past_end() const { return !chunks.empty() && !chunks.back().fits; }
};

// Walks the chunks from offset 8 while a chunk header fits. The alignment takes every such header as a chunk;
// the inspection (`inspection`) passes over a last header of size 0 that ends the image.
Framing walk_framing(Span image, bool inspection) {
    Framing framing;
    std::size_t offset = 8;
    while (offset < image.size() && image.size() - offset >= 8) {
        std::uint32_t size = bf::load_u32(image.data() + offset + 4);
        if (inspection && size == 0 && image.size() - offset == 8) break;
        bool fits = size <= image.size() - offset - 8;
        auto at = image.begin() + static_cast<std::ptrdiff_t>(offset);
        framing.chunks.push_back({std::string(at, at + 4), size, offset, fits});
        if (!fits) return framing;
        offset += 8 + std::size_t{size};
    }
    framing.tail = offset < image.size() ? image.size() - offset : 0;
    return framing;
}

// Whether the image begins as every POF model does; the passes refuse any other.
bool has_signature(Span image) { return image.size() >= 4 && std::memcmp(image.data(), "PSPO", 4) == 0; }

// The ID as the passes print it: up to its first zero byte.
std::string printed(const std::string& id) { return id.substr(0, id.find('\0')); }

// The file header line of the report, whole, and the start of a chunk line, up to its alignment mark.
std::string header_line(Span image) {
    std::string signature(image.begin(), image.begin() + 4);
    return "|" + printed(signature) + " | " + std::to_string(bf::load_i32(image.data() + 4)) + "|->0\n";
}

std::string chunk_line_start(const FramedChunk& chunk) {
    return "|" + printed(chunk.id) + " | " + std::to_string(static_cast<std::int32_t>(chunk.size)) + "|->" +
           std::to_string(chunk.offset) + " ";
}

std::string where(const FramedChunk& chunk) {
    return "chunk '" + printed(chunk.id) + "' at offset " + std::to_string(chunk.offset);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An owned copy of exactly `bytes.size()` bytes, so that any read past its end is a heap overflow.
struct ExactCopy {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size;

    explicit ExactCopy(Span bytes) : data(std::make_unique<std::uint8_t[]>(bytes.size())), size(bytes.size()) {
        if (size) std::memcpy(data.get(), bytes.data(), size);
    }
    Span span() const { return {data.get(), size}; }
};

// The file header of `image` followed by one of its chunks, in a buffer of exactly that size.
ExactCopy isolated_chunk(Span image, const FramedChunk& chunk) {
    std::vector<std::uint8_t> model(image.begin(), image.begin() + 8);
    Span whole = image.subspan(chunk.offset, 8 + std::size_t{chunk.size});
    model.insert(model.end(), whole.begin(), whole.end());
    return ExactCopy(model);
}

Aligned run_align(Span image) {
    bf::TextSink sink;
    AlignResult result = align_image(image, sink);
    return {std::move(result.aligned_pof), std::move(sink.text), std::move(result.damage), result.left_unaligned};
}

// What one report routine prints and counts for one chunk whose payload sits alone in a buffer of exactly its
// size, so that a read on either side of the payload is a heap overflow.
struct Section {
    std::string text;
    std::int32_t unaligned = 0;
    bool damaged = false;
    std::optional<bf::Damage> damage;  // the first damage the routine found
};

// `bsp_work_reserve` carries the model's reserve of walk work from one chunk to the next, as the pass does.
Section run_report_routine(const FramedChunk& framed, Span payload, std::int32_t version, std::string_view file_name,
                           std::uint64_t& bsp_work_reserve) {
    Section section;
    bf::ReportRoutine routine = bf::chunk_kind(printed(framed.id), version).report;
    if (!routine) return section;
    ExactCopy alone(payload);
    bf::Chunk chunk{};
    std::memcpy(chunk.type_char, framed.id.data(), 4);
    chunk.size = framed.size;
    chunk.offset = framed.offset;
    chunk.fits = true;
    PayloadAt at{alone.span(), framed.offset + 8};
    bf::ChunkCursor cursor = bf::chunk_cursor(payload_source(at), bf::inspection_tail);
    bf::TextSink sink;
    bf::Report report{sink, file_name};
    report.bsp_reserve.left = bsp_work_reserve;
    section.unaligned = routine(report, cursor, chunk, version);
    if (cursor.unreadable) section.text = "the routine read outside its payload\n";
    bsp_work_reserve = report.bsp_reserve.left;
    section.text += std::move(sink.text);
    section.damaged = report.damaged;
    section.damage = std::move(report.damage);
    return section;
}

Viewed run_view(Span image) {
    bf::TextSink sink;
    bf::Report report{sink, report_name};
    std::int32_t unaligned = view_image(report, image);
    return {std::move(sink.text), unaligned, report.damaged};
}

std::string refusal_fault(Span input, const Aligned& result) {
    if (!result.bytes.empty())
        return "a refused model still produced " + std::to_string(result.bytes.size()) + " output bytes";
    if (contains(result.text, "FINISHED.")) return "a refused model printed the closing line";
    if (result.damage->offset > input.size())
        return "the damage offset " + std::to_string(result.damage->offset) + " lies outside the image";
    return "";
}

// The version rule, judged on its own. 2117 is raised to 2200. A 2118 model is raised too when it was numbered
// by an earlier release: its GPNT and MPNT chunks read exactly as 24-byte points, and it holds an SLC2 chunk or
// no SLDC chunk.
struct Raise {
    bool raise = false;
    bool old_numbering = false;
    bool own_slc2 = false;  // the input carries an SLC2 tree, which replaces the SLDC chunk
};

bool reads_as_24_byte_points(Span payload) {
    if (payload.size() < 4) return false;
    std::int64_t banks = bf::load_i32(payload.data());
    std::uint64_t at = 4;
    for (std::int64_t bank = 0; bank < banks; ++bank) {
        if (payload.size() - at < 4) return false;
        std::int64_t points = bf::load_i32(payload.data() + at);
        at += 4;
        if (points < 0 || static_cast<std::uint64_t>(points) * 24 > payload.size() - at) return false;
        at += static_cast<std::uint64_t>(points) * 24;
    }
    return banks >= 0 && payload.size() - at <= 3;
}

Raise expected_raise(Span input, const Framing& in) {
    std::int32_t version = bf::load_i32(input.data() + 4);
    Raise r;
    bool points_24 = true, sldc_seen = false;
    for (const auto& c : in.chunks) {
        if (!c.fits) break;
        Span payload = input.subspan(c.offset + 8, c.size);
        if (c.id == "SLC2") r.own_slc2 = true;
        if (c.id == "SLDC") sldc_seen = true;
        if ((c.id == "GPNT" || c.id == "MPNT") && !reads_as_24_byte_points(payload)) points_24 = false;
    }
    r.old_numbering = version == 2118 && points_24 && (r.own_slc2 || !sldc_seen);
    r.raise = version == 2117 || r.old_numbering;
    return r;
}

std::string header_fault(Span input, Span output, const Raise& raise) {
    if (output.size() < 8) return "the output is " + std::to_string(output.size()) + " bytes, shorter than a header";
    if (!std::equal(input.begin(), input.begin() + 4, output.begin())) return "the signature was changed";
    std::int32_t version = bf::load_i32(input.data() + 4);
    std::int32_t expected = raise.raise ? 2200 : version;
    if (bf::load_i32(output.data() + 4) != expected)
        return "version " + std::to_string(version) + " came out as " + std::to_string(bf::load_i32(output.data() + 4));
    return "";
}

// A raised model carries one shield tree, SLC2: no SLDC chunk is written.
std::string shield_fault(const Framing& out, const Raise& raise) {
    if (!raise.raise) return "";
    for (const auto& c : out.chunks)
        if (c.id == "SLDC") return "the raised model still holds an SLDC chunk at " + where(c);
    return "";
}

std::string tail_fault(Span input, Span output, const Framing& in, const Framing& out, const std::string& text) {
    if (out.tail != in.tail)
        return "the output ends with " + std::to_string(out.tail) + " unframed bytes, the input with " +
               std::to_string(in.tail);
    if (out.tail == 0) return contains(text, " TRAILING BYTE") ? "a trailing-bytes line without a tail" : "";
    if (!std::equal(input.end() - static_cast<std::ptrdiff_t>(in.tail), input.end(),
                    output.end() - static_cast<std::ptrdiff_t>(out.tail)))
        return "the trailing bytes were changed";
    std::string unit = in.tail == 1 ? " TRAILING BYTE " : " TRAILING BYTES ";
    if (!contains(text, std::to_string(in.tail) + unit + "AFTER THE LAST CHUNK COPIED UNCHANGED.\n"))
        return "the carried-over tail was not announced";
    return "";
}

// Output SLC2 chunks may keep an unaligned size when they are copies of input SLC2 chunks (matched in order)
// or a converted SLDC tree in a raised model without an SLC2 tree of its own.
std::string chunk_size_fault(Span input, Span output, const Framing& in, const Framing& out, const Raise& raise) {
    std::vector<Span> input_slc2;
    for (const auto& c : in.chunks)
        if (c.id == "SLC2") input_slc2.push_back(input.subspan(c.offset, 8 + std::size_t{c.size}));
    std::size_t next_slc2 = 0;
    bool converting = raise.raise && !raise.own_slc2;
    for (std::size_t i = 0; i < out.chunks.size(); ++i) {
        const FramedChunk& c = out.chunks[i];
        if (bf::is_aligned(c.size)) continue;
        if (c.id == "SLC2") {
            Span bytes = output.subspan(c.offset, 8 + std::size_t{c.size});
            auto match =
                std::find_if(input_slc2.begin() + static_cast<std::ptrdiff_t>(next_slc2), input_slc2.end(),
                             [&](Span s) { return std::equal(s.begin(), s.end(), bytes.begin(), bytes.end()); });
            if (match != input_slc2.end()) {
                next_slc2 = static_cast<std::size_t>(match - input_slc2.begin()) + 1;
                continue;
            }
            if (converting) continue;
        }
        return "output " + where(c) + " has the unaligned size " + std::to_string(c.size);
    }
    return "";
}

std::string closing_fault(Span input, Span output, const std::string& text, const Raise& raise) {
    auto growth = static_cast<long long>(output.size()) - static_cast<long long>(input.size());
    std::string closing =
        "FINISHED. NEW SIZE IS: " + std::to_string(output.size()) + " (+" + std::to_string(growth) + ")\n\n";
    if (raise.old_numbering) closing = "VERSION 2118 RAISED TO 2200.\n" + closing;
    if (text.rfind("POF VERSION: ", 0) != 0) return "the pass did not open with its POF VERSION line";
    if (!ends_with(text, closing))
        return "the pass did not close with \"" + closing.substr(0, closing.size() - 2) + "\"";
    return "";
}

std::string with_context(const std::string& context, const std::string& fault) {
    return fault.empty() ? fault : context + ": " + fault;
}

}  // namespace

std::string alignment_fault(Span input, const Aligned& result) {
    if (result.damage) return refusal_fault(input, result);
    if (input.size() < 8) return "an image of " + std::to_string(input.size()) + " bytes was accepted";
    if (!has_signature(input)) return "an image that does not begin with PSPO was accepted";
    Framing in = walk_framing(input, false);
    if (in.past_end()) return "input " + where(in.chunks.back()) + " runs past the end, yet the model was accepted";
    Span output = result.bytes;
    Raise raise = expected_raise(input, in);
    if (auto fault = header_fault(input, output, raise); !fault.empty()) return fault;
    Framing out = walk_framing(output, false);
    if (out.past_end())
        return "output " + where(out.chunks.back()) + " declares " + std::to_string(out.chunks.back().size) +
               " bytes, past the end of the output";
    if (auto fault = tail_fault(input, output, in, out, result.text); !fault.empty()) return fault;
    if (auto fault = chunk_size_fault(input, output, in, out, raise); !fault.empty()) return fault;
    if (auto fault = shield_fault(out, raise); !fault.empty()) return fault;
    return closing_fault(input, output, result.text, raise);
}

std::string report_fault(Span image, const Viewed& result) {
    if (result.damaged && result.unaligned == 0) return "a damaged report has the verdict ALIGNED";
    if (image.size() < 8) return result.damaged ? "" : "an image shorter than its header was not reported damaged";
    if (!has_signature(image))
        return result.damaged && result.text == "DAMAGED FILE " + std::string(report_name) +
                                                    ": not a POF model: it does not begin with PSPO\n"
                   ? ""
                   : "an image that does not begin with PSPO was not reported as no model, alone";
    std::string header = header_line(image);
    if (result.text.rfind(header, 0) != 0) return "the report does not open with its file header line";
    Framing framing = walk_framing(image, true);
    std::size_t at = header.size();
    std::int64_t unaligned_lines = 0;
    for (const auto& c : framing.chunks) {
        std::string line = chunk_line_start(c);
        at = result.text.find(line, at);
        if (at == std::string::npos) return "the report has no chunk line for " + where(c);
        at += line.size();
        unaligned_lines += bf::is_aligned(c.size) ? 0 : 1;
    }
    if (framing.past_end() && !result.damaged)
        return where(framing.chunks.back()) + " runs past the end, yet the report is not damaged";
    if (result.unaligned < unaligned_lines)
        return "the unaligned count " + std::to_string(result.unaligned) + " is below the " +
               std::to_string(unaligned_lines) + " unaligned chunk sizes";
    return "";
}

std::string report_section_fault(Span image, const Viewed& result, std::string_view file_name) {
    if (!has_signature(image)) return "";  // report_fault judges the refusal
    std::int32_t version = bf::load_i32(image.data() + 4);
    std::size_t at = header_line(image).size();
    std::int64_t unaligned = 0;
    bool damaged = false, past_end = false;
    Framing framing = walk_framing(image, true);
    bf::TextSink unused;
    std::uint64_t bsp_work_reserve = bf::Report{unused, file_name}.bsp_reserve.left;
    for (const auto& c : framing.chunks) {
        std::string line = chunk_line_start(c);
        if (result.text.compare(at, line.size(), line) != 0)
            return "the report does not go on with the chunk line of " + where(c);
        at = result.text.find('\n', at + line.size());
        if (at == std::string::npos) return "the chunk line of " + where(c) + " has no line end";
        ++at;
        unaligned += bf::is_aligned(c.size) ? 0 : 1;
        if (!c.fits) {
            past_end = true;
            break;
        }
        Section section =
            run_report_routine(c, image.subspan(c.offset + 8, c.size), version, file_name, bsp_work_reserve);
        section.text += "\n";
        if (result.text.compare(at, section.text.size(), section.text) != 0)
            return "the report of " + where(c) + " differs from what its routine prints over the chunk alone";
        at += section.text.size();
        unaligned += section.unaligned;
        damaged = damaged || section.damaged;
    }
    if (past_end) {  // the chunk line is followed by its damage line alone
        const FramedChunk& c = framing.chunks.back();
        std::string damage = "DAMAGED FILE " + std::string(file_name) + ": " + printed(c.id) + " chunk at offset " +
                             std::to_string(c.offset);
        if (result.text.compare(at, damage.size(), damage) != 0)
            return "the chunk line of " + where(c) + " is not followed by its damage line";
        at = result.text.find('\n', at + damage.size());
        if (at == std::string::npos) return "the damage line of " + where(c) + " has no line end";
        ++at;
        unaligned += 1;
        damaged = true;
    }
    if (at != result.text.size()) return "the report goes on after its last chunk";
    if (result.unaligned != unaligned)
        return "the unaligned count " + std::to_string(result.unaligned) + " is not the " + std::to_string(unaligned) +
               " of the chunk lines and the routines";
    if (result.damaged != damaged) return "the report's damage flag disagrees with its chunks";
    return "";
}

namespace {

// Where a BSP tree breaks, as an image offset and what is wrong there in the alignment's words (capitals).
using TreeBreak = std::pair<std::uint64_t, std::string>;

std::string in_capitals(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// Whether a submodel report's damage lies in a SORTNORM tree: its blocks, its child lists, or the bound on the
// walks that follow them.
bool is_tree_damage(const std::string& what) {
    return contains(what, "SORTNORM") || contains(what, "child list") || contains(what, "walks of the BSP");
}

// The trees the report finds broken, chunk by chunk, with the model's reserve of walk work carried along.
std::vector<TreeBreak> report_tree_breaks(Span image) {
    std::vector<TreeBreak> breaks;
    std::int32_t version = bf::load_i32(image.data() + 4);
    bf::TextSink unused;
    std::uint64_t reserve = bf::Report{unused, report_name}.bsp_reserve.left;
    for (const auto& c : walk_framing(image, true).chunks) {
        if (!c.fits) break;
        if (printed(c.id) != "OBJ2" && printed(c.id) != "SOBJ") continue;
        Section s = run_report_routine(c, image.subspan(c.offset + 8, c.size), version, report_name, reserve);
        if (s.damage && is_tree_damage(s.damage->what))
            breaks.emplace_back(s.damage->offset, in_capitals(s.damage->what));
    }
    return breaks;
}

// The trees the alignment's warnings name broken, in the order it met them.
std::vector<TreeBreak> alignment_tree_breaks(const std::string& text) {
    static const std::string mark = " BSP DATA COPIED UNCHANGED: THE SORTNORM TREE BREAKS AT OFFSET ";
    std::vector<TreeBreak> breaks;
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        at += mark.size();
        std::size_t colon = text.find(": ", at), end = text.find(".\n", at);
        if (colon == std::string::npos || end == std::string::npos) break;
        breaks.emplace_back(std::stoull(text.substr(at, colon - at)), text.substr(colon + 2, end - colon - 2));
    }
    return breaks;
}

std::string describe(const std::vector<TreeBreak>& breaks) {
    std::string text;
    for (const auto& [at, what] : breaks) text += " [" + std::to_string(at) + ": " + what + "]";
    return breaks.empty() ? " none" : text;
}

// One verdict for an accepted model: the alignment calls a tree broken exactly where the report finds it
// damaged, and its output passes the check exactly when the pass did not count it left unaligned, which it
// never does without a warning.
std::string verdict_fault(Span input, const Aligned& aligned) {
    auto reported = report_tree_breaks(input), warned = alignment_tree_breaks(aligned.text);
    if (reported != warned)
        return "the report finds the trees broken at" + describe(reported) + ", the alignment at" + describe(warned);
    Span output = aligned.bytes;
    Viewed viewed = run_view(output);
    bool passes =
        !viewed.damaged && viewed.unaligned == 0 && !expected_raise(output, walk_framing(output, false)).raise;
    if (passes && aligned.left_unaligned) return "the output passes the check, yet the pass left it unaligned";
    if (!passes && !aligned.left_unaligned)
        return "the output does not pass the check, yet the pass counted it aligned";
    if (aligned.left_unaligned && !contains(aligned.text, " STAYS UNALIGNED: ") &&
        !contains(aligned.text, " COPIED UNCHANGED"))
        return "the pass left the model unaligned without a warning";
    return "";
}

}  // namespace

std::string check_align_pof(Span image) {
    Aligned first = run_align(image);
    if (auto fault = alignment_fault(image, first); !fault.empty()) return with_context("aligning the input", fault);
    if (!first.damage) {
        if (auto fault = verdict_fault(image, first); !fault.empty()) return with_context("judging the output", fault);
        ExactCopy output(first.bytes);
        if (run_view(output.span()).damaged && !run_view(image).damaged)
            return "the output inspects as damaged, its input did not";
        Aligned second = run_align(output.span());
        if (second.damage) return "aligning the output again refused it: " + bf::describe_damage(*second.damage);
        if (auto fault = alignment_fault(output.span(), second); !fault.empty())
            return with_context("aligning the output again", fault);
    }
    if (image.size() < 8) return "";
    for (const auto& c : walk_framing(image, false).chunks) {
        if (!c.fits) break;
        ExactCopy alone = isolated_chunk(image, c);
        if (auto fault = alignment_fault(alone.span(), run_align(alone.span())); !fault.empty())
            return with_context("aligning " + where(c) + " alone", fault);
    }
    return "";
}

std::string check_view_pof(Span image) {
    Viewed whole = run_view(image);
    if (auto fault = report_fault(image, whole); !fault.empty()) return with_context("inspecting", fault);
    if (image.size() < 8) return "";
    return with_context("inspecting chunk by chunk", report_section_fault(image, whole, report_name));
}

}  // namespace bft
