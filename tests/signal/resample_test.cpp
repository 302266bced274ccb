// The preparation stage on its own: tones through the rate converter as
// Sorvel sets it up, the level of -n, and the rounding to 16 bits.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "signal/resample.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// One second of a tone of `amplitude` (16-bit units) at `frequency`, through
// the converter in pieces of odd sizes, then flushed.
std::vector<double> resampled_tone(double frequency, double input_rate, double output_rate, double amplitude) {
    std::vector<double> input(static_cast<std::size_t>(input_rate));
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = amplitude * std::sin(2 * PI * frequency * static_cast<double>(i) / input_rate);
    rate_converter converter;
    EXPECT_TRUE(rate_converter_open(converter, input_rate, output_rate));
    std::vector<double> output;
    double piece[777];
    bool ok = true;
    for (std::size_t offered = 0; offered < input.size();) {
        const std::size_t count = std::min<std::size_t>(1001, input.size() - offered);
        std::size_t used = 0;
        const std::size_t made = rate_convert(converter, input.data() + offered, count, used, piece, 777, ok);
        EXPECT_TRUE(ok);
        output.insert(output.end(), piece, piece + made);
        offered += used;
    }
    for (;;) {
        std::size_t used = 0;
        const std::size_t made = rate_convert(converter, nullptr, 0, used, piece, 777, ok);
        EXPECT_TRUE(ok);
        if (made == 0) break;
        output.insert(output.end(), piece, piece + made);
    }
    return output;
}

// The level of the middle half of `samples` against a sine of `amplitude`,
// in dB.
double level_db(const std::vector<double>& samples, double amplitude) {
    double sum = 0;
    const std::size_t from = samples.size() / 4;
    const std::size_t to = samples.size() * 3 / 4;
    for (std::size_t i = from; i < to; ++i) sum += samples[i] * samples[i];
    const double rms = std::sqrt(sum / static_cast<double>(to - from));
    return 20 * std::log10(rms / (amplitude / std::sqrt(2.0)) + 1e-300);
}

struct tone_case {
    const char* name;
    double frequency;
    double input_rate;
    double output_rate;
    double at_least_db;  // the output's level relative to the tone, bounds
    double at_most_db;
};

void PrintTo(const tone_case& c, std::ostream* os) { *os << c.name; }

class ResampledTones : public ::testing::TestWithParam<tone_case> {};

TEST_P(ResampledTones, LevelAfterResampling) {
    const tone_case& c = GetParam();
    const std::vector<double> output = resampled_tone(c.frequency, c.input_rate, c.output_rate, 16000);
    // One second in gives one second out.
    EXPECT_NEAR(static_cast<double>(output.size()), c.output_rate, 2);
    const double level = level_db(output, 16000);
    EXPECT_GE(level, c.at_least_db);
    EXPECT_LE(level, c.at_most_db);
}

// Above the new Nyquist frequency a tone would come back as an alias (5 kHz
// at 8 kHz as 3 kHz, 3.5 kHz at 6 kHz as 2.5 kHz): at least 60 dB down.
// Below 0.85 of it the level stays within 0.5 dB.
INSTANTIATE_TEST_SUITE_P(
    Tones, ResampledTones,
    ::testing::Values(tone_case{"alias_5000_hz_48k_to_8k", 5000, 48000, 8000, -400, -60},
                      tone_case{"alias_3500_hz_48k_to_6k", 3500, 48000, 6000, -400, -60},
                      tone_case{"alias_4500_hz_44k1_to_8k", 4500, 44100, 8000, -400, -60},
                      tone_case{"alias_20000_hz_44k1_to_8k", 20000, 44100, 8000, -400, -60},
                      tone_case{"pass_3000_hz_48k_to_8k", 3000, 48000, 8000, -0.5, 0.5},
                      tone_case{"pass_3400_hz_44k1_to_8k", 3400, 44100, 8000, -0.5, 0.5},
                      tone_case{"pass_2550_hz_48k_to_6k", 2550, 48000, 6000, -0.5, 0.5},
                      tone_case{"pass_1000_hz_8k_to_11025", 1000, 8000, 11025, -0.5, 0.5},
                      tone_case{"pass_300_hz_48k_to_8k", 300, 48000, 8000, -0.5, 0.5}));

TEST(Level, NormalisingGainBringsThePeakToMinusOneDbfs) {
    const double target = 32768.0 * std::pow(10.0, -1.0 / 20.0);  // 29204.6
    EXPECT_NEAR(normalising_gain(1000.0) * 1000.0, target, 1e-9);
    EXPECT_NEAR(normalising_gain(40000.0) * 40000.0, target, 1e-9);
    EXPECT_EQ(normalising_gain(0.0), 1.0) << "silence stays silent";
    // A peak that rounds to 0 in 16 bits is silence too; half a unit rounds
    // to 1 and is raised like any other.
    EXPECT_EQ(normalising_gain(1e-38), 1.0);
    EXPECT_EQ(normalising_gain(0.4999), 1.0);
    EXPECT_NEAR(normalising_gain(0.5) * 0.5, target, 1e-9);
    const double samples[] = {3.0, -1200.5, 700.0, 0.0};
    EXPECT_EQ(peak_of(samples, 4, 0.0), 1200.5);
    EXPECT_EQ(peak_of(samples, 4, 5000.0), 5000.0);
}

TEST(Rounding, NearestWithHalvesAwayFromZeroAndSaturationCounted) {
    struct rounding {
        double value;
        std::int16_t rounded;
        bool clipped;
    };
    const rounding cases[] = {{0.0, 0, false},           {0.49999, 0, false},        {0.5, 1, false},
                              {-0.5, -1, false},         {2.5, 3, false},            {-2.5, -3, false},
                              {1234.4, 1234, false},     {32767.0, 32767, false},    {32767.49, 32767, false},
                              {32767.5, 32767, true},    {40000.0, 32767, true},     {-32768.0, -32768, false},
                              {-32768.49, -32768, false}, {-32768.5, -32768, true},  {-1.0e9, -32768, true}};
    std::uint64_t expected_clipped = 0;
    std::vector<double> values;
    for (const rounding& c : cases) {
        values.push_back(c.value);
        if (c.clipped) ++expected_clipped;
    }
    std::vector<std::int16_t> out(values.size());
    EXPECT_EQ(round_to_16_bits(values.data(), values.size(), 1.0, out.data()), expected_clipped);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(out[i], cases[i].rounded) << values[i];

    const double halves[] = {202.0, -202.0};
    std::int16_t scaled[2];
    EXPECT_EQ(round_to_16_bits(halves, 2, 0.25, scaled), 0u);
    EXPECT_EQ(scaled[0], 51);
    EXPECT_EQ(scaled[1], -51);
}

}  // namespace
