// How adpcm_encode shares a long call between two interleaved streams. The
// coder's tests, its fuzz target and its benchmark use this to choose the
// split, to see which way each part of a call went, and to time one stream
// against two; the conversion needs none of it.
//
// A call is cut into segments, and each segment in two parts. The second part
// is coded alongside the first, from a guessed start: the state reached by
// coding the WARM_UP_SAMPLES before it from the file's start state. The coder
// keeps the second stream's state every KEPT_STATE_INTERVAL samples. When the
// first part ends, its state is the second part's true start; if the guess
// was wrong, the second part is coded again from there, an interval at a
// time, until its state equals the one kept at the same place: the coder is
// deterministic, so from there on the speculative bytes are exact. If it
// never does, the whole second part has been coded again, and the rest of the
// call goes as one stream, since such signals (steady tones, square waves)
// would only lose time on a second stream.
//
// Segments start short and double. On some signals (tones, square waves) the
// states happen to meet in one segment and never in the next; a segment whose
// states never meet costs about a quarter of its length, so doubling keeps
// that loss below what the segments before it gained.
#pragma once

#include <climits>
#include <cstdint>

#include "codec/adpcm.h"

// Two chains at once need registers for both; 32-bit targets (x86 above all)
// have too few, and there the coder keeps one stream.
#if UINTPTR_MAX > 0xFFFFFFFFu
inline constexpr bool ADPCM_TWO_STREAMS = true;
#else
inline constexpr bool ADPCM_TWO_STREAMS = false;
#endif

inline constexpr int WARM_UP_SAMPLES = 256;
inline constexpr int KEPT_STATE_INTERVAL = 64;
inline constexpr int MAX_KEPT_STATES = 512;

struct two_stream_plan {
    int min_count;      // calls shorter than this are coded as one stream
    int first_segment;  // samples in the first segment of a call; each next
                        // one is twice as long as the one before
    int kept_states;    // 1..MAX_KEPT_STATES; a segment's second part is at
                        // most this many intervals long
};

inline constexpr two_stream_plan TWO_STREAM_PLAN{4096, 2048, MAX_KEPT_STATES};
inline constexpr two_stream_plan ONE_STREAM_PLAN{INT_MAX, 0, 0};

// What became of the segments coded two streams at a time.
struct two_stream_counts {
    int guess_exact;       // the guessed start was the true one
    int met_after_repair;  // coded again until the states met
    int never_met;         // coded again to its end
};

// adpcm_encode with a chosen plan, adding to `counts` when it is not null.
// Same bytes and state as adpcm_encode for every plan.
void adpcm_encode_planned(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state,
                          const two_stream_plan& plan, two_stream_counts* counts);
