// The two-stream variant of the table coder: long calls are cut into
// segments whose two parts are coded side by side by the guess-and-settle
// engine (see adpcm_streams.h).
#include "codec/adpcm_streams.h"

#include "codec/encoder_steps.h"

namespace sorvel::codec {

using namespace detail;

namespace {

// The shortest segment worth two streams: the warm-up and one interval each.
constexpr int MIN_SEGMENT = WARM_UP_SAMPLES + 2 * KEPT_STATE_INTERVAL;

// Codes an even number of samples, at least MIN_SEGMENT, from the true
// `state` as two streams and moves `state` to the end. The second part is a
// whole number of intervals; the first is the warm-up as long again, and an
// even rest coded after the two.
settle_outcome encode_segment(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state& state,
                              int kept_states) {
    int intervals = (count - WARM_UP_SAMPLES) / (2 * KEPT_STATE_INTERVAL);
    if (intervals > kept_states) intervals = kept_states;
    const int second_count = intervals * KEPT_STATE_INTERVAL;
    const int first_count = count - second_count;
    const int beside = WARM_UP_SAMPLES + second_count;

    adpcm_segment first;
    adpcm_segment second;
    first.samples = samples;
    first.out = out;
    first.count = beside;
    first.start = state;
    second.samples = samples + first_count;
    second.out = out + first_count / 2;
    second.count = second_count;
    adpcm_guess_start(second, second.samples, first_count);
    adpcm_code_segments(first, &second);

    adpcm_settle_segment(first, &state);
    state = state_of(code_alone(samples + beside, out + beside / 2, first_count - beside, position_of(state)));
    return adpcm_settle_segment(second, &state);
}

// Each segment is twice as long as the one before, up to what the kept states
// cover; the first whose states never meet ends the two-stream part. Returns
// how many samples that covered.
int encode_segments(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state& state,
                    const two_stream_plan& plan, settle_counts* counts) {
    const int kept_states = plan.kept_states < 1                             ? 1
                            : plan.kept_states > MAX_SECOND_PART_INTERVALS ? MAX_SECOND_PART_INTERVALS
                                                                           : plan.kept_states;
    const int longest = WARM_UP_SAMPLES + 2 * kept_states * KEPT_STATE_INTERVAL + 2 * KEPT_STATE_INTERVAL - 2;
    int done = 0;
    int wanted = plan.first_segment;
    for (;;) {
        const int left = count - done;
        int length = wanted < left ? wanted : left;
        if (length > longest) length = longest;
        length &= ~1;
        if (length < MIN_SEGMENT) return done;
        const settle_outcome outcome = encode_segment(samples + done, out + done / 2, length, state, kept_states);
        if (counts != nullptr) ++(*counts)[outcome];
        done += length;
        if (outcome == settle_outcome::never_met) return done;
        wanted = length * 2;
    }
}

}  // namespace

void adpcm_encode_planned(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state,
                          const two_stream_plan& plan, settle_counts* counts) {
    int done = 0;
    if constexpr (ADPCM_TWO_STREAMS)
        if (count >= plan.min_count && in_safe_range(static_cast<std::int16_t>(state->predictor)))
            done = encode_segments(samples, out, count, *state, plan, counts);
    *state = state_of(code_alone(samples + done, out + done / 2, count - done, position_of(*state)));
}

}  // namespace sorvel::codec
