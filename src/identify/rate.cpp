#include "identify/rate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace sorvel::codec;

namespace {

// At most this many decoded samples are looked at: 32 s at 8000 per second,
// enough to pass a long leading silence, and a bounded amount of work.
constexpr std::size_t RATE_MAX_SAMPLES = std::size_t{1} << 18;

using complex = std::complex<double>;

// ---- Transforms ----------------------------------------------------------

template <std::size_t N>
struct fft_tables {
    std::array<complex, N / 2> twiddle{};
    std::array<double, N / 2> window{};  // a Hann window over the first half: frames are zero-padded to N
};

template <std::size_t N>
const fft_tables<N>& tables() {
    static const fft_tables<N> made = [] {
        fft_tables<N> t;
        const double pi = std::acos(-1.0);
        for (std::size_t k = 0; k < N / 2; ++k) t.twiddle[k] = std::polar(1.0, -2.0 * pi * static_cast<double>(k) / N);
        for (std::size_t i = 0; i < N / 2; ++i)
            t.window[i] = 0.5 - 0.5 * std::cos(2.0 * pi * (static_cast<double>(i) + 0.5) / (N / 2));
        return t;
    }();
    return made;
}

template <std::size_t N>
void fft(std::array<complex, N>& a, const fft_tables<N>& t, bool inverse) {
    for (std::size_t i = 1, j = 0; i < N; ++i) {
        std::size_t bit = N >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= N; length <<= 1) {
        const std::size_t stride = N / length;
        for (std::size_t start = 0; start < N; start += length) {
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

// The power spectra (bins 0 to N/2) of two frames of N/2 samples at once,
// each less its mean and windowed: the first as the real part, the second
// (or nothing) as the imaginary part of one transform.
template <std::size_t N>
void frame_powers(const std::int16_t* first, const std::int16_t* second, std::array<complex, N>& a,
                  std::array<double, N / 2 + 1>& first_power, std::array<double, N / 2 + 1>& second_power) {
    const fft_tables<N>& t = tables<N>();
    constexpr std::size_t frame = N / 2;
    double first_mean = 0;
    double second_mean = 0;
    for (std::size_t i = 0; i < frame; ++i) {
        first_mean += first[i];
        second_mean += second != nullptr ? second[i] : 0;
    }
    first_mean /= frame;
    second_mean /= frame;
    for (std::size_t i = 0; i < N; ++i) {
        a[i] = i < frame ? complex((first[i] - first_mean) * t.window[i],
                                   second != nullptr ? (second[i] - second_mean) * t.window[i] : 0.0)
                         : complex();
    }
    fft(a, t, false);
    for (std::size_t i = 0; i <= N / 2; ++i) {
        const complex z = a[i];
        const complex mirror = std::conj(a[(N - i) % N]);
        first_power[i] = std::norm(z + mirror) / 4;
        second_power[i] = std::norm(z - mirror) / 4;
    }
}

// ---- Pitch: frames of 512 samples ----------------------------------------

constexpr std::size_t PITCH_FFT = 1024;
constexpr std::size_t PITCH_FRAME = PITCH_FFT / 2;
constexpr std::size_t LOUDEST_FRAMES = 16;
constexpr std::size_t MIN_LAG = 12;   // 500 Hz at 6000 samples per second
constexpr std::size_t MAX_LAG = 280;  // 57 Hz at 16000
constexpr double VOICED_CORRELATION = 0.5;

const std::array<double, MAX_LAG + 2>& window_correlation() {
    static const std::array<double, MAX_LAG + 2> made = [] {
        std::array<double, MAX_LAG + 2> c{};
        const auto& w = tables<PITCH_FFT>().window;
        double zero = 0;
        for (std::size_t i = 0; i < PITCH_FRAME; ++i) zero += w[i] * w[i];
        for (std::size_t lag = 0; lag <= MAX_LAG + 1; ++lag) {
            double sum = 0;
            for (std::size_t i = 0; i + lag < PITCH_FRAME; ++i) sum += w[i] * w[i + lag];
            c[lag] = sum / zero;
        }
        return c;
    }();
    return made;
}

// The pitch period of one frame: the shortest lag whose normalised
// autocorrelation comes near the best one, which keeps a period's multiples
// from being taken for it. 0 when the frame is not voiced.
double frame_lag(const std::array<double, MAX_LAG + 2>& correlation) {
    const double zero = correlation[0];
    if (zero <= 0) return 0;
    const auto& w = window_correlation();
    std::array<double, MAX_LAG + 2> r{};
    for (std::size_t lag = MIN_LAG - 1; lag <= MAX_LAG + 1; ++lag) r[lag] = correlation[lag] / zero / w[lag];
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

struct frame_energy {
    double energy;
    std::size_t index;
};

// The loudest frames of `length` samples, loudest first, down to a
// thousandth of the loudest (30 dB): the sound, not the pauses between.
std::size_t loudest_frames(const std::int16_t* x, std::size_t n, std::size_t length, std::size_t most,
                           std::vector<frame_energy>& energies) {
    energies.clear();
    const std::size_t frames = n / length;
    for (std::size_t f = 0; f < frames; ++f) {
        double energy = 0;
        for (std::size_t i = f * length; i < (f + 1) * length; ++i) energy += static_cast<double>(x[i]) * x[i];
        energies.push_back({energy, f});
    }
    std::sort(energies.begin(), energies.end(), [](const frame_energy& a, const frame_energy& b) {
        return a.energy > b.energy || (a.energy == b.energy && a.index < b.index);
    });
    if (energies.empty() || energies.front().energy <= 0) return 0;
    std::size_t used = 0;
    while (used < std::min(most, energies.size()) && energies[used].energy >= energies.front().energy / 1000) ++used;
    return used;
}

// Steady narrow peaks of the loud frames: each frame's peaks that stand
// above the spectrum round them, gathered over the frames by frequency. A
// standard tone may last no more than 50 ms, a few such frames.
constexpr std::size_t FRAME_PEAKS = 6;
constexpr double FRAME_PROMINENCE = 30;   // 15 dB
constexpr double FRAME_PEAK_SHARE = 0.02;
constexpr double CLUSTER_WIDTH = 0.004;   // share of the frequency
constexpr std::size_t CLUSTER_FRAMES = 2;

struct frame_peak {
    double frequency;
    double power;
};

void frame_peaks(const std::array<double, PITCH_FFT / 2 + 1>& p, std::vector<frame_peak>& peaks, double& total) {
    double frame_total = 0;
    for (std::size_t i = 2; i < PITCH_FFT / 2; ++i) frame_total += p[i];
    total += frame_total;
    if (frame_total <= 0) return;
    constexpr std::size_t lobe = 4;   // the Hann window's main lobe, the frame zero-padded to twice its length
    constexpr std::size_t apart = 4;  // a peak is the highest this far either side
    constexpr std::size_t far = 20;
    std::size_t found = 0;
    for (std::size_t k = apart + 2; k + far < PITCH_FFT / 2 && found < FRAME_PEAKS; ++k) {
        bool highest = p[k] > 0;
        for (std::size_t i = k - apart; i <= k + apart && highest; ++i) highest = i == k || p[i] < p[k] || (i > k && p[i] == p[k]);
        if (!highest) continue;
        const auto mean = [&p](std::size_t from, std::size_t to) {
            double sum = 0;
            for (std::size_t i = from; i <= to; ++i) sum += p[i];
            return sum / static_cast<double>(to - from + 1);
        };
        const std::size_t left_from = k > far ? k - far : 2;
        const double left = k - lobe - 2 > left_from ? mean(left_from, k - lobe - 2) : p[k];
        const double background = std::min(left, mean(k + lobe + 2, k + far)) + frame_total * 1e-12;
        if (p[k] < FRAME_PROMINENCE * background) continue;
        double power = 0;
        for (std::size_t i = k - lobe; i <= k + lobe; ++i) power += p[i];
        if (power < FRAME_PEAK_SHARE * frame_total) continue;
        const double below = std::log(p[k - 1] + 1e-300);
        const double at = std::log(p[k]);
        const double above = std::log(p[k + 1] + 1e-300);
        const double curvature = below - 2 * at + above;
        const double shift = curvature < 0 ? std::clamp(0.5 * (below - above) / curvature, -0.5, 0.5) : 0.0;
        peaks.push_back({(static_cast<double>(k) + shift) / PITCH_FFT, power});
        ++found;
    }
}

// The frames' peaks gathered by frequency: those found in CLUSTER_FRAMES
// frames or more, strongest first, with their shares of the frames' power.
void gather_peaks(std::vector<frame_peak>& peaks, double total, rate_features& features) {
    std::sort(peaks.begin(), peaks.end(), [](const frame_peak& a, const frame_peak& b) { return a.frequency < b.frequency; });
    std::array<rate_peak, RATE_MAX_PEAKS> kept{};
    std::size_t count = 0;
    double tonal = 0;
    for (std::size_t i = 0; i < peaks.size();) {
        std::size_t j = i + 1;
        double power = peaks[i].power;
        double weighted = peaks[i].frequency * peaks[i].power;
        while (j < peaks.size() && peaks[j].frequency - peaks[j - 1].frequency <= CLUSTER_WIDTH * peaks[j].frequency) {
            power += peaks[j].power;
            weighted += peaks[j].frequency * peaks[j].power;
            ++j;
        }
        if (j - i >= CLUSTER_FRAMES && total > 0) {
            const rate_peak peak{weighted / power, power / total};
            tonal += peak.share;
            std::size_t place = std::min(count, RATE_MAX_PEAKS);
            while (place > 0 && kept[place - 1].share < peak.share) --place;
            if (place < RATE_MAX_PEAKS) {
                for (std::size_t m = std::min(count, RATE_MAX_PEAKS - 1); m > place; --m) kept[m] = kept[m - 1];
                kept[place] = peak;
                count = std::min(count + 1, RATE_MAX_PEAKS);
            }
        }
        i = j;
    }
    std::size_t strong = 0;
    while (strong < count && kept[strong].share >= 0.01 * kept[0].share) ++strong;
    features.tone_count = strong;
    features.tones = kept;
    features.tone_share = tonal;
}

void measure_pitch(const std::int16_t* x, std::size_t n, rate_features& features) {
    std::vector<frame_energy> energies;
    const std::size_t used = loudest_frames(x, n, PITCH_FRAME, LOUDEST_FRAMES, energies);
    if (used == 0) return;
    const fft_tables<PITCH_FFT>& t = tables<PITCH_FFT>();
    std::array<complex, PITCH_FFT> a{};
    std::array<double, PITCH_FFT / 2 + 1> first{};
    std::array<double, PITCH_FFT / 2 + 1> second{};
    std::array<double, LOUDEST_FRAMES> lags{};
    std::size_t voiced = 0;
    std::vector<frame_peak> peaks;
    peaks.reserve(LOUDEST_FRAMES * FRAME_PEAKS);
    double peak_total = 0;
    double weighted = 0;
    double total = 0;
    for (std::size_t k = 0; k < used; k += 2) {
        const bool pair = k + 1 < used;
        frame_powers<PITCH_FFT>(x + energies[k].index * PITCH_FRAME,
                                pair ? x + energies[k + 1].index * PITCH_FRAME : nullptr, a, first, second);
        frame_peaks(first, peaks, peak_total);
        if (pair) frame_peaks(second, peaks, peak_total);
        // Both powers are real and even, so one inverse transform gives both
        // autocorrelations, the first's real and the second's imaginary.
        for (std::size_t i = 0; i <= PITCH_FFT / 2; ++i) {
            a[i] = complex(first[i], second[i]);
            if (i > 0 && i < PITCH_FFT / 2) a[PITCH_FFT - i] = a[i];
            if (i >= 2) {
                weighted += static_cast<double>(i) * (first[i] + second[i]);
                total += first[i] + second[i];
            }
        }
        fft(a, t, true);
        std::array<double, MAX_LAG + 2> correlation{};
        for (std::size_t part = 0; part < (pair ? 2u : 1u); ++part) {
            for (std::size_t lag = 0; lag <= MAX_LAG + 1; ++lag)
                correlation[lag] = part == 0 ? a[lag].real() : a[lag].imag();
            const double lag = frame_lag(correlation);
            if (lag > 0) lags[voiced++] = lag;
        }
    }
    if (total > 0) features.centroid = weighted / total / PITCH_FFT;
    gather_peaks(peaks, peak_total, features);
    // A pitch only from enough voiced frames: a few may be chance.
    if (voiced >= 4) {
        std::sort(lags.begin(), lags.begin() + static_cast<std::ptrdiff_t>(voiced));
        features.lag = lags[voiced / 2];
    }
}

// ---- The long-term spectrum: frames of 2048 samples ----------------------

constexpr std::size_t SPECTRUM_FFT = 4096;
constexpr std::size_t SPECTRUM_FRAME = SPECTRUM_FFT / 2;
constexpr std::size_t SPECTRUM_BINS = SPECTRUM_FFT / 2 + 1;
constexpr std::size_t SPECTRUM_FRAMES = 16;
// A peak stands this many times above the spectrum a few bins either side
// (20 dB), and carries a hundredth of the strongest peak's power or more.
constexpr double PEAK_PROMINENCE = 100;
constexpr double PEAK_FLOOR = 0.01;
// The band edge: the spectrum in groups of this many bins (62.5 Hz at
// 8000), a drop of this many tenths of a decade (dB / 10) from the groups
// below to every group above.
constexpr std::size_t EDGE_GROUP = 32;
constexpr std::size_t EDGE_GROUPS = (SPECTRUM_BINS - 1) / EDGE_GROUP;
constexpr double EDGE_DROP = 1.5;

void find_peaks(const std::array<double, SPECTRUM_BINS>& s, double total, rate_features& features) {
    std::array<rate_peak, RATE_MAX_PEAKS> kept{};
    std::size_t count = 0;
    const auto mean = [&s](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i <= to; ++i) sum += s[i];
        return sum / static_cast<double>(to - from + 1);
    };
    constexpr std::size_t lobe = 4;   // the Hann window's main lobe at twice the frame's length
    constexpr std::size_t near = 12;  // the background a little beyond it
    double tonal = 0;
    for (std::size_t k = near + 1; k + near + 1 < SPECTRUM_BINS; ++k) {
        bool highest = s[k] > 0;
        for (std::size_t i = k - 8; i <= k + 8 && highest; ++i) highest = i == k || s[i] < s[k] || (i > k && s[i] == s[k]);
        if (!highest) continue;
        const double background =
            std::min(mean(k - near, k - lobe - 2), mean(k + lobe + 2, k + near)) + total * 1e-12;
        if (s[k] < PEAK_PROMINENCE * background) continue;
        double power = 0;
        for (std::size_t i = k - lobe; i <= k + lobe; ++i) power += s[i];
        // Where the peak lies between bins, from the logarithms of the three
        // round it (exact for the Gaussian the Hann window's lobe is close to).
        const double below = std::log(s[k - 1] + 1e-300);
        const double at = std::log(s[k]);
        const double above = std::log(s[k + 1] + 1e-300);
        const double curvature = below - 2 * at + above;
        const double shift = curvature < 0 ? std::clamp(0.5 * (below - above) / curvature, -0.5, 0.5) : 0.0;
        const rate_peak peak{(static_cast<double>(k) + shift) / SPECTRUM_FFT, power / total};
        tonal += peak.share;
        // The strongest RATE_MAX_PEAKS, strongest first.
        std::size_t at_place = std::min(count, RATE_MAX_PEAKS);
        while (at_place > 0 && kept[at_place - 1].share < peak.share) --at_place;
        if (at_place >= RATE_MAX_PEAKS) continue;
        for (std::size_t i = std::min(count, RATE_MAX_PEAKS - 1); i > at_place; --i) kept[i] = kept[i - 1];
        kept[at_place] = peak;
        count = std::min(count + 1, RATE_MAX_PEAKS);
    }
    std::size_t strong = 0;
    while (strong < count && kept[strong].share >= PEAK_FLOOR * kept[0].share) ++strong;
    features.peak_count = strong;
    features.peaks = kept;
    features.tonal_share = tonal;
}

void find_edge(const std::array<double, SPECTRUM_BINS>& s, rate_features& features) {
    std::array<double, EDGE_GROUPS> level{};
    for (std::size_t g = 0; g < EDGE_GROUPS; ++g) {
        double sum = 0;
        for (std::size_t i = g * EDGE_GROUP; i < (g + 1) * EDGE_GROUP; ++i) sum += s[i];
        level[g] = std::log10(sum / EDGE_GROUP + 1e-3);
    }
    // The place where the groups below stand furthest above every group
    // above, if by EDGE_DROP or more.
    std::array<double, EDGE_GROUPS + 1> highest_above{};
    highest_above[EDGE_GROUPS] = -1e9;
    for (std::size_t g = EDGE_GROUPS; g-- > 0;) highest_above[g] = std::max(highest_above[g + 1], level[g]);
    double best_drop = 0;
    std::size_t cliff = 0;
    for (std::size_t g = EDGE_GROUPS - 2; g >= 6; --g) {
        const double below = (level[g - 1] + level[g - 2] + level[g - 3]) / 3;
        const double drop = below - highest_above[g + 1];
        if (drop > best_drop) {
            best_drop = drop;
            cliff = g;
        }
    }
    features.edge_drop = best_drop;
    if (best_drop < EDGE_DROP) return;
    // The edge itself: the highest bin near the cliff whose neighbourhood
    // stands above the level half-way down it.
    const double below = (level[cliff - 1] + level[cliff - 2] + level[cliff - 3]) / 3;
    const double half_way = std::pow(10.0, 0.5 * (below + highest_above[cliff + 1]));
    constexpr std::size_t smoothing = 4;
    std::size_t edge = (cliff - 3) * EDGE_GROUP;
    for (std::size_t i = (cliff - 3) * EDGE_GROUP; i < (cliff + 2) * EDGE_GROUP && i + smoothing < SPECTRUM_BINS; ++i) {
        double sum = 0;
        for (std::size_t j = i - smoothing; j <= i + smoothing; ++j) sum += s[j];
        if (sum / (2 * smoothing + 1) >= half_way) edge = i;
    }
    features.edge = static_cast<double>(edge) / SPECTRUM_FFT;
}

void measure_spectrum(const std::int16_t* x, std::size_t n, rate_features& features) {
    std::vector<frame_energy> energies;
    const std::size_t used = loudest_frames(x, n, SPECTRUM_FRAME, SPECTRUM_FRAMES, energies);
    if (used == 0) return;
    auto a = std::make_unique<std::array<complex, SPECTRUM_FFT>>();
    std::array<double, SPECTRUM_BINS> first{};
    std::array<double, SPECTRUM_BINS> second{};
    std::array<double, SPECTRUM_BINS> spectrum{};
    for (std::size_t k = 0; k < used; k += 2) {
        const bool pair = k + 1 < used;
        frame_powers<SPECTRUM_FFT>(x + energies[k].index * SPECTRUM_FRAME,
                                   pair ? x + energies[k + 1].index * SPECTRUM_FRAME : nullptr, *a, first, second);
        for (std::size_t i = 0; i < SPECTRUM_BINS; ++i) spectrum[i] += first[i] + (pair ? second[i] : 0.0);
    }
    double total = 0;
    for (std::size_t i = 2; i < SPECTRUM_BINS; ++i) total += spectrum[i];
    if (total <= 0) return;
    find_peaks(spectrum, total, features);
    find_edge(spectrum, features);
}

// ---- Standard tones --------------------------------------------------------

// The frequencies (Hz) that name a rate outright, each in a set whose members
// make a signal together: a DTMF digit is one low and one high tone, a
// call-progress tone a pair or a single tone, a special information tone
// two or three of its segments.
enum class tone_set { dtmf_low, dtmf_high, dial_350_440, ring_440_480, busy_480_620, single, sit };

struct standard_tone {
    double hz;
    tone_set set;
};

constexpr std::array<standard_tone, 22> STANDARD_TONES = {{
    {697, tone_set::dtmf_low},      {770, tone_set::dtmf_low},       {852, tone_set::dtmf_low},
    {941, tone_set::dtmf_low},      {1209, tone_set::dtmf_high},     {1336, tone_set::dtmf_high},
    {1477, tone_set::dtmf_high},    {1633, tone_set::dtmf_high},     {350, tone_set::dial_350_440},
    {440, tone_set::dial_350_440},  {440, tone_set::ring_440_480},   {480, tone_set::ring_440_480},
    {480, tone_set::busy_480_620},  {620, tone_set::busy_480_620},   {400, tone_set::single},
    {425, tone_set::single},        {450, tone_set::single},         {913.8, tone_set::sit},
    {985.2, tone_set::sit},         {1370.6, tone_set::sit},         {1428.5, tone_set::sit},
    {1776.7, tone_set::sit},
}};
constexpr std::size_t TONE_SETS = 7;

// Standard tones are made to well within this share of their frequency; two
// candidate rates' readings of one set of standard tones lie further apart.
constexpr double TONE_TOLERANCE = 0.005;
// Mains hum: the lowest strong peak at 50 or 60 Hz, every other one a
// multiple of it.
constexpr std::array<double, 2> MAINS_HZ = {50, 60};
constexpr double HUM_TOLERANCE = 0.02;
constexpr int HUM_HARMONICS = 40;
// The peaks must hold this share of the power for a file to be taken for
// tones.
constexpr double TONAL_SHARE = 0.6;

constexpr std::array<int, 4> RATES = {6000, 8000, 11025, 16000};

bool near(double hz, double standard, double tolerance) { return std::abs(hz - standard) <= tolerance * standard; }

// Whether the peaks are standard tones at `rate`, and then the strongest
// one's frequency: every strong peak a standard tone, or a product of them
// (a clipped tone's harmonics, two tones' sums and differences), the
// strongest one a standard tone, and each tone found part of a whole signal
// (at 8000 per second a lone 440 Hz is a note, not a tone of the network).
double standard_tones_in(const rate_features& f, double rate) {
    std::array<bool, STANDARD_TONES.size()> hit{};
    std::array<double, RATE_MAX_PEAKS> matched{};
    std::size_t matched_count = 0;
    std::array<bool, RATE_MAX_PEAKS> standard{};
    for (std::size_t p = 0; p < f.peak_count; ++p) {
        const double hz = f.peaks[p].frequency * rate;
        for (std::size_t t = 0; t < STANDARD_TONES.size(); ++t) {
            if (!near(hz, STANDARD_TONES[t].hz, TONE_TOLERANCE)) continue;
            hit[t] = true;
            standard[p] = true;
        }
        if (standard[p]) matched[matched_count++] = hz;
        else if (p == 0) return 0;
    }
    // Products of the tones: n1 f1 + n2 f2 for small whole n1, n2.
    for (std::size_t p = 0; p < f.peak_count; ++p) {
        if (standard[p]) continue;
        const double hz = f.peaks[p].frequency * rate;
        bool explained = false;
        for (std::size_t i = 0; i < matched_count && !explained; ++i) {
            for (std::size_t j = i; j < matched_count && !explained; ++j) {
                for (int a = -4; a <= 5 && !explained; ++a) {
                    for (int b = -4; b <= 5 && !explained; ++b) {
                        if (std::abs(a) + std::abs(b) > 5) continue;
                        const double product = a * matched[i] + b * matched[j];
                        explained = product > 0 && near(hz, product, TONE_TOLERANCE);
                    }
                }
            }
        }
        if (!explained) return 0;
    }
    std::array<std::size_t, TONE_SETS> members{};
    for (std::size_t t = 0; t < STANDARD_TONES.size(); ++t)
        if (hit[t]) ++members[static_cast<std::size_t>(STANDARD_TONES[t].set)];
    const auto whole = [&members](tone_set set) {
        const auto count = [&members](tone_set s) { return members[static_cast<std::size_t>(s)]; };
        switch (set) {
        case tone_set::dtmf_low:
        case tone_set::dtmf_high: return count(tone_set::dtmf_low) >= 1 && count(tone_set::dtmf_high) >= 1;
        case tone_set::single: return true;
        case tone_set::sit: return count(tone_set::sit) >= 2;
        case tone_set::dial_350_440:
        case tone_set::ring_440_480:
        case tone_set::busy_480_620: break;
        }
        return count(set) == 2;
    };
    for (std::size_t i = 0; i < matched_count; ++i) {
        bool in_whole = false;
        for (const standard_tone& t : STANDARD_TONES)
            in_whole = in_whole || (near(matched[i], t.hz, TONE_TOLERANCE) && whole(t.set));
        if (!in_whole) return 0;
    }
    return matched_count > 0 ? matched[0] : 0;
}

// Standard tones among the loud frames' recurring peaks (short tones
// such as DTMF digits), or the long-term spectrum's (steady tones close
// together, which the short frames do not part).
double standard_tones_at(const rate_features& features, double rate) {
    if (features.tone_share >= TONAL_SHARE && features.tone_count > 0) {
        rate_features frames;
        frames.peak_count = features.tone_count;
        frames.peaks = features.tones;
        const double found = standard_tones_in(frames, rate);
        if (found > 0) return found;
    }
    if (features.tonal_share >= TONAL_SHARE && features.peak_count > 0) return standard_tones_in(features, rate);
    return 0;
}

// Whether the peaks are mains hum at `rate`: its fundamental (Hz) or 0.
double hum_at(const rate_features& f, double rate) {
    if (f.peak_count == 0) return 0;
    double lowest = f.peaks[0].frequency;
    for (std::size_t p = 1; p < f.peak_count; ++p) lowest = std::min(lowest, f.peaks[p].frequency);
    for (const double mains : MAINS_HZ) {
        if (!near(lowest * rate, mains, HUM_TOLERANCE)) continue;
        bool all = true;
        for (std::size_t p = 0; p < f.peak_count && all; ++p) {
            const double multiple = f.peaks[p].frequency / lowest;
            const double whole = std::round(multiple);
            all = whole >= 1 && whole <= HUM_HARMONICS && std::abs(multiple - whole) <= HUM_TOLERANCE;
        }
        if (all) return mains;
    }
    return 0;
}

// ---- Speech ------------------------------------------------------------------

// Speech's figures, as natural logarithms of hertz, and how widely they
// spread: read at the right rate, a file's figures fall near these. Voices'
// pitches gather round two centres, lower voices' and higher ones'.
constexpr double LOW_PITCH_LOG = 4.70;      // 110 Hz
constexpr double HIGH_PITCH_LOG = 5.30;     // 200 Hz
constexpr double PITCH_LOG_SPREAD = 0.15;
constexpr double CENTROID_LOG_MEAN = 6.61;  // 740 Hz
constexpr double CENTROID_LOG_SPREAD = 0.2;
// Content that stops short of the band's edge, with a steep fall, stops
// where a telephone channel or an 8000-per-second recording stopped it:
// within these hertz. No two candidate rates put one edge in that range.
constexpr double EDGE_WITHIN = 0.44;        // cycles per sample below which the content stops short
constexpr double EDGE_LOW_HZ = 3300;
constexpr double EDGE_HIGH_HZ = 4100;
// How often answers on each basis were right on the labelled recordings
// they were tuned on: tones and hum nearly always, a telephone band edge 96
// times in a hundred (a master recorded at 11025 or 16000 per second and
// resampled shows an edge at other hertz). Pitch and centroid alone settle
// nothing: their likelihood names the likeliest rate, unsure, below these.
constexpr double TONE_CONFIDENCE = 0.99;
constexpr double BAND_CONFIDENCE = 0.96;
constexpr double UNSURE_CONFIDENCE_CAP = 0.9;

double log_gauss(double value, double mean, double spread) {
    const double z = (value - mean) / spread;
    return -0.5 * z * z;
}

}  // namespace

rate_features measure_rate_features(const std::int16_t* samples, std::size_t n) {
    rate_features features;
    if (samples == nullptr || n == 0) return features;
    measure_pitch(samples, n, features);
    measure_spectrum(samples, n, features);
    return features;
}

void decide_rate(const rate_features& f, identification& found) {
    found.rate = 8000;
    found.rate_confidence = 0;
    found.rate_unsure = true;
    found.rate_decided_by = rate_basis::none;
    found.rate_tone_hz = 0;
    const auto finish = [&found, &f] {
        found.pitch_hz = f.lag > 0 ? found.rate / f.lag : 0;
        found.centroid_hz = found.rate * f.centroid;
    };
    const bool tonal = f.tone_share >= TONAL_SHARE && f.tone_count > 0;
    const bool steady = f.tonal_share >= TONAL_SHARE && f.peak_count > 0;
    if (tonal || steady) {
        std::size_t fits = 0;
        for (const int rate : RATES) {
            double tone = standard_tones_at(f, rate);
            rate_basis basis = rate_basis::tones;
            if (tone == 0 && steady) {
                tone = hum_at(f, rate);
                basis = rate_basis::hum;
            }
            if (tone == 0) continue;
            if (fits++ == 0) {
                found.rate = rate;
                found.rate_decided_by = basis;
                found.rate_tone_hz = tone;
            }
        }
        if (fits == 1) {
            found.rate_confidence = TONE_CONFIDENCE;
            found.rate_unsure = false;
        } else {
            // Tones that fit no candidate rate, or more than one.
            found.rate_decided_by = rate_basis::fits_none;
            found.rate_tone_hz = 0;
            found.rate = 8000;
        }
        finish();
        return;
    }

    std::array<double, RATES.size()> log_likelihood{};
    bool any = false;
    for (std::size_t r = 0; r < RATES.size(); ++r) {
        const double rate = RATES[r];
        if (f.lag > 0) {
            const double pitch = std::log(rate / f.lag);
            const double density = 0.5 * std::exp(log_gauss(pitch, LOW_PITCH_LOG, PITCH_LOG_SPREAD)) +
                                   0.5 * std::exp(log_gauss(pitch, HIGH_PITCH_LOG, PITCH_LOG_SPREAD));
            log_likelihood[r] += std::log(density + 1e-300);
            any = true;
        }
        if (f.centroid > 0) {
            log_likelihood[r] += log_gauss(std::log(rate * f.centroid), CENTROID_LOG_MEAN, CENTROID_LOG_SPREAD);
            any = true;
        }
    }
    if (any) {
        const double top = *std::max_element(log_likelihood.begin(), log_likelihood.end());
        double sum = 0;
        std::size_t best = 0;
        for (std::size_t r = 0; r < RATES.size(); ++r) {
            sum += std::exp(log_likelihood[r] - top);
            if (log_likelihood[r] == top) best = r;
        }
        found.rate = RATES[best];
        found.rate_confidence = std::min(1.0 / sum, UNSURE_CONFIDENCE_CAP);
        found.rate_decided_by = rate_basis::speech;
    }
    // The band's edge settles the rate where it puts the edge in a
    // telephone channel's range at one candidate rate.
    if (f.edge < EDGE_WITHIN) {
        std::size_t fits = 0;
        int fitting = 0;
        for (const int rate : RATES) {
            const double hz = rate * f.edge;
            if (hz >= EDGE_LOW_HZ && hz <= EDGE_HIGH_HZ) {
                ++fits;
                fitting = rate;
            }
        }
        if (fits == 1) {
            found.rate = fitting;
            found.rate_confidence = BAND_CONFIDENCE;
            found.rate_unsure = false;
            found.rate_decided_by = rate_basis::band;
        }
    }
    finish();
}

void identify_rate(vox_decoder decoder, const std::uint8_t* bytes, std::size_t size, identification& found) {
    std::size_t length = std::min(size, IDENTIFY_ANALYSED_BYTES);
    if (decoder.encoding == vox_encoding::adpcm) length = std::min(length, RATE_MAX_SAMPLES / 2);
    else if (decoder.encoding == vox_encoding::pcm16) length = std::min(length, RATE_MAX_SAMPLES * 2) & ~std::size_t{1};
    else length = std::min(length, RATE_MAX_SAMPLES);
    std::vector<std::int16_t> samples(RATE_MAX_SAMPLES);
    const std::size_t n = bytes != nullptr ? vox_decode(decoder, bytes, length, samples.data()) : 0;
    decide_rate(measure_rate_features(samples.data(), n), found);
}
