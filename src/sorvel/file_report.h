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
    bool band = false;             // -b: filtered to the telephone band
    bool set_level = false;        // -l
    double target_dbm0 = 0.0;      // -l's level
    bool level_found = false;      // -l, -t: a speech level was measured
    double level_dbm0 = 0.0;       // the speech level measured, before the gain
    double level_short_db = 0.0;   // -l: how far the peak held the level below its target
    bool trimmed = false;          // -t
    std::uint64_t cut_start = 0;   // -t: samples cut at either end, at the output's rate
    std::uint64_t cut_end = 0;
    double gain = 1.0;             // the level change -n or -l made
    std::uint64_t clipped = 0;
    std::uint64_t output_samples = 0;
    output_format output;               // -e, -w: said after the length unless the default
    std::uint16_t output_channels = 1;  // interleaved in the output
};

// The report line, with its line end. For example:
//   "  44100 Hz stereo 16-bit PCM, 1.500 s: mixed to mono, resampled to 8000 Hz,
//    gain +6.0 dB, 0 samples clipped -> 1.500 s at 8000 Hz.\n" (one line)
// With -b, -l and -t, for example:
//   "  48000 Hz mono 24-bit PCM, 3.000 s: resampled to 8000 Hz, band 300-3400 Hz,
//    speech at -31.2 dBm0, gain +12.2 dB, cut 0.850 s + 0.412 s of silence,
//    0 samples clipped -> 1.738 s at 8000 Hz.\n" (one line)
std::string file_report_line(const conversion_facts& facts);

// The level part of a result line with -l, when the peak held the file's
// level below its target by 0.05 dB or more: "level 2.3 dB short of
// -19.0 dBm0 (peak at -1 dBFS)"; empty otherwise.
std::string level_short_note(const conversion_facts& facts);

// Prints the report line.
void print_file_report(const conversion_facts& facts);
