// Sorvel's preparation of prompts to telephony levels end to end: -l (the
// active speech level), -b (the telephone band) and -t (trimmed silence),
// run by a shell in a scratch directory; their usage errors; their lines.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "p56_model.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

using namespace sorvel_output;

constexpr double PI = 3.14159265358979323846;
constexpr std::uint32_t RATE = 8000;

// The amplitude of a sine at `dbm0`: 0 dBm0 has its peak 3.17 dB under full
// scale (ITU-T G.711's mu-law load capacity, +3.17 dBm0, at 16-bit full scale).
double sine_amplitude(double dbm0) { return 32768.0 * std::pow(10.0, (dbm0 - 3.17) / 20.0); }

// dBov (P.56's unit) to dBm0: 0 dBm0 is at -6.18 dBov.
double dbm0_of(double dbov) { return dbov + 6.18; }

void add_tone(std::vector<std::int16_t>& x, double frequency, double amplitude, double seconds) {
    const auto count = static_cast<std::size_t>(RATE * seconds);
    for (std::size_t i = 0; i < count; ++i)
        x.push_back(static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * PI * frequency * static_cast<double>(i) / RATE))));
}

void add_silence(std::vector<std::int16_t>& x, double seconds) { x.insert(x.end(), static_cast<std::size_t>(RATE * seconds), 0); }

std::vector<double> as_doubles(const std::vector<std::int16_t>& x) { return std::vector<double>(x.begin(), x.end()); }

bytes mono_wave(const std::vector<std::int16_t>& samples) {
    return riff_file({{"fmt ", format_body(1, 1, RATE, 16, 16)}, {"data", sample_bytes(samples)}});
}

// The number after `label` in `text`, or NaN.
double number_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The help names the new options.
TEST(SorvelPreparation, HelpNamesTheOptions) {
    temp_dir dir;
    const run_result run = run_shell(dir.path, "Sorvel -h");
    EXPECT_EQ(run.exit_status, 0);
    for (const char* option : {"-l LEVEL", "  -b ", "-t[MS]", "dBm0"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// ---- -l ----

// A steady tone at -30 dBm0 is measured there and raised by 11 dB; the
// output, decoded, is at -19 dBm0 by the tests' model of P.56; the ways of
// writing the level all give the same bytes.
TEST(SorvelPreparation, LevelBringsSpeechToTheTarget) {
    temp_dir dir;
    std::vector<std::int16_t> x;
    add_tone(x, 1004.0, sine_amplitude(-30.0), 4.0);
    write_file(dir / "t.wav", mono_wave(x));
    const run_result run =
        run_shell(dir.path, "Sorvel -v -l -19 t.wav && mv t.vox a.vox && Sorvel -l-19.0 t.wav && cmp a.vox t.vox");
    ASSERT_EQ(run.exit_status, 0) << run.out;
    EXPECT_NE(run.out.find(": speech at -30.0 dBm0, gain +11.0 dB, 0 samples clipped -> 4.000 s at 8000 Hz.\n"),
              std::string::npos)
        << run.out;
    const std::vector<std::int16_t> decoded = reference_decode_vox(read_file(dir / "t.vox"));
    const model_result level = p56_model(as_doubles(decoded), RATE);
    ASSERT_TRUE(level.found);
    EXPECT_NEAR(dbm0_of(level.active_dbov), -19.0, 0.2);
}

// Files of different loudness and pauses all come out at the level asked
// for, within 0.5 dB by the model, decoded.
TEST(SorvelPreparation, LevelEvensOutLoudness) {
    temp_dir dir;
    const double levels[] = {-40.0, -25.0, -12.0};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::int16_t> x;
        for (int word = 0; word < 4; ++word) {
            add_tone(x, 300.0 + 150.0 * word, sine_amplitude(levels[i] + word % 2 * 4.0), 0.4 + 0.1 * word);
            add_silence(x, 0.3 + 0.2 * word);
        }
        const std::string name = std::string("p") + char('0' + i);
        write_file(dir / (name + ".wav"), mono_wave(x));
    }
    const run_result run = run_shell(dir.path, "Sorvel -l -23 'p*.wav'");
    ASSERT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(run.out.find("short"), std::string::npos) << run.out;
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string("p") + char('0' + i);
        const std::vector<std::int16_t> decoded = reference_decode_vox(read_file(dir / (name + ".vox")));
        const model_result level = p56_model(as_doubles(decoded), RATE);
        EXPECT_NEAR(dbm0_of(level.active_dbov), -23.0, 0.5) << i;
    }
}

// Where the gain would take the peak above -1 dBFS, the peak is brought to
// -1 dBFS and the result line says how far the level fell short: a quiet
// tone with one loud click, the shortfall as the model predicts it.
TEST(SorvelPreparation, PeakLimitsTheLevelAndTheLineSaysByHowMuch) {
    temp_dir dir;
    std::vector<std::int16_t> x;
    add_tone(x, 1004.0, sine_amplitude(-30.0), 4.0);
    x[16000] = 20000;
    write_file(dir / "c.wav", mono_wave(x));
    const run_result run = run_shell(dir.path, "Sorvel -l -19 c.wav");
    ASSERT_EQ(run.exit_status, 0);
    const double measured = dbm0_of(p56_model(as_doubles(x), RATE).active_dbov);
    const double wanted_db = -19.0 - measured;
    const double most_db = 20.0 * std::log10(32768.0 * std::pow(10.0, -1.0 / 20.0) / 20000.0);
    const double short_db = number_after(run.out, " OK, level ");
    EXPECT_NEAR(short_db, wanted_db - most_db, 0.11) << run.out;
    EXPECT_NE(run.out.find(" dB short of -19.0 dBm0 (peak at -1 dBFS).\n"), std::string::npos) << run.out;
    // The tone comes out that much under the target, by the model, decoded.
    const std::vector<std::int16_t> decoded = reference_decode_vox(read_file(dir / "c.vox"));
    EXPECT_NEAR(dbm0_of(p56_model(as_doubles(decoded), RATE).active_dbov), -19.0 - short_db, 0.3);
}

// Digital silence has no speech level and stays silent.
TEST(SorvelPreparation, LevelLeavesSilenceSilent) {
    temp_dir dir;
    const std::vector<std::int16_t> x(4000, 0);
    write_file(dir / "s.wav", mono_wave(x));
    const run_result run = run_shell(dir.path, "Sorvel -v -l -19 -t s.wav");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find(": no speech found, gain +0.0 dB, cut 0.000 s + 0.000 s of silence, 0 samples clipped -> 0.500 s"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(read_file(dir / "s.vox"), reference_vox(x));
}

// ---- -t ----

// Where the output's samples start in `x`: the one start from which the
// reference coder gives the output's bytes; -1 if none does.
long start_of(const std::vector<std::int16_t>& x, const bytes& vox, std::size_t length) {
    for (std::size_t start = 0; start + length <= x.size(); ++start) {
        const std::vector<std::int16_t> piece(x.begin() + static_cast<long>(start), x.begin() + static_cast<long>(start + length));
        if (reference_vox(piece) == vox) return static_cast<long>(start);
    }
    return -1;
}

struct trim_case {
    const char* name;
    const char* option;
    bool consonant;            // a soft noise 80 ms long just before the tone
    double cut_start_from, cut_start_to;  // seconds
    double cut_end_from, cut_end_to;
};

void PrintTo(const trim_case& c, std::ostream* os) { *os << c.name; }

class SorvelTrim : public ::testing::TestWithParam<trim_case> {};

// 1.0 s of silence, a tone of 1.0 s, 1.5 s of silence: the output is the
// input's samples from the tone's start less the pad and a hold of 50 ms
// (and the envelope's few milliseconds to rise), to its end plus the pad
// and the envelope's fall (under 0.2 s); the -v line says what was cut. A
// soft consonant 20 dB under the tone just before it is kept whole, with
// room before it.
TEST_P(SorvelTrim, CutsTheKnownSilences) {
    const trim_case& c = GetParam();
    temp_dir dir;
    std::vector<std::int16_t> x;
    add_silence(x, c.consonant ? 0.92 : 1.0);
    if (c.consonant) {
        std::uint32_t seed = 7;
        for (int i = 0; i < 640; ++i) {
            seed = seed * 1103515245u + 12345u;
            x.push_back(static_cast<std::int16_t>(static_cast<int>((seed >> 16) % 2401) - 1200));
        }
    }
    add_tone(x, 500.0, 8000.0, 1.0);
    add_silence(x, 1.5);
    write_file(dir / "f.wav", mono_wave(x));
    const run_result run = run_shell(dir.path, std::string("Sorvel -v ") + c.option + " f.wav");
    ASSERT_EQ(run.exit_status, 0);
    const bytes vox = read_file(dir / "f.vox");
    const std::size_t length = vox.size() * 2;
    const long start = start_of(x, vox, length);
    ASSERT_GE(start, 0) << run.out;
    const double cut_start = static_cast<double>(start) / RATE;
    const double cut_end = static_cast<double>(x.size() - static_cast<std::size_t>(start) - length) / RATE;
    EXPECT_GE(cut_start, c.cut_start_from);
    EXPECT_LE(cut_start, c.cut_start_to);
    EXPECT_GE(cut_end, c.cut_end_from);
    EXPECT_LE(cut_end, c.cut_end_to);
    char said[64];
    std::snprintf(said, sizeof said, "cut %.3f s + %.3f s of silence", cut_start, cut_end);
    EXPECT_NE(run.out.find(said), std::string::npos) << said << " in " << run.out;
}

INSTANTIATE_TEST_SUITE_P(Pads, SorvelTrim,
                         // The start: 1.0 s less the pad and the hold, plus up to 20 ms
                         // for the envelope to rise; the end: 1.5 s less the pad and
                         // 50 to 200 ms for the envelope to fall.
                         ::testing::Values(trim_case{"default_pad", "-t", false, 0.85, 0.87, 1.2, 1.35},
                                           trim_case{"pad_250", "-t250", false, 0.70, 0.72, 1.05, 1.2},
                                           trim_case{"pad_0_grouped", "-vt0", false, 0.95, 0.97, 1.3, 1.45},
                                           trim_case{"soft_consonant_kept", "-t", true, 0.77, 0.87, 1.2, 1.35}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file with sound to its ends loses nothing.
TEST(SorvelPreparation, TrimKeepsSoundToTheEnds) {
    temp_dir dir;
    std::vector<std::int16_t> x;
    add_tone(x, 700.0, 6000.0, 1.0);
    write_file(dir / "f.wav", mono_wave(x));
    const run_result run = run_shell(dir.path, "Sorvel -v -t f.wav");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find("cut 0.000 s + 0.000 s of silence"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(dir / "f.vox"), reference_vox(x));
}

// ---- -b ----

// The amplitude of the `frequency` component of `x`, by correlation over
// its middle half.
double amplitude_at(const std::vector<std::int16_t>& x, double frequency) {
    double re = 0.0;
    double im = 0.0;
    const std::size_t from = x.size() / 4;
    const std::size_t to = x.size() * 3 / 4;
    for (std::size_t i = from; i < to; ++i) {
        re += x[i] * std::cos(2 * PI * frequency * static_cast<double>(i) / RATE);
        im += x[i] * std::sin(2 * PI * frequency * static_cast<double>(i) / RATE);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

// Hum at 50 Hz and a DC offset under a 1 kHz tone: -b takes the hum down by
// more than 20 dB and the offset away (what is left of 1,500 units is the
// decoder's own drift), and leaves the tone within 0.5 dB.
TEST(SorvelPreparation, BandRemovesHumAndKeepsTheBand) {
    temp_dir dir;
    std::vector<std::int16_t> x;
    for (std::size_t i = 0; i < 2 * RATE; ++i) {
        const double t = static_cast<double>(i) / RATE;
        x.push_back(static_cast<std::int16_t>(std::lround(1500.0 + 8000.0 * std::sin(2 * PI * 50 * t) +
                                                          4000.0 * std::sin(2 * PI * 1000 * t))));
    }
    write_file(dir / "h.wav", mono_wave(x));
    const run_result run = run_shell(dir.path, "Sorvel -v -b h.wav");
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find(": band 300-3400 Hz, 0 samples clipped -> 2.000 s at 8000 Hz.\n"), std::string::npos)
        << run.out;
    const std::vector<std::int16_t> decoded = reference_decode_vox(read_file(dir / "h.vox"));
    EXPECT_LT(amplitude_at(decoded, 50.0), 800.0);
    EXPECT_NEAR(20.0 * std::log10(amplitude_at(decoded, 1000.0) / 4000.0), 0.0, 0.5);
    double mean = 0.0;
    for (std::size_t i = decoded.size() / 4; i < decoded.size() * 3 / 4; ++i) mean += decoded[i];
    EXPECT_LT(std::fabs(mean / static_cast<double>(decoded.size() / 2)), 300.0);
}

// ---- with the other options ----

// The three together, with -r from a 44.1 kHz stereo file: standard input
// gives the bytes a file gives, -o puts them where asked, and -s counts the
// file.
TEST(SorvelPreparation, AllTogetherFromAFileAndFromStandardInput) {
    temp_dir dir;
    std::vector<std::int16_t> stereo;
    for (std::size_t i = 0; i < 44100 * 2; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double on = (t > 0.5 && t < 1.4) ? 3000.0 : 0.0;
        const auto v = static_cast<std::int16_t>(std::lround(on * std::sin(2 * PI * 440 * t)));
        stereo.push_back(v);
        stereo.push_back(v);
    }
    write_file(dir / "m.wav", riff_file({{"fmt ", format_body(1, 2, 44100, 16, 16)}, {"data", sample_bytes(stereo)}}));
    const run_result run = run_shell(dir.path, "mkdir out && Sorvel -r 8000 -b -l -19 -t -v -s -o out m.wav && "
                                               "Sorvel -r 8000 -b -l -19 -t - < m.wav > piped.vox");
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\n1 converted, 0 failed.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("mixed to mono, resampled to 8000 Hz, band 300-3400 Hz, speech at "), std::string::npos)
        << run.out;
    const bytes filed = read_file(dir / "out/m.vox");
    EXPECT_EQ(read_file(dir / "piped.vox"), filed);
    // 0.9 s of tone, the pads and holds: about 1.3 s of the 2 s.
    EXPECT_GT(filed.size() * 2, 8000u * 115 / 100);
    EXPECT_LT(filed.size() * 2, 8000u * 150 / 100);
    const model_result level = p56_model(as_doubles(reference_decode_vox(filed)), 8000);
    EXPECT_NEAR(dbm0_of(level.active_dbov), -19.0, 0.3);
}

}  // namespace
