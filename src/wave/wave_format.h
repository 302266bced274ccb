// The sample formats a wave file's format block can describe, as far as
// Sorvel reads them: which encoding its samples have, how many channels a
// frame holds and at what rate frames come.
#pragma once

#include <cstddef>
#include <cstdint>

// Format tags of the format block, and the two sub-formats an extensible
// block may name.
inline constexpr std::uint16_t FORMAT_TAG_PCM = 1;
inline constexpr std::uint16_t FORMAT_TAG_IEEE_FLOAT = 3;
inline constexpr std::uint16_t FORMAT_TAG_ALAW = 6;
inline constexpr std::uint16_t FORMAT_TAG_MULAW = 7;
inline constexpr std::uint16_t FORMAT_TAG_DIALOGIC_ADPCM = 0x0017;
inline constexpr std::uint16_t FORMAT_TAG_EXTENSIBLE = 0xFFFE;

// The fields every format block has (tag, channels, rate, bytes per second,
// block alignment, bits per sample), and an extensible block's 40 bytes
// (those, the extra size, valid bits, channel mask and the sub-format GUID).
inline constexpr std::size_t FORMAT_FIELDS_BYTES = 16;
inline constexpr std::size_t EXTENSIBLE_FORMAT_BYTES = 40;

inline constexpr std::uint16_t MAX_CHANNELS = 64;

enum class sample_encoding {
    unsigned8,  // PCM, 8 bits, offset by 128
    signed16,   // PCM, little-endian two's complement
    signed24,
    signed32,
    float32,    // IEEE float, full scale at +-1.0
    float64,
    alaw,       // G.711 A-law, 8 bits
    mulaw,      // G.711 mu-law, 8 bits
};

struct wave_format {
    sample_encoding encoding = sample_encoding::signed16;
    std::uint16_t channels = 0;         // 1 to MAX_CHANNELS
    std::uint32_t rate = 0;             // frames per second, never 0
    std::uint16_t bytes_per_sample = 0;
    std::uint16_t frame_bytes = 0;      // the block alignment: channels * bytes_per_sample
};

// Reads a format block: `length` bytes of it came from the file (at most
// EXTENSIBLE_FORMAT_BYTES are looked at) and its chunk declared
// `declared_size`. Accepts PCM of 8 (unsigned), 16, 24 or 32 bits, IEEE
// float of 32 or 64 bits, 8-bit A-law and mu-law, and an extensible block
// whose sub-format is PCM or IEEE float of those sizes; with 1 to 64
// channels, a rate above 0 and a block alignment of exactly one sample per
// channel. Returns false for anything else, which includes fields that did
// not come from the file.
bool parse_format(const unsigned char* block, std::size_t length, std::uint32_t declared_size,
                  wave_format& format);

// Whether samples in this format can be coded as they are: 16-bit PCM, mono.
inline bool is_mono_pcm16(const wave_format& format) {
    return format.encoding == sample_encoding::signed16 && format.channels == 1;
}
