// The telephone band, 300 to 3,400 Hz, as a filter of second-order sections
// run on the prepared samples at the output's rate:
//   - a 4th-order Butterworth high-pass at 220 Hz (-3 dB), which removes DC
//     and rumble: down 0.35 dB at 300 Hz, within 0.05 dB above 400 Hz,
//     27 dB down at 100 Hz and more below (45 dB at 60 Hz);
//   - a 6th-order Chebyshev (type I) low-pass with 0.1 dB of ripple up to
//     3,400 Hz, falling steeply above it, where the rate leaves room for it.
// Both are designed from their analog prototypes by the bilinear transform,
// with the edges pre-warped so that they land where they are asked at any
// rate. At a rate whose Nyquist frequency is below 3,400 Hz / 0.95 (under
// 7,158 samples per second) the resampler's own low-pass, at 0.91 of the
// Nyquist frequency, is the band's upper edge and no low-pass is added.
#pragma once

#include <cstddef>

// One second-order section, direct form I:
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

inline constexpr int BAND_FILTER_MAX_SECTIONS = 5;

struct band_filter {
    biquad sections[BAND_FILTER_MAX_SECTIONS];
    int count = 0;
    double gain = 1.0;  // the Chebyshev low-pass's passband level, applied once
};

inline constexpr double BAND_LOW_EDGE_HZ = 220.0;   // the high-pass's -3 dB point
inline constexpr double BAND_HIGH_EDGE_HZ = 3400.0; // the low-pass's ripple edge

// Designs the filter for `rate` samples per second, its state at rest.
void band_filter_design(band_filter& filter, double rate);

// Filters `count` samples in place.
void band_filter_run(band_filter& filter, double* samples, std::size_t count);
