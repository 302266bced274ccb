// What Sorvel-decode writes: the output types of -t, each a way of storing
// the samples (16-bit PCM, mu-law or A-law), with or without a wave header,
// and for some a fixed rate.
#pragma once

#include <cstdint>

#include "codec/vox_decoding.h"
#include "wave/formats.h"

struct output_type {
    const char* name;  // as -t takes it, and the extension of the outputs a batch names
    sorvel::codec::vox_encoding encoding;
    bool wave_header;
    std::uint32_t fixed_rate;  // samples per second the type always has; 0: any
    const char* description;   // for the help
};

// A headerless type of an encoding is named by its raw extension.
inline constexpr output_type OUTPUT_TYPES[] = {
    {"wav", sorvel::codec::vox_encoding::pcm16, true, 0, "16-bit PCM wave file (the default)"},
    {"ulaw.wav", sorvel::codec::vox_encoding::mulaw, true, 0, "G.711 mu-law wave file (format 7)"},
    {"alaw.wav", sorvel::codec::vox_encoding::alaw, true, 0, "G.711 A-law wave file (format 6)"},
    {format_of(sorvel::codec::vox_encoding::mulaw).raw_extension, sorvel::codec::vox_encoding::mulaw, false, 0,
     "raw G.711 mu-law bytes"},
    {format_of(sorvel::codec::vox_encoding::alaw).raw_extension, sorvel::codec::vox_encoding::alaw, false, 0,
     "raw G.711 A-law bytes"},
    {format_of(sorvel::codec::vox_encoding::pcm16).raw_extension, sorvel::codec::vox_encoding::pcm16, false, 8000,
     "raw 16-bit little-endian samples at 8000 Hz"},
    {"sln16", sorvel::codec::vox_encoding::pcm16, false, 16000, "raw 16-bit little-endian samples at 16000 Hz"},
};

inline constexpr const output_type& DEFAULT_OUTPUT_TYPE = OUTPUT_TYPES[0];
