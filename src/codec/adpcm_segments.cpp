// The guess-and-settle engine (see adpcm_segments.h), with the table coder's
// parts.
#include "codec/adpcm_segments.h"

#include "codec/encoder_steps.h"

namespace sorvel::codec {

using namespace detail;

namespace {

bool same(const coder_position& at, const adpcm_state& state) { return same_state(at, position_of(state)); }

int samples_of(const adpcm_segment& segment) {
    if (segment.count < 0) return 0;
    return segment.count < MAX_SEGMENT_SAMPLES ? segment.count : MAX_SEGMENT_SAMPLES;
}

int intervals_of(const adpcm_segment& segment) {
    return (samples_of(segment) + KEPT_STATE_INTERVAL - 1) / KEPT_STATE_INTERVAL;
}

struct step {
    const std::int16_t* in;
    std::uint8_t* out;
    int count;
};

// Interval k of the segment: KEPT_STATE_INTERVAL samples, the last perhaps fewer.
step interval_of(const adpcm_segment& segment, int k) {
    const int first = k * KEPT_STATE_INTERVAL;
    const int left = samples_of(segment) - first;
    return {segment.samples + first, segment.out + first / 2, left < KEPT_STATE_INTERVAL ? left : KEPT_STATE_INTERVAL};
}

// Codes interval k of the segment from `at` as one stream.
coder_position code_interval(const adpcm_segment& segment, int k, coder_position at) {
    const step interval = interval_of(segment, k);
    return code_alone(interval.in, interval.out, interval.count, at);
}

// One segment being coded: its warm-up first, where its start is guessed,
// then its intervals, each a step of at most KEPT_STATE_INTERVAL samples.
struct lane {
    adpcm_segment& segment;
    coder_position position;
    int warm_up_left = 0;  // a whole number of intervals once the lane is set up
    int interval = 0;      // the next interval to code
    std::uint8_t warm_up_codes[KEPT_STATE_INTERVAL / 2]{};
};

// Once the warm-up is coded, where it ended is the segment's start.
void take_guess_once_warm(lane& one) {
    if (one.warm_up_left > 0) return;
    one.segment.start = state_of(one.position);
    one.segment.warm_up_count = 0;
}

// Sets a lane up at the segment's start, or at its warm-up's, coding alone
// the part of the warm-up short of a whole interval.
lane start_lane(adpcm_segment& segment) {
    lane one{segment, position_of(segment.start)};
    if (segment.warm_up_count <= 0) return one;
    one.position = position_of(adpcm_state{0, INITIAL_STEP_INDEX});
    const int odd_part = segment.warm_up_count % KEPT_STATE_INTERVAL;
    one.position = encode_block<false>(segment.warm_up, one.warm_up_codes, odd_part, one.position);
    one.warm_up_left = segment.warm_up_count - odd_part;
    take_guess_once_warm(one);
    return one;
}

step next_step(lane& one) {
    const adpcm_segment& segment = one.segment;
    if (one.warm_up_left > 0)
        return {segment.warm_up + segment.warm_up_count - one.warm_up_left, one.warm_up_codes, KEPT_STATE_INTERVAL};
    return interval_of(segment, one.interval);
}

// Records where the step just coded has left the lane.
void finish_step(lane& one) {
    adpcm_segment& segment = one.segment;
    if (one.warm_up_left > 0) {
        one.warm_up_left -= KEPT_STATE_INTERVAL;
        take_guess_once_warm(one);
        return;
    }
    segment.kept[one.interval++] = state_of(one.position);
}

bool full_step_left(lane& one) { return one.warm_up_left > 0 || next_step(one).count == KEPT_STATE_INTERVAL; }

void code_rest_alone(lane& one) {
    while (one.warm_up_left > 0 || one.interval < intervals_of(one.segment)) {
        const step next = next_step(one);
        one.position = code_alone(next.in, next.out, next.count, one.position);
        finish_step(one);
    }
}

}  // namespace

void adpcm_guess_start(adpcm_segment& segment, const std::int16_t* before_end, int before_count) {
    const int count = before_count < WARM_UP_SAMPLES ? (before_count > 0 ? before_count : 0) : WARM_UP_SAMPLES;
    segment.start = adpcm_state{0, INITIAL_STEP_INDEX};
    segment.warm_up = before_end - count;
    segment.warm_up_count = count;
}

void adpcm_code_segments(adpcm_segment& first, adpcm_segment* second) {
    lane a = start_lane(first);
    if (second != nullptr) {
        lane b = start_lane(*second);
        if (ADPCM_TWO_STREAMS && in_safe_range(a.position.predictor) && in_safe_range(b.position.predictor)) {
            while (full_step_left(a) && full_step_left(b)) {
                const step x = next_step(a);
                const step y = next_step(b);
                encode_two_streams(x.in, x.out, a.position, y.in, y.out, b.position, KEPT_STATE_INTERVAL / 2);
                finish_step(a);
                finish_step(b);
            }
        }
        code_rest_alone(b);
    }
    code_rest_alone(a);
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

}  // namespace sorvel::codec
