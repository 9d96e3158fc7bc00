#include "model/view_pof.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "inspection/basic.hpp"
#include "model/chunk_registry.hpp"
#include "pof/le.hpp"
#include "run/batch.hpp"

namespace bf {

namespace {

// A fitting chunk's report after its line, and the blank line that ends it unless the source failed on the way.
std::int32_t view_chunk(Report& report, ChunkCursor& cursor, const Chunk& chunk) {
    std::int32_t unaligned = 0;
    if (ReportRoutine routine = chunk_kind(chunk.id(), report.version).report)
        unaligned += routine(report, cursor, chunk, report.version);
    if (!cursor.unreadable) sink_write(report.sink, "\n");
    return unaligned;
}

// ---- runs of submodel chunks on several threads ----
//
// A submodel chunk's report comes from its own bytes alone, so a run of them is read in groups that workers report
// on while the next groups are read, and each group's text is passed on in order. The model's reserve of BSP work
// is drawn on in chunk order: a chunk whose walks reach their own share is reported again by the model's thread,
// which holds the reserve, and so is every chunk of its group after it.

constexpr std::size_t group_least = std::size_t{256} << 10;  // bytes of a group, unless the run ends first
// A larger chunk is reported by the model's thread, so that the groups in flight hold a few megabytes at most.
constexpr std::uint32_t held_most = std::uint32_t{1} << 20;

bool held_in_group(const Chunk& chunk) {
    return chunk.fits && chunk.size <= held_most && (chunk.id() == "OBJ2" || chunk.id() == "SOBJ");
}

// Consecutive submodel chunks, their bytes (header and payload) back to back, and where each begins. A spare
// group keeps its memory for the next one.
struct ViewGroup {
    std::vector<std::uint8_t> bytes;
    std::vector<Chunk> chunks;
    std::vector<std::size_t> at;
};

// What a worker made of a group: the text and counts of its chunks up to `resume`, the first left to the model's
// thread.
struct ViewedGroup {
    TextSink lines;
    std::int32_t unaligned = 0;
    bool damaged = false;
    std::optional<Damage> damage;
    std::size_t resume = 0;
};

// A held chunk as the input, at the offsets it has in the image.
struct HeldInput {
    const std::uint8_t* bytes;
    std::uint64_t offset;  // the image offset of bytes[0]
};

std::span<const std::uint8_t> fetch_held(const HeldInput& h, std::uint64_t offset, std::size_t size) {
    return {h.bytes + (offset - h.offset), size};
}

// The line and report of held chunk `i`.
std::int32_t view_held(Report& report, const ViewGroup& group, std::size_t i) {
    const Chunk& chunk = group.chunks[i];
    HeldInput input{group.bytes.data() + group.at[i], chunk.offset};
    ChunkCursor cursor =
        chunk_cursor(source_of<fetch_held>(input, chunk.offset + chunk_header_size + chunk.size), inspection_tail);
    std::int32_t unaligned = print_chunk_line(report, chunk);
    return unaligned + view_chunk(report, cursor, chunk);
}

ViewedGroup view_group(const Report& model, const ViewGroup& group) {
    ViewedGroup done{worker_sink(model.sink), 0, false, {}, group.chunks.size()};
    for (std::size_t i = 0; i < group.chunks.size(); ++i) {
        std::size_t lines_before = done.lines.text.size();
        Report local{done.lines, model.file_name, model.version};
        local.has_reserve = false;
        std::int32_t unaligned = view_held(local, group, i);
        if (local.needs_reserve) {
            done.lines.text.resize(lines_before);
            done.resume = i;
            break;
        }
        done.unaligned += unaligned;
        done.damaged = done.damaged || local.damaged;
        if (!done.damage) done.damage = local.damage;
    }
    return done;
}

// The groups of a report's runs, with the memory of groups already taken kept for the next ones.
class SubmodelViews {
    void commit(ViewGroup& group, ViewedGroup& done) {
        pass_on(report_.sink, done.lines);
        unaligned_ += done.unaligned;
        report_.damaged = report_.damaged || done.damaged;
        if (!report_.damage) report_.damage = done.damage;
        for (std::size_t i = done.resume; i < group.chunks.size(); ++i) unaligned_ += view_held(report_, group, i);
        spares_.push_back(std::move(group));
    }
    auto take() {
        return [this](ViewGroup& group, ViewedGroup& done) {
            commit(group, done);
            return true;
        };
    }

public:
    explicit SubmodelViews(Report& report)
        : report_(report), stream_(report.workers, 2 * std::size_t{report.workers}, [this](ViewGroup& group) {
              return view_group(report_, group);
          }) {}

    // Reads the chunk into the group being filled, and hands the group in when it is full. False when the source
    // failed.
    bool hold(ChunkCursor& cursor, const Chunk& chunk) {
        auto bytes = fetch_bytes(cursor, chunk.offset, chunk_header_size + std::size_t{chunk.size});
        if (cursor.unreadable) return false;
        filling_.chunks.push_back(chunk);
        filling_.at.push_back(filling_.bytes.size());
        filling_.bytes.insert(filling_.bytes.end(), bytes.begin(), bytes.end());
        if (filling_.bytes.size() >= group_least) hand_in();
        return true;
    }

    // Passes on every group handed in, and the one being filled; their unaligned count.
    std::int32_t finish() {
        if (!filling_.chunks.empty()) hand_in();
        stream_.flush(take());
        return std::exchange(unaligned_, 0);
    }

private:
    void hand_in() {
        ViewGroup next;
        if (!spares_.empty()) {
            next = std::move(spares_.back());
            spares_.pop_back();
            next.bytes.clear();
            next.chunks.clear();
            next.at.clear();
        }
        std::swap(next, filling_);
        stream_.push(std::move(next), take());
    }

    Report& report_;
    OrderedStream<ViewGroup, ViewedGroup> stream_;
    ViewGroup filling_;
    std::vector<ViewGroup> spares_;
    std::int32_t unaligned_ = 0;
};

// The chunk lines and reports from the first chunk to the tail, which is passed over silently.
std::int32_t view_chunks(Report& report, ChunkCursor& cursor) {
    // Only a model with workers of its own has runs to hand them: a batch's model, one of thousands, makes none.
    std::optional<SubmodelViews> runs;
    if (report.workers > 1) runs.emplace(report);
    std::int32_t alignment = 0;
    for (;;) {
        Chunk chunk;
        Step step = next_chunk(cursor, chunk);
        if (step == Step::chunk && runs && held_in_group(chunk) && runs->hold(cursor, chunk)) continue;
        // Whatever the run holds goes out before anything after it.
        if (runs) alignment += runs->finish();
        if (step != Step::chunk) break;
        alignment += print_chunk_line(report, chunk);
        if (!chunk.fits) return alignment + report_damage(report, chunk_past_end_damage(chunk));
        if (cursor.unreadable) break;  // the run's read of the chunk failed
        alignment += view_chunk(report, cursor, chunk);
        if (cursor.unreadable) break;
    }
    report.unreadable = cursor.unreadable;
    return alignment;
}

}  // namespace

std::int32_t view_pof(Report& report, InputSource in) {
    if (in.size < file_header_size) return report_damage(report, short_file_damage(in.size));
    ChunkCursor cursor = chunk_cursor(in, inspection_tail);
    auto header = fetch_bytes(cursor, 0, file_header_size);
    if ((report.unreadable = cursor.unreadable)) return 0;
    if (auto damage = signature_damage(header)) return report_damage(report, *damage);
    print_file_header_line(report, header);
    report.version = load_i32(header.data() + 4);
    report.header_read = true;
    return view_chunks(report, cursor);
}

void print_verdict(TextSink& sink, std::int32_t unaligned) {
    sink_write(sink, unaligned != 0 ? "FILE is UNALIGNED\n" : "FILE is ALIGNED\n");
}

void print_named_verdict(TextSink& sink, std::string_view name, std::int32_t unaligned) {
    sink_pieces(sink, "FILE ", OutsideText{name},
                unaligned != 0 ? std::string_view(" is UNALIGNED\n") : std::string_view(" is ALIGNED\n"));
}

}  // namespace bf
