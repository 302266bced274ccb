// The line -v adds after a converted file's result: what the input was, what
// was done to it, and how long the output plays.
#pragma once

#include <cstdint>
#include <string>

#include "sorvel/output_encoding.h"
#include "wave/wave_format.h"

// What a conversion found and did, gathered as it runs.
struct conversion_facts {
    wave_format format;            // the input's format, as its header gives it
    std::uint64_t frames = 0;      // whole frames of the input's data
    bool prepared = false;         // mixed, resampled or scaled (-r, -n), not coded as stored
    std::uint32_t output_rate = 0; // samples per second the output plays at
    bool normalised = false;
    double gain = 1.0;             // the level change -n made
    std::uint64_t clipped = 0;
    std::uint64_t output_samples = 0;
    output_format output;               // -e, -w: said after the length unless the default
    std::uint16_t output_channels = 1;  // interleaved in the output
};

// The report line, with its line end. For example:
//   "  44100 Hz stereo 16-bit PCM, 1.500 s: mixed to mono, resampled to 8000 Hz,
//    gain +6.0 dB, 0 samples clipped -> 1.500 s at 8000 Hz.\n" (one line)
std::string file_report_line(const conversion_facts& facts);

// Prints it.
void print_file_report(const conversion_facts& facts);
