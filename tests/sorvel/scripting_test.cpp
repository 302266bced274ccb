// Sorvel in scripts and pipelines, end to end: the strict mode (-s), the
// report of what was done (-v), and standard input and output.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

const std::string banner =
    "Sorvel 16-bit PCM WAV to Dialogic VOX ADPCM converter, Copyright (C) 2026 the Sorvel developers\n";

std::string converted(const std::string& in, const std::string& out, std::size_t samples,
                      const std::string& end = " OK.\n") {
    return in + " -> " + out + " : \n" + std::string((samples + 999) / 1000, '.') + end;
}

constexpr double PI = 3.14159265358979323846;

// Interleaved 16-bit frames of a tone, the same in every channel.
bytes tone_wave(double amplitude, std::uint32_t rate, std::size_t frames, std::uint16_t channels) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * PI * 440 * static_cast<double>(i) / rate)));
        for (int c = 0; c < channels; ++c) samples.push_back(value);
    }
    return riff_file({{"fmt ", format_body(1, channels, rate, 16, 18)}, {"data", sample_bytes(samples)}});
}

// Mono 8 kHz 32-bit float samples: a quiet ramp with `overs` samples of 2.0.
bytes float_wave(std::size_t count, std::size_t overs) {
    bytes data;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = i < overs ? 2.0f : static_cast<float>(i % 100) / 1000.0f;
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        append_le32(data, bits);
    }
    return riff_file({{"fmt ", format_body(3, 1, 8000, 32, 18)}, {"data", data}});
}

// ---- -s ----

struct strict_case {
    const char* name;
    const char* command;
    std::string out;  // after the banner
    int status;
};

void PrintTo(const strict_case& c, std::ostream* os) { *os << c.name; }

class StrictMode : public ::testing::TestWithParam<strict_case> {};

// In a directory with a good file (a.wav), a text file (b.wav) and two float
// files with clipped samples; with one thread and with several, which must
// print the same text.
TEST_P(StrictMode, StatusAndSummary) {
    const strict_case& c = GetParam();
    for (const char* threads : {"1", "3"}) {
        temp_dir dir;
        write_file(dir / "a.wav", pcm_wave(ramp(2000)));
        write_file(dir / "b.wav", bytes(100, 'x'));
        write_file(dir / "f.wav", float_wave(3000, 5));
        write_file(dir / "g.wav", float_wave(1500, 113));
        const run_result run = run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " " + c.command);
        EXPECT_EQ(run.exit_status, c.status) << threads;
        EXPECT_EQ(run.out, banner + c.out) << threads;
        EXPECT_EQ(run.err, "");
    }
}

const std::string a_ok = converted("a.wav", "a.vox", 2000);
const std::string b_refused = "b.wav -> b.vox : \nNo wave file.\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, StrictMode,
    ::testing::Values(
        strict_case{"all_converted", "Sorvel -s a.wav", a_ok + "1 converted, 0 failed.\n", 0},
        strict_case{"a_refusal_and_a_name_that_matches_nothing", "Sorvel -s a.wav b.wav x.wav",
                    a_ok + b_refused + "No file matches 'x.wav'.\n" + "1 converted, 1 failed, 1 name matched nothing.\n",
                    1},
        // Said in its place: after the files of the patterns before it.
        strict_case{"unmatched_pattern_between_others", "Sorvel -s 'a*' 'none*.wav' b.wav",
                    a_ok + "No file matches 'none*.wav'.\n" + b_refused +
                        "1 converted, 1 failed, 1 name matched nothing.\n",
                    1},
        strict_case{"only_unmatched", "Sorvel -s 'x*' -- -y",
                    "No file matches 'x*'.\nNo file matches '-y'.\n0 converted, 0 failed, 2 names matched nothing.\n", 1},
        strict_case{"clipped_samples_in_two_files", "Sorvel a.wav -r 8000 f.wav g.wav -s",
                    converted("a.wav", "a.vox", 2000) + converted("f.wav", "f.vox", 3000, " OK, 5 samples clipped.\n") +
                        converted("g.wav", "g.vox", 1500, " OK, 113 samples clipped.\n") +
                        "3 converted, 0 failed, 118 samples clipped in 2 files.\n",
                    0},
        // Without -s, the text and the status are what they always were.
        strict_case{"without_strict", "Sorvel a.wav b.wav x.wav", a_ok + b_refused, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- -v ----

struct verbose_case {
    const char* name;
    const char* command;
    std::string out;  // after the banner
};

void PrintTo(const verbose_case& c, std::ostream* os) { *os << c.name; }

class VerboseReport : public ::testing::TestWithParam<verbose_case> {};

// One line after each converted file's result, none after a refusal.
TEST_P(VerboseReport, OneLinePerConvertedFile) {
    const verbose_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "mono.wav", tone_wave(8000, 8000, 2401, 1));
    write_file(dir / "stereo.wav", tone_wave(8000, 8000, 2400, 2));
    write_file(dir / "take.wav", tone_wave(3000, 44100, 66150, 2));
    write_file(dir / "f.wav", float_wave(4000, 5));
    write_file(dir / "b.wav", bytes(100, 'x'));
    const run_result run = run_shell(dir.path, c.command);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + c.out);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, VerboseReport,
    ::testing::Values(
        // An odd last sample is not written.
        verbose_case{"plain_mono", "Sorvel -v mono.wav",
                     converted("mono.wav", "mono.vox", 2400) +
                         "  8000 Hz mono 16-bit PCM, 0.300 s: coded as stored -> 0.300 s at 8000 Hz.\n"},
        // Interleaved stereo plays twice as long.
        verbose_case{"plain_stereo", "Sorvel stereo.wav -v",
                     converted("stereo.wav", "stereo.vox", 4800) +
                         "  8000 Hz stereo 16-bit PCM, 0.300 s: coded as stored, 2 channels interleaved -> 0.600 s at "
                         "8000 Hz.\n"},
        verbose_case{"mixed_resampled_and_scaled", "Sorvel -v -r 8000 -n take.wav",
                     converted("take.wav", "take.vox", 12000) +
                         "  44100 Hz stereo 16-bit PCM, 1.500 s: mixed to mono, resampled to 8000 Hz, gain +19.8 dB, "
                         "0 samples clipped -> 1.500 s at 8000 Hz.\n"},
        verbose_case{"float_with_clipped_samples", "Sorvel -vr 8000 f.wav b.wav",
                     converted("f.wav", "f.vox", 4000, " OK, 5 samples clipped.\n") +
                         "  8000 Hz mono 32-bit float, 0.500 s: 5 samples clipped -> 0.500 s at 8000 Hz.\n" +
                         "b.wav -> b.vox : \nNo wave file.\n"},
        verbose_case{"several_threads_same_lines", "SORVEL_THREADS=3 Sorvel -v mono.wav b.wav stereo.wav",
                     converted("mono.wav", "mono.vox", 2400) +
                         "  8000 Hz mono 16-bit PCM, 0.300 s: coded as stored -> 0.300 s at 8000 Hz.\n" +
                         "b.wav -> b.vox : \nNo wave file.\n" + converted("stereo.wav", "stereo.vox", 4800) +
                         "  8000 Hz stereo 16-bit PCM, 0.300 s: coded as stored, 2 channels interleaved -> 0.600 s at "
                         "8000 Hz.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
