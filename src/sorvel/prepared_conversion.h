// The conversion of a file prepared for a board (-r, -n, -l, -b, -t): its
// frames are read in any supported format, mixed to mono, resampled, filtered
// to the telephone band, scaled, trimmed and rounded to 16-bit samples, then
// coded as every file is.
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
    // Scale so that the active speech level (ITU-T P.56) is `level_dbm0`,
    // as far as the peak allows: no higher than -1 dBFS.
    bool set_level = false;
    double level_dbm0 = -19.0;
    // Filter to the telephone band (band_filter.h) before the level is
    // measured and the samples coded.
    bool band = false;
    // Cut the silence before the first and after the last sound, leaving
    // `pad_ms` of it at either end.
    bool trim = false;
    std::uint32_t pad_ms = 100;
};

// Without any of these, nothing is prepared: the plain conversion.
inline bool is_plain(const preparation& prepare) {
    return prepare.rate == 0 && !prepare.normalise && !prepare.set_level && !prepare.band && !prepare.trim;
}

// Whether the input is read once to measure it before it is coded.
inline bool needs_measuring(const preparation& prepare) {
    return prepare.normalise || prepare.set_level || prepare.trim;
}

// What a prepared conversion measured and did.
struct preparation_facts {
    double gain = 1.0;                 // the level change made (-n, -l)
    bool level_found = false;          // a speech level was measured (not silence)
    double level_dbm0 = 0.0;           // the active speech level measured, before the gain
    double level_short_db = 0.0;       // -l: how far below its level the peak held the file, 0 if reached
    std::uint64_t cut_start = 0;       // -t: samples cut at the start, at the output's rate
    std::uint64_t cut_end = 0;         // and at the end
};

// Codes the samples of `data` into `out` as `prepare` asks, giving the
// progress marks, and sets `clipped` to the number of samples that rounding
// to 16 bits saturated. With -n, -l or -t a first pass finds the loudest
// sample, the speech level and where the sound begins and ends, after
// mixing, resampling and filtering; the second codes. With -n the second
// pass reads the input again; with -l and -t it reads the first pass's
// samples back from an unnamed temporary file, or the input again when no
// such file can be made (the same bytes either way). `facts` tells what was
// measured and done. The samples are written in `encoding`.
encode_outcome encode_prepared(input_stream& in, output_stream& out, const sample_data& data,
                               const wave_format& format, const preparation& prepare, std::uint64_t& clipped,
                               progress_marks& marks, preparation_facts& facts,
                               output_encoding encoding = output_encoding::adpcm);

// Counts the samples encode_prepared would make, in a pass of their own (with
// -t, the measuring pass): the length a wave header on standard output must
// state before them.
encode_outcome count_prepared_samples(input_stream& in, const sample_data& data, const wave_format& format,
                                      const preparation& prepare, std::uint64_t& samples);
