// What Sorvel writes: the encoding of the output's samples (-e), one of the
// table of formats (wave/formats.h), and whether they go into a wave file
// (-w) or a headerless one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/vox_decoding.h"
#include "wave/formats.h"
#include "wave/wave_writer.h"

// adpcm (the default), mulaw, alaw, pcm8 (unsigned, 128 for silence) or
// pcm16 (signed, little-endian).
using output_encoding = sorvel::codec::vox_encoding;

struct output_format {
    output_encoding encoding = output_encoding::adpcm;
    bool wave = false;  // -w: a wave file with a header, named .wav
};

// Without -e or -w: headerless ADPCM, named .vox, as Sorvel has always written.
inline bool is_default_output(const output_format& output) {
    return output.encoding == output_encoding::adpcm && !output.wave;
}

// The encoding -e names: "adpcm", "ulaw", "alaw", "pcm8" or "pcm16". False
// for any other name.
bool parse_output_encoding(const char* name, output_encoding& encoding);

// How -v names it: "Dialogic ADPCM", "mu-law", "A-law", "8-bit PCM",
// "16-bit PCM".
inline const char* output_encoding_name(output_encoding encoding) { return format_of(encoding).description; }

// The extension of an output in this format: ".wav" with -w, else ".vox".
const char* output_extension(const output_format& output);

// Bytes a sample takes: 1 or 2; ADPCM's half byte is not one of them.
inline std::size_t bytes_per_coded_sample(output_encoding encoding) {
    return encoding == output_encoding::pcm16 ? 2 : 1;
}

// A 16-bit sample as 8-bit unsigned linear: divided by 256 and rounded to
// the nearest step (halves up), held to -128..127, then offset by 128, so
// that 0 is 128, 32767 is 255 and -32768 is 0.
constexpr std::uint8_t pcm8_from_linear(std::int16_t sample) {
    int step = (sample + 128) >> 8;
    if (step > 127) step = 127;
    return static_cast<std::uint8_t>(step + 128);
}

// Codes `count` samples into `bytes` in an encoding other than ADPCM
// (bytes_per_coded_sample(encoding) * count bytes); 16-bit samples are
// stored little-endian.
void code_linear_samples(output_encoding encoding, const std::int16_t* samples, std::uint8_t* bytes, std::size_t count);
