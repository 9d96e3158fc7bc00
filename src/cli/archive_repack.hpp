// The repack of an archive with aligned models, shared by its two halves: the workers, which align and copy the
// members of a batch (archive_repack_batches), and the committer, which takes their runs into the new archive in
// index order, streams the members too large for a worker, and settles the writes (archive_repack).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/archive_members.hpp"
#include "cli/model_records.hpp"
#include "cli/summary.hpp"
#include "model/model_road.hpp"
#include "platform/kernel_copy.hpp"
#include "run/pool.hpp"
#include "run/text_sink.hpp"
#include "vp/vp_format.hpp"

namespace bf {

struct Options;

inline constexpr std::uint64_t worker_limit = worker_member_limit;  // larger members are streamed by the committer

struct HeldLines {
    TextSink lines;
    std::uint64_t after;  // the data end before its batch
    Tally tally;          // its models, counted once its lines go out
};

struct RepackedBatch;

struct Repack {
    Repack(const VpArchive& archive, std::string_view name, TextSink& text, std::uint32_t stamp)
        : in(archive),
          out(name),
          sink(text),
          reader{archive, {}},
          member_stamp(stamp),
          numbers(archive.facts.model_numbers),
          total(archive.facts.models) {}

    const VpArchive& in;
    std::string_view out;  // the new archive's name, for messages
    TextSink& sink;
    VpWriter writer{};
    MemberReader reader;
    std::uint32_t member_stamp;              // the time of every aligned model
    std::span<const std::uint32_t> numbers;  // each model entry's number in its "FILE n/m" line, 0 for other entries
    std::uint32_t total = 0;                 // m
    GrowingBuffer piece{};                   // the committer's piece of a member being copied or streamed
    ModelBuffers buffers{};                  // the committer's, for models too large for a worker
    Tally tally{};
    bool write_failed = false;
    bool other_failed = false;  // a member other than a model could not be carried over
    // Whether workers leave runs of members carried over to the kernel to copy: where it offers that, until it
    // could not copy one (the archives lie on two file systems, say), after which workers read them again.
    std::atomic<bool> kernel_copies{kernel_copies_offered()};
    std::uint64_t batch_end = vp_header_size;  // the data end after the batch committed last
    Pool<ModelBuffers>* pool = nullptr;        // the workers' model buffers
    ProgressLine* progress = nullptr;          // counts the models committed, when the run shows its progress
    // A repack in place of the archive (the mod forms): the model entries to align, by their place in the index.
    // Every other entry, models among them, is carried over byte for byte, directory entries with their offsets;
    // models print no lines, and a failed write is a "CANT WRITE FILE" of the archive.
    const std::vector<bool>* chosen = nullptr;
    // A run whose output is for a program: each model's record goes where its lines would go, in the words of the
    // form (`words`), under the member's path inside the archive. A model the repack carries over unchanged in
    // place of the archive has the record its check gave it (`kept`, by its place in the index).
    bool records = false;
    Words words = Words::align;
    std::vector<std::string> paths{};
    const std::vector<std::string>* kept = nullptr;
    // The lines of batches whose data are written while the next ones are taken: each goes out once the data
    // before its batch are known to be written, so that a failed write is reported right after the lines of the
    // batch it struck, whatever the timing.
    std::deque<HeldLines> held{};
    // Committed batches, written, for the next ones to take their memory: no fresh pages for each. They are
    // handed back as they are, since the writer's thread, which hands most of them back, has no time to spare.
    std::mutex spare_lock{};
    std::vector<std::unique_ptr<RepackedBatch>> spares{};
};

// Where bytes of a batch lie: in its arena (aligned models, small members, and members read on their own) or in
// its piece of the input.
struct Placed {
    bool in_arena = false;
    std::size_t at = 0, size = 0;
};

// Consecutive entries of a batch that a worker finished whole, or one entry left to the committer (`by_worker`
// false): a member too large for a worker, or one that does not lie inside the file. A worker's run holds the
// entries' lines, their bytes in the new archive and their index records, so that the committer takes it at once.
struct RepackedRun {
    bool by_worker = false;
    std::size_t begin = 0, end = 0;  // its entries in the index
    TextSink lines;
    std::vector<Placed> data;  // the entries' bytes, back to back
    VpRun vp;                  // its records; `parts` is filled when it is committed
    // Not 0 for entries carried over as they are whose bytes lie back to back in the input from here: copied by
    // the system, never read, with no `data`.
    std::uint64_t from_input = 0;
    Tally tally;  // its models
    bool other_failed = false;
};

// A batch's members as read and as made: nothing is copied out of the piece that need not be.
struct RepackedBatch {
    GrowingBuffer piece;  // what `bytes` lies in, when members are written from there
    BatchBytes bytes;
    ByteWriter arena;
    std::vector<RepackedRun> runs;  // covering the batch's entries in order
};

inline std::span<const std::uint8_t> bytes_of(const RepackedBatch& batch, const Placed& p) {
    if (p.in_arena) return std::span<const std::uint8_t>(batch.arena.bytes).subspan(p.at, p.size);
    return batch.bytes.bytes.subspan(p.at, p.size);
}

// Writes the record of model entry `i` (as the alignment made it, as its problem left it, or as its check had it).
void record_aligned(const Repack& r, TextSink& lines, std::size_t i, const AlignRun& run);
void record_problem(const Repack& r, TextSink& lines, std::size_t i, MemberRead read);
void record_kept(const Repack& r, TextSink& lines, std::size_t i);

// Whether the entry is a model the repack aligns.
inline bool aligned_here(const Repack& r, std::size_t i) { return r.numbers[i] != 0 && (!r.chosen || (*r.chosen)[i]); }

// The batches whose members the kernel is to copy: batches of members all carried over as they are, lying back to
// back with those of the batches around them over 8 MiB or more. A copy waits for every write before it, which
// pays only over such a stretch; a batch of them among batches of models is read and written as those are.
std::vector<bool> kernel_batches(const Repack& r, const std::vector<EntryBatch>& batches);

// Aligns and copies the members of a batch on a worker, holding one set of the pool's model buffers throughout.
// A batch `by_kernel` becomes one run the kernel copies, while the kernel copies runs at all.
RepackedBatch repack_in_worker(Repack& r, EntryBatch batch, bool by_kernel);

// Repacks every entry of the archive into `r.writer`, started already, with `options.threads` workers.
void repack_entries(Repack& r, const Options& options);

}  // namespace bf
