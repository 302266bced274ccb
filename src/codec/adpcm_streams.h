// How adpcm_encode shares a long call between the segments of a coder
// variant: two interleaved streams or the vector lanes. adpcm_encode codes
// every call this way with the fastest variant here; the coder's tests, its
// fuzz target and its benchmark name the variant and the plan, and count
// how each part settled.
//
// A call is cut into segments, and each segment into parts, coded as one
// group of the guess-and-settle engine (adpcm_segments.h): the first part
// from the true state, each other from a start guessed from the samples
// before it, coded alongside. When a part ends, its state is the next one's
// true start, and settling that part repairs it where the guess was wrong.
// If its states never meet, the rest of the call goes as one stream, since
// such signals (steady tones, square waves) would only lose time on more
// streams.
//
// Segments start short and double. On some signals (tones, square waves) the
// states happen to meet in one segment and never in the next; a segment whose
// states never meet costs about a quarter of its length, so doubling keeps
// that loss below what the segments before it gained. In 8 lanes or more,
// whose parts cost little to code and whose segments must be long for every
// lane to have a part worth its warm-up, the rest of the call after the
// trial segment is one segment (as long as the kept states allow).
#pragma once

#include <climits>
#include <cstdint>

#include "codec/adpcm.h"
#include "codec/adpcm_segments.h"

namespace sorvel::codec {

// The first part of a segment is as long as the warm-up and the second part
// together, and is one engine segment: that bounds the second part (less,
// where the lanes' warm-up is longer; see adpcm_streams.cpp).
inline constexpr int MAX_SECOND_PART_INTERVALS = MAX_KEPT_STATES - WARM_UP_SAMPLES / KEPT_STATE_INTERVAL;

struct segment_plan {
    int min_count;      // calls shorter than this are coded as one stream
    int first_segment;  // samples in the first segment of a call; each next
                        // one is twice as long as the one before
    int kept_states;    // 1..MAX_SECOND_PART_INTERVALS; a segment's second
                        // part is at most this many intervals long
};

// The plan of every variant that codes segments. Where two streams run, the
// first segment is their trial, and the lanes code from the second on (see
// adpcm_streams.cpp); where they do not (32-bit targets), the lanes' trial
// segment is long enough that each part is at least as long as its warm-up.
inline constexpr segment_plan SEGMENT_PLAN{4096, ADPCM_TWO_STREAMS ? 2048 : 4096, MAX_SECOND_PART_INTERVALS};
inline constexpr segment_plan ONE_STREAM_PLAN{INT_MAX, 0, 0};

// The plan each variant codes a call by: one stream for scalar.
const segment_plan& adpcm_plan_of(coder_variant variant);

// adpcm_encode with a chosen plan and variant (two streams unless told),
// adding how each segment's parts after the first settled to `counts` when
// it is not null. Same bytes and state as adpcm_encode for every plan and
// variant; a variant that does not run here codes one stream.
void adpcm_encode_planned(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state,
                          const segment_plan& plan, settle_counts* counts,
                          coder_variant variant = coder_variant::two_streams);

// adpcm_encode as `variant` codes it, with its plan. adpcm_encode is this
// with adpcm_best_variant().
void adpcm_encode_variant(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state,
                          coder_variant variant);

}  // namespace sorvel::codec
