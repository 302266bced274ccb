// Segments of one stream coded apart and settled in order (see
// adpcm_segments.h), with the table coder's parts.
#include "codec/adpcm_segments.h"

#include "codec/adpcm_streams.h"
#include "codec/encoder_steps.h"

using namespace adpcm_detail;

namespace {

coder_position position_of(const adpcm_state& state) {
    const auto index = static_cast<std::size_t>(clamp_index(static_cast<std::int16_t>(state.step_index)));
    return {static_cast<std::int16_t>(state.predictor), &own_params[index]};
}

adpcm_state state_of(const coder_position& at) { return {at.predictor, at.params->step_index}; }

bool same(const coder_position& at, const adpcm_state& state) {
    return same_state(at, position_of(state));
}

int samples_of(const adpcm_segment& segment) {
    if (segment.count < 0) return 0;
    return segment.count < MAX_SEGMENT_SAMPLES ? segment.count : MAX_SEGMENT_SAMPLES;
}

int intervals_of(const adpcm_segment& segment) {
    return (samples_of(segment) + SEGMENT_INTERVAL - 1) / SEGMENT_INTERVAL;
}

// Codes interval k of the segment from `at` as one stream.
coder_position code_interval(const adpcm_segment& segment, int k, coder_position at) {
    const int first = k * SEGMENT_INTERVAL;
    const int left = samples_of(segment) - first;
    const int count = left < SEGMENT_INTERVAL ? left : SEGMENT_INTERVAL;
    const std::int16_t* in = segment.samples + first;
    std::uint8_t* out = segment.out + first / 2;
    if (in_safe_range(at.predictor)) return encode_block<false>(in, out, count, at);
    return encode_block<true>(in, out, count, at);
}

// Codes the segment's intervals from `from` on, starting at `at`.
void code_rest(adpcm_segment& segment, int from, coder_position at) {
    const int intervals = intervals_of(segment);
    for (int k = from; k < intervals; ++k) {
        at = code_interval(segment, k, at);
        segment.kept[k] = state_of(at);
    }
}

}  // namespace

void adpcm_guess_start(adpcm_segment& segment, const std::int16_t* before_end, int before_count) {
    const int count = before_count < SEGMENT_WARM_UP ? (before_count > 0 ? before_count : 0) : SEGMENT_WARM_UP;
    std::uint8_t codes[SEGMENT_WARM_UP / 2];
    const coder_position start{0, &own_params[INITIAL_STEP_INDEX]};
    segment.start = state_of(encode_block<false>(before_end - count, codes, count, start));
}

void adpcm_code_segments(adpcm_segment& first, adpcm_segment* second) {
    coder_position a = position_of(first.start);
    int done = 0;  // intervals coded two streams at a time
    if (second != nullptr) {
        coder_position b = position_of(second->start);
        if (ADPCM_TWO_STREAMS && in_safe_range(a.predictor) && in_safe_range(b.predictor)) {
            const int shorter = samples_of(first) < samples_of(*second) ? samples_of(first) : samples_of(*second);
            for (; done < shorter / SEGMENT_INTERVAL; ++done) {
                const int at = done * SEGMENT_INTERVAL;
                encode_two_streams(first.samples + at, first.out + at / 2, a, second->samples + at,
                                   second->out + at / 2, b, SEGMENT_INTERVAL / 2);
                first.kept[done] = state_of(a);
                second->kept[done] = state_of(b);
            }
        }
        code_rest(*second, done, b);
    }
    code_rest(first, done, a);
}

settle_outcome adpcm_settle_segment(adpcm_segment& segment, adpcm_state* state) {
    const int intervals = intervals_of(segment);
    coder_position at = position_of(*state);
    if (intervals == 0) {
        *state = state_of(at);
        return settle_outcome::start_was_true;
    }
    if (same(at, segment.start)) {
        *state = segment.kept[intervals - 1];
        return settle_outcome::start_was_true;
    }
    for (int k = 0; k < intervals; ++k) {
        at = code_interval(segment, k, at);
        if (same(at, segment.kept[k])) {
            *state = segment.kept[intervals - 1];
            return settle_outcome::met_after_repair;
        }
    }
    *state = state_of(at);
    return settle_outcome::never_met;
}
