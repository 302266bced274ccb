// The guess-and-settle engine: one stream coded as segments that need not
// wait for each other. The codes and the state at the end are those of one
// stream, byte for byte, whatever the signal. It has two uses: the threads of
// a long conversion code a file's segments at once, and adpcm_encode shares a
// long call between two interleaved streams or the lanes of vector registers
// (adpcm_streams.h). Either way a group of segments is coded at once, in the
// way a coder_variant names.
//
// Each segment is coded from a start state: the true one where it is known,
// otherwise a guess, the state reached by coding the WARM_UP_SAMPLES before
// it from the file's start state. On the way the coder keeps the state after
// every KEPT_STATE_INTERVAL samples. Once every segment before it is settled,
// its true start is known, and settling it compares the two: where they
// differ, the segment is coded again from the true start, an interval at a
// time, until the state equals the one kept at the same place. The coder is
// deterministic, so from there on the codes already made are exact. Where the
// states never meet, the whole segment has been coded again in order.
#pragma once

#include <cstdint>

#include "codec/adpcm.h"

namespace sorvel::codec {

// Two chains at once need registers for both; 32-bit targets (x86 above all)
// have too few, and there segments are coded one at a time.
#if UINTPTR_MAX > 0xFFFFFFFFu
inline constexpr bool ADPCM_TWO_STREAMS = true;
#else
inline constexpr bool ADPCM_TWO_STREAMS = false;
#endif

inline constexpr int WARM_UP_SAMPLES = 256;
inline constexpr int KEPT_STATE_INTERVAL = 64;
inline constexpr int MAX_KEPT_STATES = 512;
inline constexpr int MAX_SEGMENT_SAMPLES = KEPT_STATE_INTERVAL * MAX_KEPT_STATES;

struct adpcm_segment {
    const std::int16_t* samples = nullptr;
    std::uint8_t* out = nullptr;  // room for (count + 1) / 2 bytes
    // 0..MAX_SEGMENT_SAMPLES, even unless the segment ends the stream: a
    // segment's first sample always goes to the high nibble of a byte.
    int count = 0;
    adpcm_state start{0, INITIAL_STEP_INDEX};  // the state it is coded from
    // Left by adpcm_guess_start: the samples whose coding from the file's
    // start state gives `start`, coded by adpcm_code_segment_group.
    const std::int16_t* warm_up = nullptr;
    int warm_up_count = 0;
    // The state after each interval, in the safe range's 16 bits (a state
    // outside it is coded alone and kept as the codes make it, low 16 bits);
    // only the coded ones are ever read, so they are not cleared. Half the
    // size of adpcm_state, so that a group of 32 segments on the stack stays
    // small.
    struct kept_state {
        std::int16_t predictor;
        std::int16_t step_index;
    };
    kept_state kept[MAX_KEPT_STATES];
};

// Makes the segment's start a guess: the state reached by coding the last
// `warm_up` (WARM_UP_SAMPLES unless told; or fewer) of the `before_count`
// samples that end at `before_end` from predictor 0 and step index 16.
// adpcm_code_segment_group codes them, beside the other segments' samples
// where it can. A longer warm-up costs its coding and makes a wrong guess, and the
// settling's repair, rarer.
void adpcm_guess_start(adpcm_segment& segment, const std::int16_t* before_end, int before_count,
                       int warm_up = WARM_UP_SAMPLES);

// The ways the engine codes a group of segments, each with the same bytes:
// one after the other (the plain table coder), two in one loop as
// independent streams, or 8 or 32 at once in the lanes of AVX2 or AVX-512
// vector registers. The plain coder stays beside the others: it is the one
// every other is held to, and the one that runs everywhere.
enum class coder_variant { scalar, two_streams, avx2_lanes, avx512_lanes };

inline constexpr coder_variant ALL_CODER_VARIANTS[] = {coder_variant::scalar, coder_variant::two_streams,
                                                       coder_variant::avx2_lanes, coder_variant::avx512_lanes};
inline constexpr int MAX_LANES = 32;

// Segments a variant codes at once: 1, 2, 8 or 32.
int adpcm_lanes_of(coder_variant variant);

// Whether this build, on this processor, runs the variant: the two streams
// where the target has the registers for them, AVX2 and AVX-512 (F and BW)
// where the processor has them (asked once, at run time; the rest of the program is
// built for the baseline processor).
bool adpcm_variant_runs(coder_variant variant);

// The fastest variant that runs here, asked of the processor on each call.
// The coder (adpcm_encode) and the threads of a long conversion use it;
// tests and benchmarks name a variant instead.
coder_variant adpcm_best_variant();

// "scalar", "two_streams", "avx2_lanes", "avx512_lanes".
const char* adpcm_variant_name(coder_variant variant);

// Codes `count` segments (1..adpcm_lanes_of(variant)) from their starts,
// keeping their states, at once as the variant codes them; a variant that
// does not run here codes them one after the other. A segment whose start is
// outside the safe range, and what is left of the segments once one of two
// streams has no whole interval left, or fewer vector lanes have one than a
// step of every lane is worth (4 of AVX-512's 32, 2 of AVX2's 8), are
// coded alone.
void adpcm_code_segment_group(adpcm_segment* const* group, int count, coder_variant variant);

enum class settle_outcome {
    start_was_true,    // the start it was coded from was the true one
    met_after_repair,  // coded again until the states met
    never_met,         // coded again to its end
};

// How many segments settled each way.
struct settle_counts {
    int times[3]{};
    int& operator[](settle_outcome outcome) { return times[static_cast<int>(outcome)]; }
};

// Makes the segment's codes those of one stream that reaches its start in
// `state`, and moves `state` on to the segment's end.
settle_outcome adpcm_settle_segment(adpcm_segment& segment, adpcm_state* state);

}  // namespace sorvel::codec
