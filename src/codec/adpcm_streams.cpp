// The table coder's variants that code segments: long calls are cut into
// segments whose parts are coded side by side by the guess-and-settle engine
// (see adpcm_streams.h).
#include "codec/adpcm_streams.h"

#include "codec/encoder_steps.h"

namespace sorvel::codec {

using namespace detail;

namespace {

// The shortest segment worth `width` streams: the warm-up and one interval
// each.
int min_segment(int width, int warm_up) { return warm_up + width * KEPT_STATE_INTERVAL; }

// The warm-up of each part's guess. In AVX-512's 32 lanes twice the usual
// one makes a wrong guess, whose repair is coded alone, rarer for a few
// steps more (speech 6 % faster in calls of 64,000, a square wave whose
// guesses are all right 7 % slower; four times: the same on speech, 30 %
// slower on the square wave); with fewer lanes it costs more than the
// repairs it spares.
int warm_up_of(int width) { return width >= 32 ? 2 * WARM_UP_SAMPLES : WARM_UP_SAMPLES; }

// Codes an even number of samples, at least min_segment(width), from the
// true `state` as `width` streams and moves `state` to the end. Every part
// after the first is a whole number of intervals, the same for each; the
// first is the warm-up as long again, and an even rest coded after the
// group. Returns never_met when the states of half the parts or more never
// met (one part in two streams; in lanes a single part that fails on speech
// does not make the guesses worthless), else met_after_repair when any was
// repaired, else start_was_true, adding each part's outcome to `counts` when
// it is not null.
settle_outcome encode_segment(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state& state,
                              int kept_states, coder_variant variant, int width, settle_counts* counts) {
    const int warm_up = warm_up_of(width);
    int intervals = (count - warm_up) / (width * KEPT_STATE_INTERVAL);
    if (intervals > kept_states) intervals = kept_states;
    const int part_count = intervals * KEPT_STATE_INTERVAL;
    const int first_count = count - (width - 1) * part_count;
    const int beside = warm_up + part_count;

    adpcm_segment parts[MAX_LANES];
    adpcm_segment* group[MAX_LANES];
    parts[0].samples = samples;
    parts[0].out = out;
    parts[0].count = beside;
    parts[0].start = state;
    group[0] = &parts[0];
    for (int k = 1; k < width; ++k) {
        const int first = first_count + (k - 1) * part_count;
        parts[k].samples = samples + first;
        parts[k].out = out + first / 2;
        parts[k].count = part_count;
        adpcm_guess_start(parts[k], parts[k].samples, first, warm_up);
        group[k] = &parts[k];
    }
    adpcm_code_segment_group(group, width, variant);

    adpcm_settle_segment(parts[0], &state);
    state = state_of(code_alone(samples + beside, out + beside / 2, first_count - beside, position_of(state)));
    settle_outcome worst = settle_outcome::start_was_true;
    int never_met = 0;
    for (int k = 1; k < width; ++k) {
        const settle_outcome outcome = adpcm_settle_segment(parts[k], &state);
        if (counts != nullptr) ++(*counts)[outcome];
        if (outcome == settle_outcome::never_met)
            ++never_met;
        else if (outcome == settle_outcome::met_after_repair)
            worst = outcome;
    }
    return 2 * never_met >= width - 1 ? settle_outcome::never_met : worst;
}

// Each segment is twice as long as the one before, up to what the kept states
// cover; the first whose states never meet ends the part coded in several
// streams. Returns how many samples that covered.
//
// Where two streams run, lanes take over from the second segment on: the
// first, short one is the trial that a tone or a square wave fails, and it
// costs two streams less to fail than 4 or 8 lanes, whose parts would all be
// coded again.
int encode_segments(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state& state,
                    const segment_plan& plan, coder_variant lanes_variant, settle_counts* counts) {
    coder_variant variant = lanes_variant;
    if (adpcm_lanes_of(lanes_variant) > 2 && adpcm_variant_runs(coder_variant::two_streams))
        variant = coder_variant::two_streams;
    int done = 0;
    int wanted = plan.first_segment;
    for (;;) {
        const int width = adpcm_lanes_of(variant);
        const int warm_up = warm_up_of(width);
        // The first part, the warm-up and a second part beside it, is one
        // engine segment: that bounds the second part.
        const int most_kept = MAX_KEPT_STATES - warm_up / KEPT_STATE_INTERVAL;
        const int kept_states = plan.kept_states < 1           ? 1
                                : plan.kept_states > most_kept ? most_kept
                                                               : plan.kept_states;
        const int longest = warm_up + width * kept_states * KEPT_STATE_INTERVAL + 2 * KEPT_STATE_INTERVAL - 2;
        const int left = count - done;
        int length = wanted < left ? wanted : left;
        if (length > longest) length = longest;
        length &= ~1;
        if (length < min_segment(width, warm_up)) return done;
        const settle_outcome outcome =
            encode_segment(samples + done, out + done / 2, length, state, kept_states, variant, width, counts);
        done += length;
        if (outcome == settle_outcome::never_met) return done;
        wanted = adpcm_lanes_of(lanes_variant) >= 8 ? count : length * 2;
        variant = lanes_variant;
    }
}

}  // namespace

const segment_plan& adpcm_plan_of(coder_variant variant) {
    return variant == coder_variant::scalar ? ONE_STREAM_PLAN : SEGMENT_PLAN;
}

void adpcm_encode_planned(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state,
                          const segment_plan& plan, settle_counts* counts, coder_variant variant) {
    int done = 0;
    if (variant != coder_variant::scalar && adpcm_variant_runs(variant) && count >= plan.min_count &&
        in_safe_range(static_cast<std::int16_t>(state->predictor)))
        done = encode_segments(samples, out, count, *state, plan, variant, counts);
    *state = state_of(code_alone(samples + done, out + done / 2, count - done, position_of(*state)));
}

void adpcm_encode_variant(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state,
                          coder_variant variant) {
    adpcm_encode_planned(samples, out, count, state, adpcm_plan_of(variant), nullptr, variant);
}

}  // namespace sorvel::codec
