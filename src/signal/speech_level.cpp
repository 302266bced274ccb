#include "signal/speech_level.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr double ENVELOPE_TIME_CONSTANT = 0.03;  // seconds
constexpr double HANGOVER_TIME = 0.2;            // seconds
constexpr double MARGIN_DB = 15.9;
constexpr double FULL_SCALE = 32768.0;
constexpr std::uint64_t NEVER = UINT64_MAX;
// A double's fraction bits, and their value at which the mantissa m (in
// [0.5, 1)) reaches 2^-1/2: m = (1 + fraction / 2^52) / 2.
constexpr std::uint64_t MANTISSA_MASK = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t HALF_OCTAVE_MANTISSA =
    static_cast<std::uint64_t>((1.41421356237309504880 - 1.0) * 4503599627370496.0);

// The level, in dBov, of a mean power of `mean_square` in 16-bit units.
double dbov(double mean_square) { return 10.0 * std::log10(mean_square / (FULL_SCALE * FULL_SCALE)); }

}  // namespace

void speech_meter_start(speech_meter& meter, double rate) {
    meter = speech_meter{};
    meter.smoothing = std::exp(-1.0 / (rate * ENVELOPE_TIME_CONSTANT));
    meter.hangover_samples = static_cast<std::uint64_t>(std::lround(rate * HANGOVER_TIME));
    for (std::uint64_t& last : meter.last_reached) last = NEVER;
    for (int step = 0; step < ENVELOPE_STEPS; ++step) {
        meter.first_in_step[step] = NEVER;
        meter.last_in_step[step] = NEVER;
    }
}

namespace {

// The samples of the gap before sample `n` that the hangover counts, for a
// threshold last reached at `last`.
std::uint64_t hangover_in_gap(const speech_meter& meter, std::uint64_t last, std::uint64_t n) {
    if (last == NEVER) return 0;
    const std::uint64_t gap = n - last - 1;
    return gap < meter.hangover_samples ? gap : meter.hangover_samples;
}

// The activity as if the signal ended now: runs in progress counted to the
// end, the hangover after the last run up to the end.
std::uint64_t active_now(const speech_meter& meter, int j) {
    if (j < meter.thresholds_reached) return meter.active[j] + (meter.samples - meter.run_start[j]);
    return meter.active[j] + hangover_in_gap(meter, meter.last_reached[j], meter.samples);
}

}  // namespace

void speech_meter_take(speech_meter& meter, const double* samples, std::size_t count) {
    const double g = meter.smoothing;
    const double h = 1.0 - g;
    double p = meter.first_stage;
    double q = meter.envelope;
    double sum = meter.sum_of_squares;
    std::uint64_t n = meter.samples;
    int reached_before = meter.thresholds_reached;
    // The envelope's 3 dB step of the last sample (its exponent and half
    // octave, from its bits), and whether that step is counted: while the
    // envelope stays within one step, which is nearly always, the thresholds
    // reached and the step's first sample are as they were, and only the
    // step's last sample moves on.
    std::uint64_t previous_bucket = UINT64_MAX;
    std::uint64_t* previous_last = nullptr;
    for (std::size_t i = 0; i < count; ++i, ++n) {
        const double x = samples[i];
        sum += x * x;
        p = g * p + h * std::fabs(x);
        q = g * q + h * p;
        // Long silence would take the averages into subnormal numbers, which
        // are slow on most processors: far below any threshold, they are 0.
        if (q < 1e-30) {
            p = p < 1e-30 ? 0.0 : p;
            q = 0.0;
        }
        // q = m * 2^e with m in [0.5, 1): the thresholds 2^0 .. 2^(e-1) are
        // reached, and q lies in the 3 dB step 2(e-1) + (m >= 2^-1/2)
        // counted from 2^ENVELOPE_LOWEST_EXPONENT.
        // (From q's own bits, as std::frexp would give them, without a call:
        // q is never negative, and 0 or subnormal only below every level.)
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
        const bool upper_half_octave = (bits & MANTISSA_MASK) >= HALF_OCTAVE_MANTISSA;
        const std::uint64_t bucket = ((bits >> 52) << 1) | (upper_half_octave ? 1 : 0);
        if (bucket == previous_bucket) {
            if (previous_last != nullptr) *previous_last = n;
            continue;
        }
        previous_bucket = bucket;
        previous_last = nullptr;
        const int e = static_cast<int>(bits >> 52) - 1022;
        const int reached = q >= 1.0 ? (e < SPEECH_THRESHOLDS ? e : SPEECH_THRESHOLDS) : 0;
        // Only the thresholds the envelope crossed since the last sample
        // change state: runs that end, and runs that start after a gap.
        for (int j = reached; j < reached_before; ++j) {
            meter.active[j] += n - meter.run_start[j];
            meter.last_reached[j] = n - 1;
        }
        for (int j = reached_before; j < reached; ++j) {
            meter.active[j] += hangover_in_gap(meter, meter.last_reached[j], n);
            meter.run_start[j] = n;
        }
        reached_before = reached;
        const int step = 2 * (e - 1 - ENVELOPE_LOWEST_EXPONENT) + (upper_half_octave ? 1 : 0);
        if (q > 0.0 && step >= 0) {
            const int s = step < ENVELOPE_STEPS ? step : ENVELOPE_STEPS - 1;
            if (meter.first_in_step[s] == NEVER) meter.first_in_step[s] = n;
            meter.last_in_step[s] = n;
            previous_last = &meter.last_in_step[s];
        }
    }
    meter.thresholds_reached = reached_before;
    meter.first_stage = p;
    meter.envelope = q;
    meter.sum_of_squares = sum;
    meter.samples = n;
}

speech_level speech_level_of(const speech_meter& meter) {
    speech_level level;
    std::uint64_t active_counts[SPEECH_THRESHOLDS];
    for (int j = 0; j < SPEECH_THRESHOLDS; ++j) active_counts[j] = active_now(meter, j);
    if (meter.samples == 0 || !(meter.sum_of_squares > 0.0) || active_counts[0] == 0) return level;
    level.found = true;
    level.long_term_dbov = dbov(meter.sum_of_squares / static_cast<double>(meter.samples));
    // The level if the samples active at threshold j were the speech, and
    // its distance above the threshold; the active level is where that
    // distance is the margin.
    double previous_level = dbov(meter.sum_of_squares / static_cast<double>(active_counts[0]));
    double previous_distance = previous_level - dbov(1.0);
    double active = previous_level;
    if (previous_distance > MARGIN_DB) {
        for (int j = 1; j < SPEECH_THRESHOLDS; ++j) {
            if (active_counts[j] == 0) break;  // never reached: the last distance stands
            const double level_j = dbov(meter.sum_of_squares / static_cast<double>(active_counts[j]));
            const double distance = level_j - dbov(std::ldexp(1.0, 2 * j));
            if (distance <= MARGIN_DB) {
                const double t = (previous_distance - MARGIN_DB) / (previous_distance - distance);
                active = previous_level + t * (level_j - previous_level);
                break;
            }
            previous_level = level_j;
            previous_distance = distance;
            active = level_j;
        }
    }
    level.active_dbov = active;
    const double active_power = FULL_SCALE * FULL_SCALE * std::pow(10.0, active / 10.0);
    level.activity = meter.sum_of_squares / (static_cast<double>(meter.samples) * active_power);
    if (level.activity > 1.0) level.activity = 1.0;
    return level;
}

bool envelope_reach(const speech_meter& meter, double level_dbov, std::uint64_t& first, std::uint64_t& last) {
    // The step whose lower edge 2^(ENVELOPE_LOWEST_EXPONENT + k/2) is at or
    // below the level.
    const double amplitude = FULL_SCALE * std::pow(10.0, level_dbov / 20.0);
    int from = static_cast<int>(std::floor(2.0 * std::log2(amplitude))) - 2 * ENVELOPE_LOWEST_EXPONENT;
    if (from < 0) from = 0;
    first = NEVER;
    last = 0;
    bool reached = false;
    for (int step = from; step < ENVELOPE_STEPS; ++step) {
        if (meter.first_in_step[step] == NEVER) continue;
        reached = true;
        if (meter.first_in_step[step] < first) first = meter.first_in_step[step];
        if (meter.last_in_step[step] > last) last = meter.last_in_step[step];
    }
    return reached;
}
