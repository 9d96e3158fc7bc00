// Small models the end-to-end tests share, one of each verdict.
#pragma once

#include "builders/pof_builder.hpp"

namespace bft {

inline Bytes aligned_model() { return Model(2200).chunk("HDR2", Payload().zeros(8)).image(); }
inline Bytes unaligned_model() { return Model(2200).chunk("HDR2", Payload().zeros(5)).image(); }
// Aligned, but a 2117 model, whose version the alignment raises.
inline Bytes raised_model() { return Model(2117).chunk("HDR2", Payload().zeros(8)).image(); }
// A chunk that declares more bytes than the file holds.
inline Bytes damaged_model() { return Model(2200).chunk_declared("TXTR", 99, Payload().zeros(4)).image(); }

// Unaligned models of different shapes, and one the alignment pass refuses.
inline Bytes ship() {
    return Model(2117).chunk("HDR2", Payload().zeros(5)).chunk("PINF", Payload().text("hand made")).image();
}
inline Bytes fighter() {
    return Model(2118).chunk("TXTR", Payload().i32(1).str("abcde")).chunk("ACEN", Payload().zeros(3)).image();
}
inline Bytes wreck() { return Model(2118).chunk_declared("TXTR", 99, Payload().zeros(4)).image(); }

inline Bytes filled(std::size_t n, std::uint8_t value) { return Payload().fill(n, value).bytes; }

}  // namespace bft
