/*
 * Wraps libsoxr to change a mono signal's rate, then finds its peak, the gain for that peak and
 * the rounded 16-bit samples. A converter is opened once and fed with rate_convert block by block,
 * the same call with null input flushing it at the end. peak_of carries its running peak from one
 * block to the next, and normalising_gain turns the final peak into the gain that round_to_16_bits
 * applies.
 */
#include "signal/resample.h"

#include <cmath>
#include <cstdint>

#include <soxr.h>

rate_converter::~rate_converter() {
    if (resampler != nullptr) soxr_delete(resampler);
}

bool rate_converter_open(rate_converter& converter, double input_rate, double output_rate) {
    // Reopening frees the previous resampler first, so one converter can be set up again.
    if (converter.resampler != nullptr) soxr_delete(converter.resampler);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ | SOXR_LINEAR_PHASE, 0);
    // One thread: the programs convert one file after another.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    converter.resampler = soxr_create(input_rate, output_rate, 1, &error, &io, &quality, &runtime);
    // A resampler returned alongside an error is dropped, so the return value alone tells success.
    if (error != nullptr && converter.resampler != nullptr) {
        soxr_delete(converter.resampler);
        converter.resampler = nullptr;
    }
    return converter.resampler != nullptr;
}

std::size_t rate_convert(rate_converter& converter, const double* input, std::size_t count, std::size_t& used,
                         double* output, std::size_t capacity, bool& ok) {
    std::size_t made = 0;
    used = 0;
    // A null input goes with a count of 0, the form libsoxr takes as the end of input.
    ok = soxr_process(converter.resampler, input, input != nullptr ? count : 0, &used, output, capacity, &made) ==
         nullptr;
    return ok ? made : 0;
}

double peak_of(const double* samples, std::size_t count, double peak) {
    for (std::size_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(samples[i]);
        if (magnitude > peak) peak = magnitude;
    }
    return peak;
}

double normalising_gain(double peak) {
    // The negated test also sends a NaN peak to 1.
    if (!(peak >= 0.5)) return 1.0;
    // A peak of 16384 gives 32768 × 0.8913 / 16384, about 1.78.
    return 32768.0 * std::pow(10.0, NORMALISED_PEAK_DBFS / 20.0) / peak;
}

std::uint64_t round_to_16_bits(const double* samples, std::size_t count, double gain, std::int16_t* out) {
    std::uint64_t clipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double value = samples[i] * gain;
        // The limits sit half a unit out: 32767.4 rounds to 32767 unclipped, 32767.5 would round
        // to 32768.
        if (value >= 32767.5) {
            out[i] = 32767;
            ++clipped;
        } else if (value <= -32768.5) {
            out[i] = -32768;
            ++clipped;
        } else {
            // Truncation and the exact remainder: a half goes away from zero,
            // as std::round does, without a call per sample.
            const auto whole = static_cast<std::int32_t>(value);
            const double rest = value - whole;
            // For example, -2.5 gives whole -2 and rest -0.5, hence -3.
            out[i] = static_cast<std::int16_t>(whole + (rest >= 0.5) - (rest <= -0.5));
        }
    }
    return clipped;
}
