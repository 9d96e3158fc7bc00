// What the LZ4 block codec and the LZ41 container guarantee for every input. The fuzz target and the unit tests
// check these; every check returns an empty string when the property holds, otherwise what broke.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "builders/pof_builder.hpp"
#include "support/seed_models.hpp"

namespace bft {

// The plain bytes of a block as its sequences say, expanded a byte at a time; the block must keep the rules.
Bytes expand_lz4_sequences(const Bytes& block);

// Encoding `plain` in either mode gives a block within lz4_block_bound that keeps the format's rules, decodes to
// `plain`, and is the same wherever `plain` lies in memory.
std::string lz4_round_trip_fault(std::span<const std::uint8_t> plain);

// The decoder over any block: the input's first 3 bytes give the plain length (its low 20 bits), the rest is the
// block. The decoder accepts exactly the blocks that keep the format's rules and make that length, and gives
// what their sequences say; decoded inside a larger buffer, it leaves the bytes around the plain span alone.
std::string lz4_decoder_fault(std::span<const std::uint8_t> input);

// The container over any file: the whole-file decode agrees with reading trailer, table and blocks one step at a
// time, in its fault or its plain bytes; a container that decodes is encoded again with its block size into one
// that begins its first block at 4, keeps its trailer and decodes to the same plain bytes.
std::string lz41_fault(std::span<const std::uint8_t> input);

// Containers of the seed models, damaged containers and raw blocks behind their plain length.
std::vector<SeedModel> seed_lz4_inputs();

}  // namespace bft
