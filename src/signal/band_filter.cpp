#include "signal/band_filter.h"

#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int HIGH_PASS_ORDER = 4;
constexpr int LOW_PASS_ORDER = 6;
constexpr double RIPPLE_DB = 0.1;         // the low-pass's passband ripple
constexpr double LOW_PASS_ROOM = 0.95;    // its edge, at most this share of the Nyquist frequency

// An analog section 1 / (s^2 + b s + c), s in units of the edge frequency,
// as a low-pass scaled to c at DC, through the bilinear transform with
// K = tan(pi f / rate).
biquad low_pass_section(double b, double c, double k) {
    const double k2 = k * k;
    const double a0 = 1.0 + b * k + c * k2;
    biquad section;
    section.b0 = c * k2 / a0;
    section.b1 = 2.0 * c * k2 / a0;
    section.b2 = c * k2 / a0;
    section.a1 = (2.0 * c * k2 - 2.0) / a0;
    section.a2 = (1.0 - b * k + c * k2) / a0;
    return section;
}

// The same prototype turned into a high-pass (s -> 1/s): s^2 / (c s^2 + b s + 1),
// unity at high frequencies when c is 1.
biquad high_pass_section(double b, double c, double k) {
    const double k2 = k * k;
    const double a0 = k2 + b * k + c;
    biquad section;
    section.b0 = c / a0;
    section.b1 = -2.0 * c / a0;
    section.b2 = c / a0;
    section.a1 = (2.0 * k2 - 2.0 * c) / a0;
    section.a2 = (k2 - b * k + c) / a0;
    return section;
}

}  // namespace

void band_filter_design(band_filter& filter, double rate) {
    filter = band_filter{};
    const double nyquist = rate / 2.0;
    // Butterworth: poles at -sin(theta) +- j cos(theta), theta = pi (2i - 1) / 2N.
    if (BAND_LOW_EDGE_HZ < LOW_PASS_ROOM * nyquist) {
        const double k = std::tan(PI * BAND_LOW_EDGE_HZ / rate);
        for (int i = 1; i <= HIGH_PASS_ORDER / 2; ++i) {
            const double theta = PI * (2 * i - 1) / (2.0 * HIGH_PASS_ORDER);
            filter.sections[filter.count++] = high_pass_section(2.0 * std::sin(theta), 1.0, k);
        }
    }
    // Chebyshev type I: poles at -sinh(mu) sin(theta) +- j cosh(mu) cos(theta),
    // mu = asinh(1 / epsilon) / N; of even order, its DC gain is the bottom of
    // the ripple, 1 / sqrt(1 + epsilon^2).
    if (BAND_HIGH_EDGE_HZ < LOW_PASS_ROOM * nyquist) {
        const double k = std::tan(PI * BAND_HIGH_EDGE_HZ / rate);
        const double epsilon_squared = std::pow(10.0, RIPPLE_DB / 10.0) - 1.0;
        const double mu = std::asinh(1.0 / std::sqrt(epsilon_squared)) / LOW_PASS_ORDER;
        for (int i = 1; i <= LOW_PASS_ORDER / 2; ++i) {
            const double theta = PI * (2 * i - 1) / (2.0 * LOW_PASS_ORDER);
            const double re = -std::sinh(mu) * std::sin(theta);
            const double im = std::cosh(mu) * std::cos(theta);
            filter.sections[filter.count++] = low_pass_section(-2.0 * re, re * re + im * im, k);
        }
        filter.gain = 1.0 / std::sqrt(1.0 + epsilon_squared);
    }
}

namespace {

// Every section on each sample in turn, `count` of them, their states in
// registers, in direct form I: the sections' chains are independent from
// one sample to the next, so the processor overlaps them, and each
// section's own chain from one output to the next is one multiplication and
// one subtraction, the rest of its sum made beside it.
template <int count>
void run_sections(band_filter& filter, double* samples, std::size_t length) {
    double b0[count], b1[count], b2[count], a1[count], a2[count], x1[count], x2[count], y1[count], y2[count];
    for (int i = 0; i < count; ++i) {
        const biquad& f = filter.sections[i];
        b0[i] = f.b0;
        b1[i] = f.b1;
        b2[i] = f.b2;
        a1[i] = f.a1;
        a2[i] = f.a2;
        x1[i] = f.x1;
        x2[i] = f.x2;
        y1[i] = f.y1;
        y2[i] = f.y2;
    }
    const double gain = filter.gain;
    for (std::size_t n = 0; n < length; ++n) {
        double x = samples[n];
        for (int i = 0; i < count; ++i) {
            const double beside = b0[i] * x + b1[i] * x1[i] + b2[i] * x2[i] - a2[i] * y2[i];
            const double y = beside - a1[i] * y1[i];
            x2[i] = x1[i];
            x1[i] = x;
            y2[i] = y1[i];
            y1[i] = y;
            x = y;
        }
        samples[n] = x * gain;
    }
    // After silence the state decays towards subnormal numbers, which are
    // slow on most processors; far below a 16-bit unit, it is 0. (A block of
    // a few thousand samples cannot take it from here into them.)
    const auto settled = [](double v) { return std::fabs(v) < 1e-25 ? 0.0 : v; };
    for (int i = 0; i < count; ++i) {
        biquad& f = filter.sections[i];
        f.x1 = settled(x1[i]);
        f.x2 = settled(x2[i]);
        f.y1 = settled(y1[i]);
        f.y2 = settled(y2[i]);
    }
}

}  // namespace

void band_filter_run(band_filter& filter, double* samples, std::size_t count) {
    switch (filter.count) {
    // The high-pass alone, or with the low-pass: the only two shapes
    // band_filter_design makes.
    case 5: run_sections<5>(filter, samples, count); break;
    case 2: run_sections<2>(filter, samples, count); break;
    default: break;
    }
}
