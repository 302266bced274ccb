// What Sorvel writes: the encoding of the output's samples (-e) and whether
// they go into a wave file (-w) or a headerless one.
#pragma once

#include <cstddef>
#include <cstdint>

enum class output_encoding {
    adpcm,  // 4-bit Dialogic ADPCM, two samples a byte (the default)
    mulaw,  // G.711 mu-law, one byte a sample
    alaw,   // G.711 A-law, one byte a sample
    pcm8,   // 8-bit unsigned linear, 128 for silence
    pcm16,  // 16-bit signed linear, little-endian
};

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
const char* output_encoding_name(output_encoding encoding);

// The extension of an output in this format: ".wav" with -w, else ".vox".
const char* output_extension(const output_format& output);

// Bytes a sample takes: 1 or 2; ADPCM's half byte is not one of them.
std::size_t bytes_per_coded_sample(output_encoding encoding);

// Bytes that `samples` samples take in this encoding; ADPCM leaves out an
// odd last sample, as its codes come two to a byte.
std::uint64_t coded_bytes(output_encoding encoding, std::uint64_t samples);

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

// ---- the wave header ----

// The longest header written: RIFF, an 18-byte format block, a fact chunk
// and the data chunk's header. PCM's is 44 bytes: no fact chunk, and a
// 16-byte format block.
inline constexpr std::size_t MAX_OUTPUT_HEADER_BYTES = 58;

// The header of a wave file holding `samples` samples of `channels`
// interleaved channels (frames = samples / channels) at `rate` frames per
// second, in `encoding`; returns its length. The data size is
// coded_bytes(encoding, samples); when that is odd, a pad byte follows the
// data, which the RIFF size counts.
//   ADPCM: tag 0x0017, 4 bits per sample, block alignment 1, rate / 2 bytes
//          per second (rounded up), no extra format bytes, a fact chunk.
//   mu-law, A-law: tag 7, 6, 8 bits, no extra format bytes, a fact chunk.
//   8-, 16-bit PCM: tag 1, the canonical 44-byte header.
std::size_t make_output_header(unsigned char (&header)[MAX_OUTPUT_HEADER_BYTES], output_encoding encoding,
                               std::uint16_t channels, std::uint32_t rate, std::uint64_t samples);

// Whether `samples` samples in this encoding fit the 32-bit sizes of a wave
// file.
bool fits_wave_file(output_encoding encoding, std::uint64_t samples);
