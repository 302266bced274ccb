// The table coder: one chain of samples, each coded from the parameters that
// the previous code selected (see encoder_steps.h). Long calls go through the
// two-stream variant.
//
// The straightforward statement of the algorithm, one test and one addition
// at a time, is the reference coder in tests/fixtures/adpcm_reference.cpp; the
// tests hold this coder to it byte for byte.
#include "codec/adpcm.h"
#include "codec/adpcm_streams.h"

namespace sorvel::codec {

void adpcm_encode(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state) {
    adpcm_encode_planned(samples, out, count, state, TWO_STREAM_PLAN, nullptr);
}

}  // namespace sorvel::codec
