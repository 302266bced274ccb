// What Sorvel-decode writes: the output types of -t, each a way of storing
// the samples (16-bit PCM, mu-law or A-law), with or without a wave header,
// and for some a fixed rate.
#pragma once

#include <cstdint>

enum class output_coding { pcm16, mulaw, alaw };

struct output_type {
    const char* name;       // as -t takes it
    const char* extension;  // of the outputs a batch names, without the dot
    output_coding coding;
    bool wave_header;
    std::uint32_t fixed_rate;  // samples per second the type always has; 0: any
    const char* description;   // for the help
};

inline constexpr output_type OUTPUT_TYPES[] = {
    {"wav", "wav", output_coding::pcm16, true, 0, "16-bit PCM wave file (the default)"},
    {"ulaw.wav", "ulaw.wav", output_coding::mulaw, true, 0, "G.711 mu-law wave file (format 7)"},
    {"alaw.wav", "alaw.wav", output_coding::alaw, true, 0, "G.711 A-law wave file (format 6)"},
    {"ulaw", "ulaw", output_coding::mulaw, false, 0, "raw G.711 mu-law bytes"},
    {"alaw", "alaw", output_coding::alaw, false, 0, "raw G.711 A-law bytes"},
    {"sln", "sln", output_coding::pcm16, false, 8000, "raw 16-bit little-endian samples at 8000 Hz"},
    {"sln16", "sln16", output_coding::pcm16, false, 16000, "raw 16-bit little-endian samples at 16000 Hz"},
};

inline constexpr const output_type& DEFAULT_OUTPUT_TYPE = OUTPUT_TYPES[0];
