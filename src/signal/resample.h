// Preparing a mono signal for a voice board, between a wave file's samples
// and the coder: a change of rate with libsoxr, a level that brings the
// loudest sample to -1 dBFS, and the rounding to 16-bit samples with
// saturation, counting the samples that saturation changed.
//
// Samples here are doubles in 16-bit units: full scale is 32768, and a 16-bit
// sample keeps its value.
#pragma once

#include <cstddef>
#include <cstdint>

struct soxr;

// ---- rate ----

// A stream resampler from one rate to another, mono. libsoxr with its 16-bit
// quality recipe (16-bit precision, flat to 0.91 of the lower rate's Nyquist
// frequency, linear phase), chosen by measurement: it keeps the pass band
// within 0.5 dB up to 0.85 of the new Nyquist frequency (measured: within
// 0.02 dB) and rejects aliases by at least 60 dB (measured: 109 dB or more
// from 48, 44.1, 22.05 and 11.025 kHz to 8 and 6 kHz). Of the lower recipes,
// "quick" lets aliases through and "low" falls by 6 dB before 0.85; "medium"
// passes too but rolls its pass band off by up to 0.35 dB at no saving in
// time; the higher ones cost more time for rejection the 12-bit coder cannot
// keep. Its output is aligned with its input: the filter's delay is taken
// out, and the end of the input flushes the rest. Freed when it goes out of
// scope.
struct rate_converter {
    soxr* resampler = nullptr;

    rate_converter() = default;
    rate_converter(const rate_converter&) = delete;
    rate_converter& operator=(const rate_converter&) = delete;
    ~rate_converter();
};

// Sets the converter up for `input_rate` to `output_rate`; false if libsoxr
// cannot (no memory).
bool rate_converter_open(rate_converter& converter, double input_rate, double output_rate);

// Feeds up to `count` input samples and takes up to `capacity` output
// samples. Sets `used` to the input samples taken and returns the output
// samples made; either may be less than offered, so the caller offers the
// rest again. A null `input` says the input has ended: call again until it
// returns 0. Returns false in `ok` on a libsoxr failure.
std::size_t rate_convert(rate_converter& converter, const double* input, std::size_t count, std::size_t& used,
                         double* output, std::size_t capacity, bool& ok);

// ---- level ----

// The level -n brings a file's loudest sample to: -1 dBFS.
inline constexpr double NORMALISED_PEAK_DBFS = -1.0;

// The larger of `peak` and the largest magnitude among the samples.
double peak_of(const double* samples, std::size_t count, double peak);

// The gain that brings `peak` to NORMALISED_PEAK_DBFS; 1 for a peak that
// rounds to 0 in 16 bits (below half a unit), so that silence, and a signal
// too faint to be heard in 16 bits, stays silent instead of becoming a
// full-scale step.
double normalising_gain(double peak);

// ---- 16-bit samples ----

// Rounds each sample times `gain` to the nearest whole number (halves away
// from zero) and saturates it to -32768..32767. Returns how many samples
// saturation changed.
std::uint64_t round_to_16_bits(const double* samples, std::size_t count, double gain, std::int16_t* out);
