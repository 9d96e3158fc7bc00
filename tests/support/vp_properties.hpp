// What the archive drivers guarantee for every input, a sound archive or not. The fuzz target and the regression
// tests check these; every check returns an empty string when the property holds, otherwise what broke.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "builders/pof_builder.hpp"

namespace bft {

// The name the input archive goes by in the drivers' messages.
inline constexpr const char* vp_input_name = "in.vp";

// One driver run over an archive: its status, what it printed, and for the repack the new archive with the
// wall-clock seconds the run lay between.
struct VpRun {
    int status = 0;
    std::string text;
    Bytes out;
    bool written = false;  // the new archive exists after the run
    std::uint32_t started = 0, ended = 0;
};

// The repack judged against its input. An input that is no archive, is shorter than its header or whose index
// does not lie inside the file is refused: status 1, one line, nothing written. Otherwise the new archive holds
// the input's entries in order, but for members (model or not) that run past the end of the file, which are left
// out: every member inside the file, data from 16 in index order without gaps, directory entries at offset 0,
// the index right behind the data and the file ending with it. Models come out as the alignment pass makes them
// with a time inside the run, or, when the pass refuses them, byte for byte with their own time; every other
// entry keeps its bytes, size and time. With no entry left it is the 16-byte header alone. Nothing but the new
// archive is left in its folder. Status 1 exactly when a
// member was left out or a model refused; a "FILE k/n | NAME: " line for every model entry, in order.
std::string repack_fault(std::span<const std::uint8_t> input, const VpRun& run);

// The listing judged against its archive: the header line and one line per entry that lies inside the file, with
// the damage line of every member past the end and of an index that does not fit; status 1 exactly on damage.
std::string listing_fault(std::span<const std::uint8_t> input, const VpRun& run);

// The scan judged against its archive: for every model entry its FILE line, then its inspection report and
// named verdict, or the damage line of a member past the end; status 1 exactly when a model is damaged.
std::string scan_fault(std::span<const std::uint8_t> input, const VpRun& run);

// Runs the repack, the listing and the scan over `archive` held in a temporary file, as the command line hands
// them their streams (the new archive unbuffered), reads the new archive back and judges all three.
std::string check_vp_archive(std::span<const std::uint8_t> archive);

}  // namespace bft
