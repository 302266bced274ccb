// Decoding the bytes of a headerless voice file of any kind a board plays:
// 4-bit ADPCM in either arithmetic, G.711 mu-law and A-law, 8-bit unsigned
// and 16-bit little-endian linear, each into 16-bit samples. Every kind is a
// small function of its own, so that a caller may decode the same bytes under
// several of them and compare.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/adpcm.h"

namespace sorvel::codec {

enum class vox_encoding { adpcm, mulaw, alaw, pcm8, pcm16 };

// How an ADPCM code moves the predictor. dialogic: the step's parts added
// one by one, each halved by a shift (adpcm_decode), with the coder's 16-bit
// predictor. multiply: the change is (2 * magnitude + 1) * step / 8 in one
// multiplication, the predictor saturated to 12 bits, as sox, libsndfile and
// ffmpeg decode VOX files; their coders start at step index 0.
enum class adpcm_arithmetic { dialogic, multiply };

inline constexpr std::int32_t MULTIPLY_INITIAL_STEP_INDEX = 0;

// The multiply arithmetic's decoder, with adpcm_decode's contract otherwise:
// `count` codes, high nibble first, the state read at entry and written back.
void adpcm_decode_multiply(const std::uint8_t* codes, std::int16_t* samples, int count, adpcm_state* state);

// A decoder of one stream of one kind, carried from block to block.
struct vox_decoder {
    vox_encoding encoding = vox_encoding::adpcm;
    adpcm_arithmetic arithmetic = adpcm_arithmetic::dialogic;
    adpcm_state state{0, INITIAL_STEP_INDEX};
};

vox_decoder vox_decoder_start(vox_encoding encoding, adpcm_arithmetic arithmetic, std::int32_t initial_step_index);

// How many samples `bytes` bytes of this kind hold: two per byte of ADPCM,
// one per byte of the 8-bit kinds, one per two bytes of 16-bit linear (an
// odd last byte holds none).
std::uint64_t vox_samples_in(vox_encoding encoding, std::uint64_t bytes);

// Decodes `length` bytes into samples and returns how many it made. Blocks
// of 16-bit linear must be of even length but for the last.
std::size_t vox_decode(vox_decoder& decoder, const std::uint8_t* bytes, std::size_t length, std::int16_t* samples);

}  // namespace sorvel::codec
