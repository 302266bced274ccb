// The table coder: one chain of samples, each coded from the parameters that
// the previous code selected (see encoder_steps.h). Long calls go through the
// two-stream variant.
//
// The straightforward statement of the algorithm, one test and one addition
// at a time, is the reference coder in tests/fixtures/adpcm_reference.cpp; the
// tests hold this coder to it byte for byte.
#include "codec/adpcm.h"
#include "codec/adpcm_streams.h"
#include "codec/encoder_steps.h"

using namespace adpcm_detail;

void adpcm_encode_planned(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state,
                          const two_stream_plan& plan, two_stream_counts* counts) {
    const auto index = static_cast<std::size_t>(clamp_index(static_cast<std::int16_t>(state->step_index)));
    coder_position at{static_cast<std::int16_t>(state->predictor), &own_params[index]};

    if (in_safe_range(at.predictor)) {
        int done = 0;
        if constexpr (ADPCM_TWO_STREAMS)
            if (count >= plan.min_count) done = encode_segments(samples, out, count, at, plan, counts);
        at = encode_block<false>(samples + done, out + done / 2, count - done, at);
    } else {
        at = encode_block<true>(samples, out, count, at);
    }

    state->predictor = at.predictor;
    state->step_index = at.params->step_index;
}

void adpcm_encode(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state) {
    adpcm_encode_planned(samples, out, count, state, TWO_STREAM_PLAN, nullptr);
}
