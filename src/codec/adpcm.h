// Dialogic ADPCM codec: 16-bit linear samples in, 4-bit codes out, two to a
// byte with the earlier sample in the high nibble, and back again as a voice
// board plays them. A VOX file is nothing but these bytes, one block after the
// other.
//
// This header is the codec's interface. adpcm_encode.cpp is the table coder
// (its steps in encoder_steps.h), which shares long calls between the
// segments of the guess-and-settle engine (adpcm_segments.h): two
// interleaved streams or the vector lanes of adpcm_lanes.cpp, cut as
// adpcm_streams.h tells; the threads of a long conversion code their pieces
// with the same engine. adpcm_decode.cpp is the decoder. The C library
// libsorvel publishes the codec to other programs through
// include/sorvel.h.in and sorvel_api.cpp.
#pragma once

#include <cstdint>

// The codec's names are the project's own: a program linking the library may
// use the same ones for its own functions.
namespace sorvel::codec {

// Step size for each step index: floor(16 * 1.1^i).
inline constexpr std::int32_t step_sizes[49] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,   37,   41,   45,   50,
    55,  60,  66,  73,  80,  88,  97,  107, 118,  130,  143,  157,  173,
    190, 209, 230, 253, 279, 307, 337, 371, 408,  449,  494,  544,  598,
    658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552,
};

// Change of the step index after each 4-bit code (sign bit included).
inline constexpr std::int32_t index_adjust[16] = {
    -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8,
};

inline constexpr std::int32_t MIN_STEP_INDEX = 0;
inline constexpr std::int32_t MAX_STEP_INDEX = 48;

// Every file starts with predictor 0 and step index 16, so that the first
// sample is quantised with step 73 rather than the smallest step.
inline constexpr std::int32_t INITIAL_STEP_INDEX = 16;

// The coder's and the decoder's state between calls. Both fields are used as signed 16-bit
// values: the low 16 bits are read at entry and written back sign-extended.
struct adpcm_state {
    std::int32_t predictor;   // running estimate of the 12-bit sample
    std::int32_t step_index;  // 0..48; anything else is clamped at entry
};

// Encodes `count` samples into (count + 1) / 2 bytes of `out`: count / 2 full
// bytes and, for an odd count, one more byte holding the last code in its high
// nibble and 0 in its low nibble. A count of 0 or less encodes nothing. The
// state is read at entry and written back at exit, so consecutive calls code
// one continuous stream; the nibble pairing starts afresh at every call.
void adpcm_encode(const std::int16_t* samples, std::uint8_t* out, int count,
                  adpcm_state* state);

// Decodes `count` 4-bit codes from (count + 1) / 2 bytes of `codes`, the high
// nibble of each byte first, into `count` samples: the predictor after each
// code, times 16, saturated to -32768..32767. For an odd count only the high
// nibble of the last byte is used. A count of 0 or less decodes nothing. The
// nibble pairing starts afresh at every call. The state has the same meaning
// as the coder's, so decoding a stream from the state its coder started in
// (predictor 0, step index 16 for every file Sorvel writes) retraces the
// coder's predictor exactly.
void adpcm_decode(const std::uint8_t* codes, std::int16_t* samples, int count, adpcm_state* state);

}  // namespace sorvel::codec
