// The rate identification gives, on small signals made here at a known rate:
// standard tones and mains hum name their rate outright, speech band-limited
// by a telephone channel and resampled names it by where its content stops,
// and everything else (wideband speech, noise, music, tones of no standard)
// is unsure. The standard frequencies are written out here again, from the
// telephone network's own tables, not taken from the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "adpcm_reference.h"
#include "g711_reference.h"
#include "identify/identify.h"
#include "identify/rate.h"
#include "signals.h"
#include "test_support.h"

namespace {

using bytes_t = std::vector<std::uint8_t>;

constexpr double PI = 3.14159265358979323846;

// Segments of summed sines: (seconds, frequencies); no frequencies is silence.
struct segment {
    double seconds;
    std::vector<double> hz;
};

samples_t tones(const std::vector<segment>& segments, int rate, double amplitude = 6000) {
    samples_t out;
    for (const segment& s : segments) {
        const std::size_t n = static_cast<std::size_t>(s.seconds * rate);
        for (std::size_t i = 0; i < n; ++i) {
            double v = 0;
            for (const double f : s.hz) v += amplitude * std::sin(2 * PI * f * static_cast<double>(i) / rate);
            out.push_back(static_cast<std::int16_t>(std::lround(v)));
        }
    }
    return out;
}

// A DTMF string: each digit's low and high tone for 70 ms, 60 ms apart.
samples_t dtmf(const std::string& digits, int rate) {
    const std::string keys = "123A456B789C*0#D";
    const double low[] = {697, 770, 852, 941};
    const double high[] = {1209, 1336, 1477, 1633};
    std::vector<segment> segments{{0.2, {}}};
    for (const char d : digits) {
        const std::size_t k = keys.find(d);
        segments.push_back({0.07, {low[k / 4], high[k % 4]}});
        segments.push_back({0.06, {}});
    }
    segments.push_back({0.2, {}});
    return tones(segments, rate);
}

// Mains hum: the fundamental and its odd harmonics, falling.
samples_t hum(double mains, int rate) {
    samples_t out(static_cast<std::size_t>(3 * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        out[i] = static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * PI * mains * t) +
                                                       3000 * std::sin(2 * PI * 3 * mains * t) +
                                                       1500 * std::sin(2 * PI * 5 * mains * t)));
    }
    return out;
}

samples_t noise(std::size_t n, std::uint32_t seed, double deviation = 3000) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, deviation);
    samples_t out(n);
    for (std::int16_t& s : out) s = static_cast<std::int16_t>(std::lround(std::clamp(normal(random), -32000.0, 32000.0)));
    return out;
}

// The test signals' speech at 8000 per second, its treble lifted as a
// microphone's presence lifts a voice's, over a channel's noise 35 dB down,
// through a telephone channel (a windowed sinc low-pass at 3400 Hz)
// and resampled to `rate` by the same interpolation: its content stops at
// 3400 Hz, as a telephone recording's does.
samples_t telephone_speech_at(int rate, std::uint32_t seed) {
    const samples_t voice = speech_like(4 * 8000, seed);
    const samples_t floor = noise(voice.size(), seed, 100);
    std::vector<double> source(voice.size());
    for (std::size_t i = 1; i < voice.size(); ++i) source[i] = 2.0 * (voice[i] - 0.9 * voice[i - 1]) + floor[i];
    const double step = 8000.0 / rate;
    constexpr double cutoff = 3400.0 / 4000.0;  // of the source's half rate
    constexpr int half = 48;
    samples_t out(static_cast<std::size_t>(static_cast<double>(source.size()) / step));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double at = static_cast<double>(i) * step;
        const long centre = std::lround(at);
        double v = 0;
        for (long k = centre - half; k <= centre + half; ++k) {
            if (k < 0 || k >= static_cast<long>(source.size())) continue;
            const double x = at - static_cast<double>(k);
            const double sinc = std::abs(x) < 1e-9 ? cutoff : std::sin(PI * cutoff * x) / (PI * x);
            const double window = 0.5 + 0.5 * std::cos(PI * x / (half + 1));
            v += source[static_cast<std::size_t>(k)] * sinc * window;
        }
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
    return out;
}

identification identify(const bytes_t& file) { return identify_vox(file.data(), file.size()); }

struct rate_case {
    const char* name;
    samples_t (*make)(int rate);
    rate_basis basis;
};

const rate_case SETTLED[] = {
    {"DTMF string", [](int rate) { return dtmf("1590#*D", rate); }, rate_basis::tones},
    {"North American dial tone", [](int rate) { return tones({{3.0, {350, 440}}}, rate); }, rate_basis::tones},
    {"busy tone", [](int rate) { return tones({{0.5, {480, 620}}, {0.5, {}}, {0.5, {480, 620}}, {0.5, {}}}, rate); },
     rate_basis::tones},
    {"European dial tone", [](int rate) { return tones({{3.0, {425}}}, rate); }, rate_basis::tones},
    {"special information tone",
     [](int rate) { return tones({{0.274, {913.8}}, {0.274, {1370.6}}, {0.380, {1776.7}}, {0.3, {}}}, rate); },
     rate_basis::tones},
    {"50 Hz hum", [](int rate) { return hum(50, rate); }, rate_basis::hum},
    {"60 Hz hum", [](int rate) { return hum(60, rate); }, rate_basis::hum},
};

// Each signal at each candidate rate, mu-law coded: that rate, settled, on
// the basis named; the duration at that rate.
TEST(IdentifyRate, StandardTonesAndHumFixTheRate) {
    for (const rate_case& c : SETTLED) {
        for (const int rate : {6000, 8000, 11025, 16000}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            const bytes_t file = coded_with(c.make(rate), reference_mulaw_code);
            const identification found = identify(file);
            EXPECT_EQ(found.rate, rate);
            EXPECT_FALSE(found.rate_unsure);
            EXPECT_GE(found.rate_confidence, IDENTIFY_RATE_CONFIDENT);
            EXPECT_EQ(found.rate_decided_by, c.basis);
            EXPECT_NEAR(found.duration_seconds, static_cast<double>(file.size()) / rate, 1e-9);
        }
    }
}

// Telephone speech resampled to 11025 and 16000 stops at 3400 Hz: 0.31 and
// 0.21 cycles per sample, which at no other candidate rate is a telephone
// channel's edge; in mu-law and in A-law.
TEST(IdentifyRate, ATelephoneBandEdgeNamesTheRate) {
    for (const int rate : {11025, 16000}) {
        for (const std::uint32_t seed : {3u, 4u}) {
            SCOPED_TRACE(std::to_string(rate) + " seed " + std::to_string(seed));
            const samples_t speech = telephone_speech_at(rate, seed);
            for (const bytes_t& file :
                 {coded_with(speech, reference_mulaw_code), coded_with(speech, reference_alaw_code)}) {
                const identification found = identify(file);
                EXPECT_EQ(found.rate, rate);
                EXPECT_FALSE(found.rate_unsure);
                EXPECT_EQ(found.rate_decided_by, rate_basis::band);
            }
        }
    }
}

// What names no rate is unsure, whatever the likeliest: speech whose
// content reaches its band's edge, noise, a chord, tones of no standard, a
// lone 440 Hz (a note, which only with 350 or 480 Hz makes a tone of the
// network).
TEST(IdentifyRate, WhatNamesNoRateIsUnsure) {
    struct unsure_case {
        const char* name;
        samples_t samples;
    };
    const unsure_case cases[] = {
        {"wideband speech", speech_like(3 * 8000, 5)},
        {"noise", noise(3 * 8000, 6)},
        {"A major chord", tones({{3.0, {440, 554.37, 659.26}}}, 8000)},
        {"tones of no standard", tones({{1.0, {1000, 1500}}, {0.5, {}}, {1.0, {1000, 1500}}}, 8000)},
        {"a lone 440 Hz", tones({{3.0, {440}}}, 8000)},
    };
    for (const unsure_case& c : cases) {
        SCOPED_TRACE(c.name);
        const identification found = identify(coded_with(c.samples, reference_mulaw_code));
        EXPECT_TRUE(found.rate_unsure);
        EXPECT_LT(found.rate_confidence, IDENTIFY_RATE_CONFIDENT);
        EXPECT_NE(found.rate_decided_by, rate_basis::tones);
        EXPECT_NE(found.rate_decided_by, rate_basis::hum);
        EXPECT_NE(found.rate_decided_by, rate_basis::band);
    }
}

// Evidence after a long silence is found: a busy tone after 8 s of silence
// at 16000 per second, far past the first 32 KiB the kind is told from,
// within the first IDENTIFY_ANALYSED_BYTES, read as mu-law.
TEST(IdentifyRate, TonesAfterALongSilence) {
    samples_t signal(8 * 16000, 0);
    const samples_t busy = tones({{0.5, {480, 620}}, {0.5, {}}, {0.5, {480, 620}}}, 16000);
    signal.insert(signal.end(), busy.begin(), busy.end());
    const bytes_t file = coded_with(signal, reference_mulaw_code);
    ASSERT_LE(file.size(), IDENTIFY_ANALYSED_BYTES);
    identification found;
    identify_rate(sorvel::codec::vox_decoder_start(sorvel::codec::vox_encoding::mulaw,
                                                   sorvel::codec::adpcm_arithmetic::dialogic, 0),
                  file.data(), file.size(), found);
    EXPECT_EQ(found.rate, 16000);
    EXPECT_FALSE(found.rate_unsure);
    EXPECT_EQ(found.rate_decided_by, rate_basis::tones);
}

}  // namespace
