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

using namespace sorvel_output;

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

// ---- standard input and output ----

// A wave file as a streaming writer sends it down a pipe: the RIFF and data
// sizes are not filled in (`declared`: 0 or 0xFFFFFFFF), and a LIST chunk
// comes first, as ffmpeg writes.
bytes streamed_wave(const std::vector<std::int16_t>& samples, std::uint32_t rate, std::uint32_t declared) {
    bytes file = riff_file({{"fmt ", format_body(1, 1, rate, 16, 16)}, list_chunk(), {"data", sample_bytes(samples), declared}});
    put_le32(file, 4, declared);
    return file;
}

struct pipe_case {
    const char* name;
    const char* options;
    std::uint32_t declared;
};

void PrintTo(const pipe_case& c, std::ostream* os) { *os << c.name; }

class StandardStreams : public ::testing::TestWithParam<pipe_case> {};

// Through a pipe, the VOX data on standard output is byte for byte what the
// same options make of the file, every message is on standard error, and no
// temporary is left behind.
TEST_P(StandardStreams, APipeGivesTheBytesOfTheFile) {
    const pipe_case& c = GetParam();
    temp_dir dir;
    ASSERT_EQ(mkdir((dir / "tmp").c_str(), 0700), 0);
    std::vector<std::int16_t> voice = speech_like(22050 * 2, 4);
    for (std::int16_t& sample : voice) sample = static_cast<std::int16_t>(sample / 3);
    write_file(dir / "take.wav", riff_file({{"fmt ", format_body(1, 1, 22050, 16, 16)}, {"data", sample_bytes(voice)}}));
    write_file(dir / "stream.wav", streamed_wave(voice, 22050, c.declared));
    const std::string options = c.options;
    const run_result file = run_shell(dir.path, "Sorvel " + options + " take.wav");
    ASSERT_EQ(file.exit_status, 0) << file.out;
    const run_result piped =
        run_shell(dir.path, "cat stream.wav | TMPDIR=" + dir / "tmp" + " Sorvel " + options + " - > piped.vox");
    EXPECT_EQ(piped.exit_status, 0);
    EXPECT_EQ(piped.out, "");
    const std::size_t samples = read_file(dir / "take.vox").size() * 2;
    EXPECT_EQ(piped.err, banner + converted("standard input", "standard output", samples));
    EXPECT_EQ(read_file(dir / "piped.vox"), read_file(dir / "take.vox"));
    EXPECT_TRUE(directory_entries(dir / "tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Pipes, StandardStreams,
                         ::testing::Values(pipe_case{"plain_data_size_0", "", 0},
                                           pipe_case{"resampled_data_size_ffffffff", "-r 8000", 0xFFFFFFFFu},
                                           pipe_case{"normalised_in_two_passes", "-r 8000 -n", 0},
                                           pipe_case{"normalised_at_its_own_rate", "-n", 0xFFFFFFFFu}),
                         [](const auto& info) { return std::string(info.param.name); });

// -v and -s go to standard error too; a refused input writes nothing to
// standard output, and -s makes it status 1.
TEST(StandardStreamsText, ReportSummaryAndRefusalOnStandardError) {
    temp_dir dir;
    write_file(dir / "mono.wav", tone_wave(8000, 8000, 2400, 1));
    const run_result run = run_shell(dir.path, "Sorvel - -v -s < mono.wav > out.vox");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, banner + converted("standard input", "standard output", 2400) +
                           "  8000 Hz mono 16-bit PCM, 0.300 s: coded as stored -> 0.300 s at 8000 Hz.\n" +
                           "1 converted, 0 failed.\n");
    EXPECT_EQ(read_file(dir / "out.vox").size(), 1200u);

    const run_result refused = run_shell(dir.path, "echo not a wave | Sorvel -s - > bad.vox");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, banner + "standard input -> standard output : \nNo wave file.\n0 converted, 1 failed.\n");
    EXPECT_TRUE(read_file(dir / "bad.vox").empty());
}

struct standard_usage_case {
    const char* command;
    const char* problem;
};

void PrintTo(const standard_usage_case& c, std::ostream* os) { *os << c.command; }

class StandardStreamsUsage : public ::testing::TestWithParam<standard_usage_case> {};

// Usage errors of "-", on standard error with status 2, nothing converted.
TEST_P(StandardStreamsUsage, RefusedBeforeAnythingIsRead) {
    temp_dir dir;
    write_file(dir / "a.wav", pcm_wave(ramp(3000)));
    const run_result run = run_shell(dir.path, std::string(GetParam().command) + " < a.wav > out.vox");
    EXPECT_EQ(run.exit_status, 2);
    const std::string head = banner + "\a" + GetParam().problem + "\n";
    EXPECT_EQ(run.err.compare(0, head.size(), head), 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.wav", "out.vox"}));
    EXPECT_TRUE(read_file(dir / "out.vox").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, StandardStreamsUsage,
    ::testing::Values(standard_usage_case{"Sorvel - a.wav", "'-' (standard input) must be the only name."},
                      standard_usage_case{"Sorvel a.wav -", "'-' (standard input) must be the only name."},
                      standard_usage_case{"Sorvel -o . -", "Option '-o' does not go with '-': the output goes to standard output."}));

// VOX data is never written to a terminal, nor a wave file read from one.
TEST(StandardStreamsText, RefusedWhenEitherStreamIsATerminal) {
    if (!command_exists("script")) GTEST_SKIP() << "script (util-linux) is missing: no terminal to test with";
    temp_dir dir;
    write_file(dir / "a.wav", pcm_wave(ramp(3000)));
    const run_result run = run_shell(dir.path, "script -qec " + shell_quote(sorvel_path() + " - < a.wav 2>err.txt") + " /dev/null");
    EXPECT_EQ(run.exit_status, 2);
    const std::string head = banner + "\aStandard output is a terminal: redirect it to a file or a pipe.\n";
    const std::string err = as_text(read_file(dir / "err.txt"));
    EXPECT_EQ(err.compare(0, head.size(), head), 0) << err;
    // Standard input at the terminal: nothing to wait for.
    const run_result typed = run_shell(dir.path, "script -qec " + shell_quote(sorvel_path() + " - > out.vox 2>err.txt") + " /dev/null");
    EXPECT_EQ(typed.exit_status, 2);
    const std::string typed_head = banner + "\aStandard input is a terminal: pipe a wave file into it.\n";
    const std::string typed_err = as_text(read_file(dir / "err.txt"));
    EXPECT_EQ(typed_err.compare(0, typed_head.size(), typed_head), 0) << typed_err;
    EXPECT_TRUE(read_file(dir / "out.vox").empty());
}

}  // namespace
