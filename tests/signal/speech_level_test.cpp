// The speech level meter and the telephone band filter on their own.
//
// The meter is checked against the tests' own model of ITU-T P.56 method B
// (p56_model.h), which shares nothing with it. On a tone the model itself is
// checked against the level a tone has.
//
// The filter is checked by measuring the level of tones through it.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "p56_model.h"
#include "signal/band_filter.h"
#include "signal/speech_level.h"

namespace {

constexpr double PI = 3.14159265358979323846;

speech_level measured(const std::vector<double>& x, double rate, std::size_t piece = 999) {
    speech_meter meter;
    speech_meter_start(meter, rate);
    for (std::size_t from = 0; from < x.size(); from += piece)
        speech_meter_take(meter, x.data() + from, std::min(piece, x.size() - from));
    return speech_level_of(meter);
}

// ---- signals ----

std::vector<double> tone(double frequency, double amplitude, double rate, double seconds) {
    std::vector<double> x(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = amplitude * std::sin(2 * PI * frequency * static_cast<double>(i) / rate);
    return x;
}

// Talk spurts and pauses: syllables of a few harmonics under a raised-cosine
// envelope, each a different length and loudness, with pauses of 0.3 to 1.2 s
// holding faint noise.
std::vector<double> speech_with_pauses(double rate, double loudness) {
    std::vector<double> x;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
    };
    for (int word = 0; word < 12; ++word) {
        const std::size_t spurt = static_cast<std::size_t>(rate * (0.15 + 0.35 * next()));
        const double f0 = 100.0 + 120.0 * next();
        const double peak = loudness * (0.3 + 0.7 * next());
        for (std::size_t i = 0; i < spurt; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double shape = 0.5 - 0.5 * std::cos(2 * PI * static_cast<double>(i) / static_cast<double>(spurt));
            double v = 0.0;
            for (int h = 1; h <= 8; ++h) v += std::sin(2 * PI * f0 * h * t + h) / h;
            x.push_back(peak * shape * v / 2.0);
        }
        const std::size_t pause = static_cast<std::size_t>(rate * (0.3 + 0.9 * next()));
        for (std::size_t i = 0; i < pause; ++i) x.push_back(3.0 * (next() - 0.5));
    }
    return x;
}

// ---- the meter ----

struct level_case {
    const char* name;
    double rate;
    double loudness;  // the signal's amplitude, 16-bit units
    bool speech;      // spurts and pauses, else a steady 1 kHz tone
};

class SpeechLevelMeter : public ::testing::TestWithParam<level_case> {};

// The meter agrees with the model within 0.1 dB, whatever the size of the
// pieces it is given.
TEST_P(SpeechLevelMeter, AgreesWithTheModel) {
    const level_case& c = GetParam();
    const std::vector<double> x =
        c.speech ? speech_with_pauses(c.rate, c.loudness) : tone(1000.0, c.loudness, c.rate, 3.0);
    const model_result model = p56_model(x, c.rate);
    ASSERT_TRUE(model.found);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, x.size()}) {
        const speech_level level = measured(x, c.rate, piece);
        ASSERT_TRUE(level.found);
        EXPECT_NEAR(level.active_dbov, model.active_dbov, 0.1) << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SpeechLevelMeter,
                         ::testing::Values(level_case{"tone_8k_loud", 8000, 20000, false},
                                           level_case{"tone_8k_quiet", 8000, 300, false},
                                           level_case{"tone_44k", 44100, 5000, false},
                                           level_case{"speech_8k", 8000, 12000, true},
                                           level_case{"speech_8k_quiet", 8000, 900, true},
                                           level_case{"speech_48k", 48000, 6000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A steady tone is active throughout: its active level is its mean power,
// -3.01 dB under its peak; a tone at 0 dBm0 has its peak 3.17 dB under full
// scale, so it is at -6.18 dBov. The model agrees, so it models the method
// and not only the meter.
TEST(SpeechLevelMeterLevels, ToneOfKnownLevel) {
    const double amplitude = 32768.0 * std::pow(10.0, -3.17 / 20.0) * std::pow(10.0, -19.0 / 20.0);  // -19 dBm0
    const std::vector<double> x = tone(1004.0, amplitude, 8000.0, 4.0);
    const speech_level level = measured(x, 8000.0);
    ASSERT_TRUE(level.found);
    EXPECT_NEAR(level.active_dbov, -19.0 - 6.18, 0.05);
    EXPECT_NEAR(dbm0_of_dbov(level.active_dbov), -19.0, 0.05);
    EXPECT_NEAR(p56_model(x, 8000.0).active_dbov, -25.18, 0.05);
    EXPECT_GT(level.activity, 0.98);
}

// Pauses lower the mean power but not the active level: the same spurts
// with twice the silence between them measure the same within 0.2 dB, while
// the long-term level falls.
TEST(SpeechLevelMeterLevels, PausesLeaveTheActiveLevel) {
    const std::vector<double> burst = tone(440.0, 8000.0, 8000.0, 0.6);
    std::vector<double> close;
    std::vector<double> apart;
    for (int i = 0; i < 6; ++i) {
        close.insert(close.end(), burst.begin(), burst.end());
        close.insert(close.end(), 8000, 0.0);
        apart.insert(apart.end(), burst.begin(), burst.end());
        apart.insert(apart.end(), 24000, 0.0);
    }
    const speech_level a = measured(close, 8000.0);
    const speech_level b = measured(apart, 8000.0);
    EXPECT_NEAR(a.active_dbov, b.active_dbov, 0.2);
    EXPECT_LT(b.long_term_dbov, a.long_term_dbov - 2.5);
    EXPECT_NEAR(a.active_dbov, p56_model(close, 8000.0).active_dbov, 0.1);
}

// Digital silence has no speech level.
TEST(SpeechLevelMeterLevels, SilenceHasNone) {
    EXPECT_FALSE(measured(std::vector<double>(8000, 0.0), 8000.0).found);
    EXPECT_FALSE(measured({}, 8000.0).found);
}

// Where the envelope first and last reaches a level: a burst from 1.0 s to
// 2.0 s in silence is reached by its own level's envelope shortly after it
// starts and for a while after it stops, and a level above the burst's is
// never reached.
TEST(SpeechLevelMeterLevels, EnvelopeReach) {
    std::vector<double> x(8000, 0.0);
    const std::vector<double> burst = tone(500.0, 10000.0, 8000.0, 1.0);
    x.insert(x.end(), burst.begin(), burst.end());
    x.insert(x.end(), 16000, 0.0);
    speech_meter meter;
    speech_meter_start(meter, 8000.0);
    speech_meter_take(meter, x.data(), x.size());
    const speech_level level = speech_level_of(meter);
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    ASSERT_TRUE(envelope_reach(meter, level.active_dbov - 30.0, first, last));
    EXPECT_GE(first, 8000u);
    EXPECT_LT(first, 8000u + 160u);   // within 20 ms
    EXPECT_GT(last, 16000u + 400u);   // the envelope holds at least 50 ms
    EXPECT_LT(last, 16000u + 1600u);  // and falls within 200 ms
    EXPECT_FALSE(envelope_reach(meter, level.active_dbov + 6.0, first, last));
}

// ---- the telephone band filter ----

// The gain in dB of the filter at `frequency`, measured on a tone after the
// filter has settled.
double band_gain_db(double frequency, double rate) {
    band_filter filter;
    band_filter_design(filter, rate);
    std::vector<double> x = tone(frequency, 10000.0, rate, 2.0);
    band_filter_run(filter, x.data(), x.size());
    double in = 0.0;
    double out = 0.0;
    const std::size_t from = x.size() / 2;
    const std::vector<double> reference = tone(frequency, 10000.0, rate, 2.0);
    for (std::size_t i = from; i < x.size(); ++i) {
        in += reference[i] * reference[i];
        out += x[i] * x[i];
    }
    return 10.0 * std::log10(out / in);
}

struct band_case {
    double rate;
    double frequency;
    double at_least_db;
    double at_most_db;
};

class TelephoneBand : public ::testing::TestWithParam<band_case> {};

TEST_P(TelephoneBand, ResponseAtFrequency) {
    const band_case& c = GetParam();
    const double gain = band_gain_db(c.frequency, c.rate);
    EXPECT_GE(gain, c.at_least_db) << c.frequency << " Hz at " << c.rate;
    EXPECT_LE(gain, c.at_most_db) << c.frequency << " Hz at " << c.rate;
}

INSTANTIATE_TEST_SUITE_P(
    Frequencies, TelephoneBand,
    ::testing::Values(
        // Rumble and hum: at least 20 dB down at 100 Hz and below.
        band_case{8000, 50, -200, -20}, band_case{8000, 100, -200, -20}, band_case{48000, 60, -200, -20},
        band_case{48000, 100, -200, -20},
        // The band: within 0.5 dB from 400 to 3,000 Hz.
        band_case{8000, 400, -0.5, 0.5}, band_case{8000, 1000, -0.5, 0.5}, band_case{8000, 2000, -0.5, 0.5},
        band_case{8000, 3000, -0.5, 0.5}, band_case{48000, 400, -0.5, 0.5}, band_case{48000, 1000, -0.5, 0.5},
        band_case{48000, 3000, -0.5, 0.5}, band_case{11025, 3000, -0.5, 0.5}, band_case{6000, 400, -0.5, 0.5},
        band_case{6000, 2500, -0.5, 0.5},
        // Above the band, where the rate leaves room: well down at 5 kHz.
        band_case{48000, 5000, -200, -20}, band_case{16000, 5000, -200, -20}));

// DC is taken out entirely.
TEST(TelephoneBandFilter, RemovesDc) {
    band_filter filter;
    band_filter_design(filter, 8000.0);
    std::vector<double> x(16000, 5000.0);
    band_filter_run(filter, x.data(), x.size());
    for (std::size_t i = 8000; i < x.size(); ++i) ASSERT_LT(std::fabs(x[i]), 1.0) << i;
}

}  // namespace
