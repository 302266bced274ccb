#include "identify/rate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

using namespace sorvel::codec;

namespace {

// The analysed bytes decode into at most this many samples (ADPCM: two a byte).
constexpr std::size_t MAX_SAMPLES = IDENTIFY_ANALYSED_BYTES * 2;

std::size_t decode(vox_decoder decoder, const std::uint8_t* bytes, std::size_t size, std::int16_t* out) {
    std::size_t length = size;
    if (decoder.encoding == vox_encoding::adpcm) length = std::min(length, MAX_SAMPLES / 2);
    else if (decoder.encoding == vox_encoding::pcm16) length = std::min(length, MAX_SAMPLES * 2) & ~std::size_t{1};
    else length = std::min(length, MAX_SAMPLES);
    return vox_decode(decoder, bytes, length, out);
}

// ---- The rate: pitch and spectral centroid of the loudest frames --------

constexpr std::size_t FRAME = 512;
constexpr std::size_t FFT_SIZE = 1024;
constexpr std::size_t LOUDEST_FRAMES = 16;
constexpr std::size_t MIN_LAG = 12;   // 500 Hz at 6000 samples per second
constexpr std::size_t MAX_LAG = 230;  // 48 Hz at 11025
constexpr double VOICED_CORRELATION = 0.5;

using complex = std::complex<double>;

struct fft_tables {
    std::array<complex, FFT_SIZE / 2> twiddle{};
    std::array<double, FRAME> window{};
    std::array<double, MAX_LAG + 1> window_correlation{};  // the window's own autocorrelation, normalised
};

void fft(std::array<complex, FFT_SIZE>& a, const fft_tables& t, bool inverse) {
    for (std::size_t i = 1, j = 0; i < FFT_SIZE; ++i) {
        std::size_t bit = FFT_SIZE >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= FFT_SIZE; length <<= 1) {
        const std::size_t stride = FFT_SIZE / length;
        for (std::size_t start = 0; start < FFT_SIZE; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                const complex w = inverse ? std::conj(t.twiddle[k * stride]) : t.twiddle[k * stride];
                const complex u = a[start + k];
                const complex b = a[start + k + length / 2];
                // Written out: the library's product checks for infinities at every call.
                const complex v(b.real() * w.real() - b.imag() * w.imag(), b.real() * w.imag() + b.imag() * w.real());
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
            }
        }
    }
}

const fft_tables& tables() {
    static const fft_tables made = [] {
        fft_tables t;
        const double pi = std::acos(-1.0);
        for (std::size_t k = 0; k < FFT_SIZE / 2; ++k)
            t.twiddle[k] = std::polar(1.0, -2.0 * pi * static_cast<double>(k) / FFT_SIZE);
        for (std::size_t i = 0; i < FRAME; ++i)
            t.window[i] = 0.5 - 0.5 * std::cos(2.0 * pi * (static_cast<double>(i) + 0.5) / FRAME);
        double zero = 0;
        for (std::size_t i = 0; i < FRAME; ++i) zero += t.window[i] * t.window[i];
        for (std::size_t lag = 0; lag <= MAX_LAG; ++lag) {
            double sum = 0;
            for (std::size_t i = 0; i + lag < FRAME; ++i) sum += t.window[i] * t.window[i + lag];
            t.window_correlation[lag] = sum / zero;
        }
        return t;
    }();
    return made;
}

struct rate_evidence {
    double lag = 0;       // median pitch period in samples; 0 when no frame is voiced
    double centroid = 0;  // spectral centroid in cycles per sample; 0 when silent
};

// The pitch period of one frame: the shortest lag whose normalised
// autocorrelation comes near the best one, which keeps a period's multiples
// from being taken for it. 0 when the frame is not voiced.
double frame_lag(const std::array<double, MAX_LAG + 2>& correlation, const fft_tables& t) {
    const double zero = correlation[0];
    if (zero <= 0) return 0;
    std::array<double, MAX_LAG + 2> r{};
    for (std::size_t lag = MIN_LAG - 1; lag <= MAX_LAG + 1; ++lag)
        r[lag] = correlation[lag] / zero / t.window_correlation[std::min(lag, MAX_LAG)];
    double best = 0;
    for (std::size_t lag = MIN_LAG; lag <= MAX_LAG; ++lag) best = std::max(best, r[lag]);
    if (best < VOICED_CORRELATION) return 0;
    for (std::size_t lag = MIN_LAG; lag <= MAX_LAG; ++lag) {
        if (r[lag] >= 0.85 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double denominator = r[lag - 1] - 2 * r[lag] + r[lag + 1];
            const double shift = denominator < 0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / denominator : 0.0;
            return static_cast<double>(lag) + std::clamp(shift, -0.5, 0.5);
        }
    }
    return 0;
}

rate_evidence gather_rate_evidence(const std::int16_t* x, std::size_t n) {
    rate_evidence evidence;
    const std::size_t frames = n / FRAME;
    if (frames == 0) return evidence;
    std::vector<std::pair<double, std::size_t>> energies;
    energies.reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        double energy = 0;
        for (std::size_t i = f * FRAME; i < (f + 1) * FRAME; ++i) energy += static_cast<double>(x[i]) * x[i];
        energies.emplace_back(energy, f);
    }
    std::sort(energies.begin(), energies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const double loudest = energies.front().first;
    if (loudest <= 0) return evidence;
    const fft_tables& t = tables();
    std::array<double, FFT_SIZE / 2 + 1> spectrum{};
    std::vector<double> lags;
    // Two frames at a time through one transform: the first as the real
    // part, the second as the imaginary part.
    std::size_t used = 0;
    while (used < std::min(LOUDEST_FRAMES, frames) && energies[used].first >= loudest / 100) ++used;
    std::array<complex, FFT_SIZE> a{};
    for (std::size_t k = 0; k < used; k += 2) {
        const bool pair = k + 1 < used;
        const std::int16_t* first = x + energies[k].second * FRAME;
        const std::int16_t* second = pair ? x + energies[k + 1].second * FRAME : first;
        double first_mean = 0;
        double second_mean = 0;
        for (std::size_t i = 0; i < FRAME; ++i) {
            first_mean += first[i];
            second_mean += second[i];
        }
        first_mean /= FRAME;
        second_mean /= FRAME;
        for (std::size_t i = 0; i < FFT_SIZE; ++i) {
            a[i] = i < FRAME ? complex((first[i] - first_mean) * t.window[i],
                                       pair ? (second[i] - second_mean) * t.window[i] : 0.0)
                             : complex();
        }
        fft(a, t, false);
        // Each frame's power from the shared transform; both powers are
        // real and even, so one inverse transform gives both
        // autocorrelations, the first's real and the second's imaginary.
        std::array<complex, FFT_SIZE> powers{};
        for (std::size_t i = 0; i <= FFT_SIZE / 2; ++i) {
            const complex z = a[i];
            const complex mirror = std::conj(a[(FFT_SIZE - i) % FFT_SIZE]);
            const double first_power = std::norm(z + mirror) / 4;
            const double second_power = std::norm(z - mirror) / 4;
            spectrum[i] += first_power + second_power;
            powers[i] = complex(first_power, second_power);
            if (i > 0 && i < FFT_SIZE / 2) powers[FFT_SIZE - i] = powers[i];
        }
        fft(powers, t, true);
        std::array<double, MAX_LAG + 2> correlation{};
        for (std::size_t lag = 0; lag <= MAX_LAG + 1; ++lag) correlation[lag] = powers[lag].real();
        double lag = frame_lag(correlation, t);
        if (lag > 0) lags.push_back(lag);
        if (!pair) continue;
        for (std::size_t lag_index = 0; lag_index <= MAX_LAG + 1; ++lag_index)
            correlation[lag_index] = powers[lag_index].imag();
        lag = frame_lag(correlation, t);
        if (lag > 0) lags.push_back(lag);
    }
    double weighted = 0;
    double total = 0;
    for (std::size_t i = 2; i <= FFT_SIZE / 2; ++i) {
        weighted += static_cast<double>(i) * spectrum[i];
        total += spectrum[i];
    }
    if (total > 0) evidence.centroid = weighted / total / FFT_SIZE;
    // A pitch only from enough voiced frames: a few may be chance.
    if (lags.size() >= 4) {
        std::sort(lags.begin(), lags.end());
        evidence.lag = lags[lags.size() / 2];
    }
    return evidence;
}

// Speech's pitch and centroid, as natural logarithms of hertz, and how widely
// they spread: read at the right rate, a file's figures fall near these; at a
// wrong rate they are a third or more away. Voices' pitches gather round two
// centres, lower voices' and higher ones'.
constexpr double LOW_PITCH_LOG = 4.70;      // 110 Hz
constexpr double HIGH_PITCH_LOG = 5.30;     // 200 Hz
constexpr double PITCH_LOG_SPREAD = 0.12;
constexpr double CENTROID_LOG_MEAN = 6.61;  // 740 Hz
constexpr double CENTROID_LOG_SPREAD = 0.15;

constexpr std::array<int, 3> RATES = {6000, 8000, 11025};

void choose_rate(const rate_evidence& evidence, identification& found) {
    std::array<double, 3> log_likelihood{};
    bool any = false;
    for (std::size_t r = 0; r < RATES.size(); ++r) {
        const double rate = RATES[r];
        if (evidence.lag > 0) {
            const double pitch = std::log(rate / evidence.lag);
            const double low = (pitch - LOW_PITCH_LOG) / PITCH_LOG_SPREAD;
            const double high = (pitch - HIGH_PITCH_LOG) / PITCH_LOG_SPREAD;
            const double density = 0.5 * std::exp(-0.5 * low * low) + 0.5 * std::exp(-0.5 * high * high);
            log_likelihood[r] += std::log(density + 1e-300);
            any = true;
        }
        if (evidence.centroid > 0) {
            const double z = (std::log(rate * evidence.centroid) - CENTROID_LOG_MEAN) / CENTROID_LOG_SPREAD;
            log_likelihood[r] -= 0.5 * z * z;
            any = true;
        }
    }
    found.rate = 8000;
    found.rate_confidence = 0;
    if (any) {
        const double top = *std::max_element(log_likelihood.begin(), log_likelihood.end());
        double sum = 0;
        std::size_t best = 0;
        for (std::size_t r = 0; r < RATES.size(); ++r) {
            sum += std::exp(log_likelihood[r] - top);
            if (log_likelihood[r] == top) best = r;
        }
        found.rate = RATES[best];
        found.rate_confidence = 1.0 / sum;
    }
    found.rate_unsure = found.rate_confidence < IDENTIFY_RATE_CONFIDENT;
    found.pitch_hz = evidence.lag > 0 ? found.rate / evidence.lag : 0;
    found.centroid_hz = found.rate * evidence.centroid;
}

}  // namespace

void identify_rate(vox_decoder decoder, const std::uint8_t* bytes, std::size_t size, identification& found) {
    std::vector<std::int16_t> samples(MAX_SAMPLES);
    const std::size_t n = decode(decoder, bytes, std::min(size, IDENTIFY_ANALYSED_BYTES), samples.data());
    choose_rate(gather_rate_evidence(samples.data(), n), found);
}
