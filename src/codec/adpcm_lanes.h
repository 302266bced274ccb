// The guess-and-settle engine's vector coders: the segments of a group each
// in a lane of a vector register, coded one step of KEPT_STATE_INTERVAL
// samples at a time, every lane a sample per instruction. The chain from one
// sample to the next is longer than the scalar coder's (the step size is
// looked up per lane), but 8 or 32 chains share it.
//
// The arithmetic is the table coder's (both coders test the seven thresholds
// of the magnitude at once, as the table coder does): every state the lanes
// start from is in the safe range, where nothing wraps at 16 bits, so 32-bit
// lanes give the same codes and states. The AVX-512
// coder's lanes are 16 bits wide, 32 to a register: in the safe range every
// value on the way (the distance to the predictor, at most 4,289, and the
// predictor's change, at most 2,910) fits them as well.
#pragma once

#include <cstdint>

#include "codec/adpcm_segments.h"

namespace sorvel::codec::detail {

// One step of every lane: KEPT_STATE_INTERVAL samples in, half as many bytes
// out, the state before the step read and the one after written back. Lanes
// past the group's segments are given samples and room of their own.
struct lane_step {
    const std::int16_t* in[MAX_LANES];
    std::uint8_t* out[MAX_LANES];
    std::int32_t predictor[MAX_LANES];
    std::int32_t step_index[MAX_LANES];
};

// Whether this processor runs the AVX2 or the AVX-512 coder (always false
// where the build is not for x86).
bool avx2_lanes_run();
bool avx512_lanes_run();

// Lanes 0..7 and 0..31. Only where the matching function above says so.
void code_step_avx2(lane_step& step);
void code_step_avx512(lane_step& step);

}  // namespace sorvel::codec::detail
