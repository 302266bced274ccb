// The two-stream variant of the table coder: long calls are cut into
// segments whose two parts are coded side by side (see adpcm_streams.h).
#include "codec/adpcm_streams.h"
#include "codec/encoder_steps.h"

namespace adpcm_detail {

namespace {

enum class segment_outcome { guess_exact, met_after_repair, never_met };

// The shortest segment worth two streams: the warm-up and one interval each.
constexpr int MIN_SEGMENT = WARM_UP_SAMPLES + 2 * KEPT_STATE_INTERVAL;

// Codes an even number of samples, at least MIN_SEGMENT, as two streams (see
// adpcm_streams.h) and moves `at` to the end.
segment_outcome encode_segment(const std::int16_t* samples, std::uint8_t* out, int count, coder_position& at,
                               int kept_states) {
    int intervals = (count - WARM_UP_SAMPLES) / (2 * KEPT_STATE_INTERVAL);
    if (intervals > kept_states) intervals = kept_states;
    const int second_count = intervals * KEPT_STATE_INTERVAL;
    const int first_count = count - second_count;  // warm-up, the second's length and an even rest
    const std::int16_t* second_in = samples + first_count;
    std::uint8_t* second_out = out + first_count / 2;

    coder_position first = at;
    coder_position second{0, &own_params[INITIAL_STEP_INDEX]};
    std::uint8_t warm_up_codes[WARM_UP_SAMPLES / 2];
    encode_two_streams(samples, out, first, second_in - WARM_UP_SAMPLES, warm_up_codes, second,
                       WARM_UP_SAMPLES / 2);
    const coder_position guess = second;

    coder_position kept[MAX_KEPT_STATES];
    for (int k = 0; k < intervals; ++k) {
        const int done = WARM_UP_SAMPLES + k * KEPT_STATE_INTERVAL;
        encode_two_streams(samples + done, out + done / 2, first, second_in + k * KEPT_STATE_INTERVAL,
                           second_out + k * KEPT_STATE_INTERVAL / 2, second, KEPT_STATE_INTERVAL / 2);
        kept[k] = second;
    }
    const int first_done = WARM_UP_SAMPLES + second_count;
    first = encode_block<false>(samples + first_done, out + first_done / 2, first_count - first_done, first);

    if (same_state(first, guess)) {
        at = second;
        return segment_outcome::guess_exact;
    }
    coder_position repair = first;
    for (int k = 0; k < intervals; ++k) {
        repair = encode_block<false>(second_in + k * KEPT_STATE_INTERVAL, second_out + k * KEPT_STATE_INTERVAL / 2,
                                     KEPT_STATE_INTERVAL, repair);
        if (same_state(repair, kept[k])) {
            at = second;
            return segment_outcome::met_after_repair;
        }
    }
    at = repair;
    return segment_outcome::never_met;
}

void count_outcome(segment_outcome outcome, two_stream_counts* counts) {
    if (counts == nullptr) return;
    switch (outcome) {
        case segment_outcome::guess_exact: ++counts->guess_exact; break;
        case segment_outcome::met_after_repair: ++counts->met_after_repair; break;
        case segment_outcome::never_met: ++counts->never_met; break;
    }
}

}  // namespace

// Each segment is twice as long as the one before, up to what the kept states
// cover; the first whose states never meet ends the two-stream part.
int encode_segments(const std::int16_t* samples, std::uint8_t* out, int count, coder_position& at,
                    const two_stream_plan& plan, two_stream_counts* counts) {
    const int kept_states = plan.kept_states < 1               ? 1
                            : plan.kept_states > MAX_KEPT_STATES ? MAX_KEPT_STATES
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
        const segment_outcome outcome = encode_segment(samples + done, out + done / 2, length, at, kept_states);
        count_outcome(outcome, counts);
        done += length;
        if (outcome == segment_outcome::never_met) return done;
        wanted = length * 2;
    }
}

}  // namespace adpcm_detail
