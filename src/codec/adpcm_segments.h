// One long stream coded as segments that need not wait for each other, so
// that several threads can code them at once; the conversion does so for long
// files. The codes and the state at the end are those of one stream, byte for
// byte, whatever the signal.
//
// Each segment is coded from a start state: the true one where it is known
// (the first segment of a file), otherwise a guess, the state reached by
// coding the SEGMENT_WARM_UP samples before it from the file's start state.
// On the way the coder keeps the state after every SEGMENT_INTERVAL samples.
// Once every segment before it is settled, its true start is known, and
// settling it compares the two: where they differ, the segment is coded again
// from the true start, an interval at a time, until the state equals the one
// kept at the same place. The coder is deterministic, so from there on the
// codes already made are exact. Where the states never meet, the whole
// segment has been coded again in order.
#pragma once

#include <cstdint>

#include "codec/adpcm.h"

inline constexpr int SEGMENT_WARM_UP = 256;
inline constexpr int SEGMENT_INTERVAL = 64;
inline constexpr int MAX_SEGMENT_INTERVALS = 512;
inline constexpr int MAX_SEGMENT_SAMPLES = SEGMENT_INTERVAL * MAX_SEGMENT_INTERVALS;

struct adpcm_segment {
    const std::int16_t* samples = nullptr;
    std::uint8_t* out = nullptr;  // room for (count + 1) / 2 bytes
    // 0..MAX_SEGMENT_SAMPLES, even unless the segment ends the stream: a
    // segment's first sample always goes to the high nibble of a byte.
    int count = 0;
    adpcm_state start{0, INITIAL_STEP_INDEX};   // the state it is coded from
    adpcm_state kept[MAX_SEGMENT_INTERVALS]{};  // the state after each interval
};

// Guesses the segment's start: the state reached by coding the last
// SEGMENT_WARM_UP (or fewer) of the `before_count` samples that end at
// `before` from predictor 0 and step index 16. Nothing is stored.
void adpcm_guess_start(adpcm_segment& segment, const std::int16_t* before_end, int before_count);

// Codes a segment from its start, keeping its states. Given a second one,
// codes both in one loop, as two independent streams, where the target has
// the registers for it.
void adpcm_code_segments(adpcm_segment& first, adpcm_segment* second);

enum class settle_outcome {
    start_was_true,    // the start it was coded from was the true one
    met_after_repair,  // coded again until the states met
    never_met,         // coded again to its end
};

// Makes the segment's codes those of one stream that reaches its start in
// `state`, and moves `state` on to the segment's end.
settle_outcome adpcm_settle_segment(adpcm_segment& segment, adpcm_state* state);
