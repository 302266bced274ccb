// The guess-and-settle engine (see adpcm_segments.h), with the table coder's
// parts.
#include "codec/adpcm_segments.h"

#include "codec/adpcm_lanes.h"
#include "codec/encoder_steps.h"

namespace sorvel::codec {

using namespace detail;

namespace {

bool same(const coder_position& at, const adpcm_state& state) { return same_state(at, position_of(state)); }

adpcm_segment::kept_state kept_of(const coder_position& at) {
    return {static_cast<std::int16_t>(at.predictor), static_cast<std::int16_t>(at.params->step_index)};
}

adpcm_state state_of(const adpcm_segment::kept_state& kept) { return {kept.predictor, kept.step_index}; }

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
    adpcm_segment* segment = nullptr;
    coder_position position;
    int warm_up_left = 0;  // a whole number of intervals once the lane is set up
    int interval = 0;      // the next interval to code
    std::uint8_t warm_up_codes[KEPT_STATE_INTERVAL / 2]{};
};

// Once the warm-up is coded, where it ended is the segment's start.
void take_guess_once_warm(lane& one) {
    if (one.warm_up_left > 0) return;
    one.segment->start = state_of(one.position);
    one.segment->warm_up_count = 0;
}

// Sets a lane up at the segment's start, or at its warm-up's, coding alone
// the part of the warm-up short of a whole interval.
lane start_lane(adpcm_segment& segment) {
    lane one{&segment, position_of(segment.start)};
    if (segment.warm_up_count <= 0) return one;
    one.position = position_of(adpcm_state{0, INITIAL_STEP_INDEX});
    const int odd_part = segment.warm_up_count % KEPT_STATE_INTERVAL;
    one.position = encode_block<false>(segment.warm_up, one.warm_up_codes, odd_part, one.position);
    one.warm_up_left = segment.warm_up_count - odd_part;
    take_guess_once_warm(one);
    return one;
}

step next_step(lane& one) {
    const adpcm_segment& segment = *one.segment;
    if (one.warm_up_left > 0)
        return {segment.warm_up + segment.warm_up_count - one.warm_up_left, one.warm_up_codes, KEPT_STATE_INTERVAL};
    return interval_of(segment, one.interval);
}

// Records where the step just coded has left the lane.
void finish_step(lane& one) {
    adpcm_segment& segment = *one.segment;
    if (one.warm_up_left > 0) {
        one.warm_up_left -= KEPT_STATE_INTERVAL;
        take_guess_once_warm(one);
        return;
    }
    segment.kept[one.interval++] = kept_of(one.position);
}

bool full_step_left(lane& one) { return one.warm_up_left > 0 || next_step(one).count == KEPT_STATE_INTERVAL; }

void code_rest_alone(lane& one) {
    while (one.warm_up_left > 0 || one.interval < intervals_of(*one.segment)) {
        const step next = next_step(one);
        one.position = code_alone(next.in, next.out, next.count, one.position);
        finish_step(one);
    }
}

}  // namespace

void adpcm_guess_start(adpcm_segment& segment, const std::int16_t* before_end, int before_count, int warm_up) {
    const int count = before_count < warm_up ? (before_count > 0 ? before_count : 0) : (warm_up > 0 ? warm_up : 0);
    segment.start = adpcm_state{0, INITIAL_STEP_INDEX};
    segment.warm_up = before_end - count;
    segment.warm_up_count = count;
}

int adpcm_lanes_of(coder_variant variant) {
    switch (variant) {
        case coder_variant::scalar: return 1;
        case coder_variant::two_streams: return 2;
        case coder_variant::avx2_lanes: return 8;
        case coder_variant::avx512_lanes: return 32;
    }
    return 1;
}

bool adpcm_variant_runs(coder_variant variant) {
    switch (variant) {
        case coder_variant::scalar: return true;
        case coder_variant::two_streams: return ADPCM_TWO_STREAMS;
        case coder_variant::avx2_lanes: return avx2_lanes_run();
        case coder_variant::avx512_lanes: return avx512_lanes_run();
    }
    return false;
}

const char* adpcm_variant_name(coder_variant variant) {
    switch (variant) {
        case coder_variant::scalar: return "scalar";
        case coder_variant::two_streams: return "two_streams";
        case coder_variant::avx2_lanes: return "avx2_lanes";
        case coder_variant::avx512_lanes: return "avx512_lanes";
    }
    return "scalar";
}

// AVX-512's 32 lanes first (16 bits wide, each step size picked by one
// permute), then AVX2's eight, then two streams where the target has the
// registers for them.
// Asked anew on each call, which costs a few loads of the processor's
// feature bits: a function-local static would need libstdc++'s guard, and C
// programs link the codec without libstdc++.
coder_variant adpcm_best_variant() {
    if (adpcm_variant_runs(coder_variant::avx512_lanes)) return coder_variant::avx512_lanes;
    if (adpcm_variant_runs(coder_variant::avx2_lanes)) return coder_variant::avx2_lanes;
    if (adpcm_variant_runs(coder_variant::two_streams)) return coder_variant::two_streams;
    return coder_variant::scalar;
}

namespace {

// Two segments in one loop, as two independent streams.
void code_two_streams(lane& a, lane& b) {
    if (!in_safe_range(a.position.predictor) || !in_safe_range(b.position.predictor)) return;
    while (full_step_left(a) && full_step_left(b)) {
        const step x = next_step(a);
        const step y = next_step(b);
        encode_two_streams(x.in, x.out, a.position, y.in, y.out, b.position, KEPT_STATE_INTERVAL / 2);
        finish_step(a);
        finish_step(b);
    }
}

// Whole steps the lane has left before its warm-up or its segment ends.
int steps_in_phase(const lane& one) {
    if (one.warm_up_left > 0) return one.warm_up_left / KEPT_STATE_INTERVAL;
    return (samples_of(*one.segment) - one.interval * KEPT_STATE_INTERVAL) / KEPT_STATE_INTERVAL;
}

// Up to `width` segments in the lanes of a vector coder, a step of each at a
// time while it has a whole one left. The lanes past `count`, and those of
// segments with no whole step left, code silence into a scratch buffer; once
// fewer lanes than a step is worth (4 of AVX-512's 32, 2 of AVX2's 8) have
// steps left, what is left is theirs to code alone, which
// then costs less than a step of every lane. The steps go in runs that end
// where some lane's warm-up or segment ends, so that between steps the lanes
// only move their samples on and keep their states.
void code_in_lanes(lane* lanes, int count, int width, void (*code_step)(lane_step&)) {
    for (int k = 0; k < count; ++k)
        if (!in_safe_range(lanes[k].position.predictor)) return;
    static const std::int16_t silence[KEPT_STATE_INTERVAL] = {};
    std::uint8_t scratch[KEPT_STATE_INTERVAL / 2];
    lane_step work;
    for (int k = 0; k < width; ++k) {
        work.in[k] = silence;
        work.out[k] = scratch;
        work.predictor[k] = 0;
        work.step_index[k] = INITIAL_STEP_INDEX;
    }
    for (int k = 0; k < count; ++k) {
        work.predictor[k] = lanes[k].position.predictor;
        work.step_index[k] = lanes[k].position.params->step_index;
    }
    // A step of AVX-512's 32 lanes costs about what 3 to 4 intervals coded
    // alone do, one of AVX2's 8 about 2.
    const int fewest = width >= 32 ? 4 : 2;
    bool idle[MAX_LANES] = {};
    for (;;) {
        int run = 0;
        int busy = 0;
        for (int k = 0; k < count; ++k) {
            if (idle[k]) continue;
            const int steps = steps_in_phase(lanes[k]);
            if (steps == 0) {
                idle[k] = true;
                continue;
            }
            if (busy == 0 || steps < run) run = steps;
            ++busy;
        }
        if (busy == 0 || busy < fewest) return;
        // A warm-up's codes all go to the same scratch; a segment's move on.
        int in_step[MAX_LANES];
        int out_step[MAX_LANES];
        adpcm_segment::kept_state* kept[MAX_LANES];
        for (int k = 0; k < count; ++k) {
            if (idle[k]) {
                work.in[k] = silence;
                work.out[k] = scratch;
                in_step[k] = 0;
                out_step[k] = 0;
                kept[k] = nullptr;
                continue;
            }
            const step next = next_step(lanes[k]);
            work.in[k] = next.in;
            work.out[k] = next.out;
            const bool warming = lanes[k].warm_up_left > 0;
            in_step[k] = KEPT_STATE_INTERVAL;
            out_step[k] = warming ? 0 : KEPT_STATE_INTERVAL / 2;
            kept[k] = warming ? nullptr : lanes[k].segment->kept + lanes[k].interval;
        }
        for (int r = 0; r < run; ++r) {
            code_step(work);
            for (int k = 0; k < count; ++k) {
                work.in[k] += in_step[k];
                work.out[k] += out_step[k];
                if (kept[k] != nullptr)
                    kept[k][r] = {static_cast<std::int16_t>(work.predictor[k]),
                                  static_cast<std::int16_t>(work.step_index[k])};
            }
        }
        for (int k = 0; k < count; ++k) {
            if (idle[k]) continue;
            lane& one = lanes[k];
            one.position = {work.predictor[k], &own_params[work.step_index[k]]};
            if (one.warm_up_left > 0) {
                one.warm_up_left -= run * KEPT_STATE_INTERVAL;
                take_guess_once_warm(one);
            } else {
                one.interval += run;
            }
        }
    }
}

}  // namespace

void adpcm_code_segment_group(adpcm_segment* const* group, int count, coder_variant variant) {
    if (count <= 0) return;
    if (count > MAX_LANES) count = MAX_LANES;
    lane lanes[MAX_LANES];
    for (int k = 0; k < count; ++k) lanes[k] = start_lane(*group[k]);
    if (count >= 2 && adpcm_variant_runs(variant)) {
        if (variant == coder_variant::two_streams)
            code_two_streams(lanes[0], lanes[1]);
        else if (variant == coder_variant::avx2_lanes)
            code_in_lanes(lanes, count < 8 ? count : 8, 8, code_step_avx2);
        else if (variant == coder_variant::avx512_lanes)
            code_in_lanes(lanes, count, 32, code_step_avx512);
    }
    for (int k = count - 1; k >= 0; --k) code_rest_alone(lanes[k]);
}

settle_outcome adpcm_settle_segment(adpcm_segment& segment, adpcm_state* state) {
    const int intervals = intervals_of(segment);
    coder_position at = position_of(*state);
    if (intervals == 0) {
        *state = state_of(at);
        return settle_outcome::start_was_true;
    }
    if (same(at, segment.start)) {
        *state = state_of(segment.kept[intervals - 1]);
        return settle_outcome::start_was_true;
    }
    for (int k = 0; k < intervals; ++k) {
        at = code_interval(segment, k, at);
        if (same(at, state_of(segment.kept[k]))) {
            *state = state_of(segment.kept[intervals - 1]);
            return settle_outcome::met_after_repair;
        }
    }
    *state = state_of(at);
    return settle_outcome::never_met;
}

}  // namespace sorvel::codec
