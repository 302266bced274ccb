// The conversion of a file prepared for a board (-r, -n): its frames are
// read in any supported format, mixed to mono, resampled, scaled and rounded
// to 16-bit samples, then coded as every file is.
#pragma once

#include <cstdint>

#include "io/files.h"
#include "sorvel/coded_blocks.h"
#include "wave/wave_format.h"
#include "wave/wave_reader.h"

// How a file is prepared for a voice board before it is coded.
struct preparation {
    // Mix to mono and resample to this many samples per second; 0 keeps the
    // input's rate.
    std::uint32_t rate = 0;
    // Scale so that the loudest sample (after mixing and resampling) is at
    // -1 dBFS.
    bool normalise = false;
};

// Without a rate or normalisation, nothing is prepared: the plain conversion.
inline bool is_plain(const preparation& prepare) { return prepare.rate == 0 && !prepare.normalise; }

// Codes the samples of `data` into `out` as `prepare` asks, giving the
// progress marks, and sets `clipped` to the number of samples that rounding
// to 16 bits saturated. With normalisation the input is read twice: first to
// find its loudest sample after mixing and resampling, then to code it.
// `gain` is set to the level change made (1 without normalisation). The
// samples are written in `encoding`.
encode_outcome encode_prepared(input_stream& in, output_stream& out, const sample_data& data,
                               const wave_format& format, const preparation& prepare, std::uint64_t& clipped,
                               progress_marks& marks, double& gain,
                               output_encoding encoding = output_encoding::adpcm);

// Counts the samples encode_prepared would make, in a pass of their own: the
// length a wave header on standard output must state before them.
encode_outcome count_prepared_samples(input_stream& in, const sample_data& data, const wave_format& format,
                                      const preparation& prepare, std::uint64_t& samples);
