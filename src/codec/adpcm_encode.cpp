// The table coder: one chain of samples, each coded from the parameters that
// the previous code selected (see encoder_steps.h). Long calls go through the
// fastest variant of the guess-and-settle engine that this processor runs:
// AVX-512 or AVX2 lanes, or two streams (adpcm_streams.h).
//
// The straightforward statement of the algorithm, one test and one addition
// at a time, is the reference coder in tests/fixtures/adpcm_reference.cpp; the
// tests hold this coder to it byte for byte.
#include "codec/adpcm.h"
#include "codec/adpcm_streams.h"

namespace sorvel::codec {

void adpcm_encode(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state) {
    adpcm_encode_variant(samples, out, count, state, adpcm_best_variant());
}

}  // namespace sorvel::codec
