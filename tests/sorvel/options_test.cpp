// Sorvel's options end to end, run by a shell in a scratch directory: -r,
// -n, -o, --, --help, --version and the usage errors.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

using namespace sorvel_output;

// A wave file of interleaved 16-bit frames.
bytes pcm16_wave(const std::vector<std::int16_t>& interleaved, std::uint16_t channels, std::uint32_t rate) {
    return riff_file({{"fmt ", format_body(1, channels, rate, 16, 18)}, {"data", sample_bytes(interleaved)}});
}

constexpr double PI = 3.14159265358979323846;

// `seconds` of a tone at `rate`, the same in every channel.
std::vector<std::int16_t> tone(double frequency, double amplitude, std::uint32_t rate, double seconds, int channels) {
    std::vector<std::int16_t> samples;
    const auto frames = static_cast<std::size_t>(rate * seconds);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * PI * frequency * static_cast<double>(i) / rate)));
        for (int c = 0; c < channels; ++c) samples.push_back(value);
    }
    return samples;
}

std::vector<std::int16_t> scaled(const std::vector<std::int16_t>& samples, double gain) {
    std::vector<std::int16_t> out;
    for (std::int16_t s : samples) out.push_back(static_cast<std::int16_t>(std::lround(s * gain)));
    return out;
}

TEST(SorvelOptions, VersionAloneWithoutBanner) {
    temp_dir dir;
    const run_result run = run_shell(dir.path, "Sorvel --version");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, std::string("Sorvel ") + SORVEL_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

TEST(SorvelOptions, HelpPrintsTheBannerAndTheUsageWithOptions) {
    temp_dir dir;
    for (const char* help : {"-h", "--help", "-n -h"}) {
        const run_result run = run_shell(dir.path, std::string("Sorvel ") + help + " a.wav");
        EXPECT_EQ(run.exit_status, 0) << help;
        EXPECT_EQ(run.out.compare(0, banner.size() + usage_line.size(), banner + usage_line), 0) << run.out;
        for (const char* option : {"-r RATE", "-n ", "-o DIR", "--version"})
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(directory_entries(dir.path).empty());
}

struct usage_error_case {
    const char* arguments;
    const char* problem;
};

void PrintTo(const usage_error_case& c, std::ostream* os) { *os << c.arguments; }

class SorvelUsageErrors : public ::testing::TestWithParam<usage_error_case> {};

// One line with the bell that says what is wrong, then the usage, status 2,
// and nothing converted or changed.
TEST_P(SorvelUsageErrors, ExitTwoAndConvertNothing) {
    temp_dir dir;
    write_file(dir / "a.wav", pcm_wave(ramp(3000)));
    write_file(dir / "b.wav", pcm_wave(ramp(2000)));
    write_file(dir / "b.vox", bytes{'o', 'l', 'd'});
    const auto before = directory_snapshot(dir.path);
    const run_result run = run_shell(dir.path, std::string("Sorvel ") + GetParam().arguments);
    EXPECT_EQ(run.exit_status, 2);
    const std::string head = banner + "\a" + GetParam().problem + "\n" + usage_line;
    EXPECT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
    EXPECT_EQ(run.out.find(" -> "), std::string::npos);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(directory_snapshot(dir.path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SorvelUsageErrors,
    ::testing::Values(usage_error_case{"-x a.wav", "Unknown option '-x'."},
                      usage_error_case{"-nq a.wav", "Unknown option '-q'."},
                      usage_error_case{"--rate 8000 a.wav", "Unknown option '--rate'."},
                      usage_error_case{"-r", "Option '-r' needs a rate."},
                      usage_error_case{"-r 999 a.wav", "Rate '999' is not a whole number from 1000 to 192000."},
                      usage_error_case{"-r 192001 a.wav", "Rate '192001' is not a whole number from 1000 to 192000."},
                      usage_error_case{"-r 8k a.wav", "Rate '8k' is not a whole number from 1000 to 192000."},
                      usage_error_case{"-r -8000 a.wav", "Rate '-8000' is not a whole number from 1000 to 192000."},
                      usage_error_case{"-r '' a.wav", "Rate '' is not a whole number from 1000 to 192000."},
                      usage_error_case{"-r 99999999999999999999 a.wav",
                                       "Rate '99999999999999999999' is not a whole number from 1000 to 192000."},
                      usage_error_case{"-o", "Option '-o' needs a directory."},
                      usage_error_case{"-o missing a.wav", "Directory 'missing' does not exist."},
                      usage_error_case{"-o b.vox a.wav", "'b.vox' is not a directory."},
                      usage_error_case{"-n", "No file name or pattern."},
                      usage_error_case{"a.wav -x", "Unknown option '-x'."},
                      usage_error_case{"a.wav -o", "Option '-o' needs a directory."},
                      usage_error_case{"a.wav -r 8k", "Rate '8k' is not a whole number from 1000 to 192000."},
                      usage_error_case{"-r 8000 --", "No file name or pattern."},
                      usage_error_case{"-e mp3 a.wav", "Encoding 'mp3' is not adpcm, ulaw, alaw, pcm8 or pcm16."},
                      usage_error_case{"-e ULAW a.wav", "Encoding 'ULAW' is not adpcm, ulaw, alaw, pcm8 or pcm16."},
                      usage_error_case{"-e '' a.wav", "Encoding '' is not adpcm, ulaw, alaw, pcm8 or pcm16."},
                      usage_error_case{"-we mulaw a.wav", "Encoding 'mulaw' is not adpcm, ulaw, alaw, pcm8 or pcm16."},
                      usage_error_case{"a.wav -e", "Option '-e' needs an encoding."},
                      usage_error_case{"-w -e", "Option '-e' needs an encoding."},
                      usage_error_case{"-n -l -19 a.wav", "Option '-l' does not go with '-n': each sets the level."},
                      usage_error_case{"-l -19 a.wav -n", "Option '-l' does not go with '-n': each sets the level."},
                      usage_error_case{"-nl-19 a.wav", "Option '-l' does not go with '-n': each sets the level."},
                      usage_error_case{"a.wav -l", "Option '-l' needs a level."},
                      usage_error_case{"-l loud a.wav", "Level 'loud' is not a number of dBm0 from -60 to 0."},
                      usage_error_case{"-l -60.5 a.wav", "Level '-60.5' is not a number of dBm0 from -60 to 0."},
                      usage_error_case{"-l 3 a.wav", "Level '3' is not a number of dBm0 from -60 to 0."},
                      usage_error_case{"-l -19dB a.wav", "Level '-19dB' is not a number of dBm0 from -60 to 0."},
                      usage_error_case{"-l '' a.wav", "Level '' is not a number of dBm0 from -60 to 0."},
                      usage_error_case{"-l - a.wav", "Level '-' is not a number of dBm0 from -60 to 0."},
                      usage_error_case{"-t10001 a.wav",
                                       "Pad '10001' is not a whole number of milliseconds from 0 to 10000."},
                      usage_error_case{"-t5s a.wav",
                                       "Pad '5s' is not a whole number of milliseconds from 0 to 10000."},
                      usage_error_case{"-bx a.wav", "Unknown option '-x'."},
                      usage_error_case{"-t -b", "No file name or pattern."}));

// A file that is already 16-bit mono PCM at the rate asked for is coded
// exactly as without options: nothing is resampled or requantised.
TEST(SorvelOptions, SixteenBitMonoAtTheRateGivesThePlainBytes) {
    temp_dir dir;
    const std::vector<std::int16_t> signal = speech_like(12345, 3);
    write_file(dir / "a.wav", pcm16_wave(signal, 1, 8000));
    write_file(dir / "b.wav", pcm16_wave(signal, 1, 6000));
    const run_result run = run_shell(dir.path, "Sorvel -r 8000 a.wav && mv a.vox a-r.vox && Sorvel -r 6000 b.wav && Sorvel a.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(dir / "a-r.vox"), reference_vox(signal));
    EXPECT_EQ(read_file(dir / "b.vox"), reference_vox(signal));
    EXPECT_EQ(read_file(dir / "a.vox"), reference_vox(signal));
    EXPECT_EQ(run.out, banner + converted("a.wav", "a.vox", 12345) + banner + converted("b.wav", "b.vox", 12345) + banner +
                           converted("a.wav", "a.vox", 12345));
}

// 48 kHz stereo to 8 kHz: one output sample per six frames, one mark per
// 1,000 of them, and a tone that comes back as the same tone.
TEST(SorvelOptions, StereoAt48kBecomesMonoAt8k) {
    temp_dir dir;
    const double seconds = 2.5;
    write_file(dir / "s.wav", pcm16_wave(tone(1000, 12000, 48000, seconds, 2), 2, 48000));
    const run_result run = run_shell(dir.path, "Sorvel -r 8000 s.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("s.wav", "s.vox", 20000));
    const bytes vox = read_file(dir / "s.vox");
    ASSERT_EQ(vox.size(), 10000u);
    const std::vector<std::int16_t> decoded = reference_decode_vox(vox);
    // As close to the tone as the coder gets on the tone made at 8 kHz.
    const std::vector<std::int16_t> expected = tone(1000, 12000, 8000, seconds, 1);
    const double coder_alone = snr_db(expected, reference_decode_vox(reference_vox(expected)));
    EXPECT_GT(snr_db(expected, decoded), coder_alone - 1.0);
}

TEST(SorvelOptions, NormaliseBringsAQuietFileToMinusOneDbfs) {
    temp_dir dir;
    std::vector<std::int16_t> quiet = tone(440, 900, 8000, 1.5, 1);
    quiet[5000] = -1000;  // the loudest sample
    write_file(dir / "quiet.wav", pcm16_wave(quiet, 1, 8000));
    write_file(dir / "silent.wav", pcm16_wave(std::vector<std::int16_t>(3000, 0), 1, 8000));
    const run_result run = run_shell(dir.path, "Sorvel -n quiet.wav silent.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("quiet.wav", "quiet.vox", 12000) + converted("silent.wav", "silent.vox", 3000));
    const double gain = 32768.0 * std::pow(10.0, -1.0 / 20.0) / 1000.0;
    const std::vector<std::int16_t> louder = scaled(quiet, gain);
    EXPECT_EQ(louder[5000], -29205);
    EXPECT_EQ(read_file(dir / "quiet.vox"), reference_vox(louder));
    EXPECT_EQ(read_file(dir / "silent.vox"), reference_vox(std::vector<std::int16_t>(3000, 0)));
}

// With -r too, the peak is found after resampling: the loud output reaches
// -1 dBFS and nothing clips.
TEST(SorvelOptions, NormaliseWithResamplingFindsThePeakAfterResampling) {
    temp_dir dir;
    write_file(dir / "q.wav", pcm16_wave(tone(700, 300, 44100, 2, 2), 2, 44100));
    const run_result run = run_shell(dir.path, "Sorvel -n -r 8000 q.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("q.wav", "q.vox", 16000));
    const std::vector<std::int16_t> decoded = reference_decode_vox(read_file(dir / "q.vox"));
    const std::vector<std::int16_t> expected = tone(700, 29205, 8000, 2, 1);
    const double coder_alone = snr_db(expected, reference_decode_vox(reference_vox(expected)));
    EXPECT_GT(snr_db(expected, decoded), coder_alone - 1.0);
}

TEST(SorvelOptions, SaturatedSamplesAreCountedOnTheResultLine) {
    temp_dir dir;
    // 32-bit float, mono at 8 kHz: 1.5, -2.0 and exactly 1.0 (32768) do not
    // fit 16 bits; -1.0 does.
    bytes data;
    for (const float value : {0.5f, 1.5f, -2.0f, 1.0f, -1.0f, 0.25f}) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        append_le32(data, bits);
    }
    write_file(dir / "f.wav", riff_file({{"fmt ", format_body(3, 1, 8000, 32, 18)}, {"data", data}}));
    const run_result run = run_shell(dir.path, "Sorvel -r 8000 f.wav");
    EXPECT_EQ(run.out, banner + converted("f.wav", "f.vox", 6, " OK, 3 samples clipped.\n"));
    EXPECT_EQ(read_file(dir / "f.vox"), reference_vox({16384, 32767, -32768, 32767, -32768, 8192}));
}

TEST(SorvelOptions, DoubleDashEndsTheOptions) {
    temp_dir dir;
    const std::vector<std::int16_t> signal = ramp(2000);
    write_file(dir / "-r", pcm_wave(signal));
    write_file(dir / "-n.wav", pcm_wave(signal));
    const run_result run = run_shell(dir.path, "Sorvel -- -r && Sorvel -r 8000 -- -n.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("-r", "-r.vox", 2000) + banner + converted("-n.wav", "-n.vox", 2000));
    EXPECT_EQ(read_file(dir / "-r.vox"), reference_vox(signal));
    EXPECT_EQ(read_file(dir / "-n.vox"), reference_vox(signal));
}

// Options may follow the names, as in GNU tools: "take.wav -r 8000 -n" is
// "-r 8000 -n take.wav". After a name, an argument that names an existing
// file is still that file; "--" still ends the options.
TEST(SorvelOptions, OptionsAfterTheNamesAreOptions) {
    temp_dir dir;
    write_file(dir / "take.wav", pcm16_wave(tone(440, 3000, 44100, 1.5, 2), 2, 44100));
    const run_result before = run_shell(dir.path, "Sorvel -r 8000 -n take.wav && mv take.vox first.vox");
    ASSERT_EQ(before.exit_status, 0);
    const run_result after = run_shell(dir.path, "Sorvel take.wav -r 8000 -n");
    EXPECT_EQ(after.exit_status, 0);
    EXPECT_EQ(after.out, banner + converted("take.wav", "take.vox", 12000));
    EXPECT_EQ(read_file(dir / "take.vox"), read_file(dir / "first.vox"));
    EXPECT_EQ(read_file(dir / "take.vox").size(), 6000u);

    const std::vector<std::int16_t> signal = ramp(2000);
    write_file(dir / "a.wav", pcm_wave(signal));
    write_file(dir / "-n.wav", pcm_wave(signal));
    const run_result named = run_shell(dir.path, "Sorvel a.wav -n.wav -r8000 && Sorvel a.wav -- -r");
    EXPECT_EQ(named.out, banner + converted("a.wav", "a.vox", 2000) + converted("-n.wav", "-n.vox", 2000) + banner +
                             converted("a.wav", "a.vox", 2000));
    EXPECT_EQ(read_file(dir / "-n.vox"), reference_vox(signal));
}

// A wave file in which no data chunk is found is refused with -r as well,
// and the prompt from an earlier run stays as it was.
TEST(SorvelOptions, NoDataChunkLeavesTheEarlierPromptAlone) {
    temp_dir dir;
    const bytes hidden = riff_file({{"fmt ", format_body(1, 2, 44100, 16, 18)},
                                    {"LIST", bytes(20, 'x'), 0x7FFFFFFFu},
                                    {"data", sample_bytes(ramp(4000))}});
    write_file(dir / "take.wav", hidden);
    const bytes prompt(400, 0x5A);
    write_file(dir / "take.vox", prompt);
    const run_result run = run_shell(dir.path, "Sorvel -r 8000 take.wav; Sorvel take.wav");
    EXPECT_EQ(run.exit_status, 0);
    const std::string refused = "take.wav -> take.vox : \nWave file has no data chunk.\n";
    EXPECT_EQ(run.out, banner + refused + banner + refused);
    EXPECT_EQ(read_file(dir / "take.vox"), prompt);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"take.vox", "take.wav"}));
}

// 32-bit float samples as a wave file's data, mono at 8 kHz.
bytes float_wave(const std::vector<float>& values) {
    bytes data;
    for (const float value : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        append_le32(data, bits);
    }
    return riff_file({{"fmt ", format_body(3, 1, 8000, 32, 18)}, {"data", data}});
}

// A signal whose peak rounds to 0 in 16 bits is silence: -n leaves it
// silent instead of raising it to a full-scale step.
TEST(SorvelOptions, NormaliseKeepsAFaintSignalSilent) {
    temp_dir dir;
    for (const float level : {1e-42f, 1e-6f, 1.5e-5f}) {
        std::vector<float> faint;
        for (int i = 0; i < 3000; ++i) faint.push_back(i % 2 == 0 ? level : -level);
        write_file(dir / "f.wav", float_wave(faint));
        const run_result run = run_shell(dir.path, "Sorvel -r 8000 -n f.wav");
        EXPECT_EQ(run.out, banner + converted("f.wav", "f.vox", 3000)) << level;
        EXPECT_EQ(read_file(dir / "f.vox"), reference_vox(std::vector<std::int16_t>(3000, 0))) << level;
    }
}

// An infinite or huge float sample counts as full scale: -n brings the
// rest to the level it would have with a full-scale peak, not 30 dB lower,
// and each such sample is counted once on the result line.
TEST(SorvelOptions, InfiniteAndHugeFloatSamplesAreFullScaleAndClipped) {
    temp_dir dir;
    std::vector<float> values;
    for (int i = 0; i < 4000; ++i) values.push_back(static_cast<float>(0.5 * std::sin(2 * PI * 440 * i / 8000.0)));
    values[100] = std::numeric_limits<float>::infinity();
    values[200] = -1e30f;
    write_file(dir / "f.wav", float_wave(values));

    // 16-bit units: +1.0 is 32768, beyond it the extremes 32767 and -32768.
    std::vector<double> units;
    for (const float value : values)
        units.push_back(value > 1.0f ? 32767.0 : value < -1.0f ? -32768.0 : static_cast<double>(value) * 32768.0);
    const double gain = 32768.0 * std::pow(10.0, -1.0 / 20.0) / 32768.0;
    std::vector<std::int16_t> normalised;
    std::vector<std::int16_t> plain;
    for (const double unit : units) {
        normalised.push_back(static_cast<std::int16_t>(std::lround(unit * gain)));
        plain.push_back(static_cast<std::int16_t>(std::lround(unit)));
    }

    const run_result run = run_shell(dir.path, "Sorvel -n f.wav && mv f.vox n.vox && Sorvel -r 8000 f.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("f.wav", "f.vox", 4000, " OK, 2 samples clipped.\n") + banner +
                           converted("f.wav", "f.vox", 4000, " OK, 2 samples clipped.\n"));
    EXPECT_EQ(read_file(dir / "n.vox"), reference_vox(normalised));
    EXPECT_EQ(read_file(dir / "f.vox"), reference_vox(plain));
}

// A directory this user may not write into is refused when the options are
// read, not file by file: one with no write permission bit (refused even to
// root, as an output file is), and one that belongs to another user.
TEST(SorvelOptions, UnwritableOutputDirectoryIsAUsageError) {
    temp_dir dir;
    write_file(dir / "a.wav", pcm_wave(ramp(3000)));
    ASSERT_EQ(mkdir((dir / "ro").c_str(), 0555), 0);
    const run_result run = run_shell(dir.path, "Sorvel -o ro a.wav");
    EXPECT_EQ(run.exit_status, 2);
    const std::string head = banner + "\aDirectory 'ro' is not writable.\n" + usage_line;
    EXPECT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
    EXPECT_EQ(run.out.find(" -> "), std::string::npos);
    EXPECT_TRUE(directory_entries(dir / "ro").empty());
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.wav", "ro"}));

    if (geteuid() != 0 || !command_exists("setpriv")) GTEST_SKIP() << "acting as a second user needs root and setpriv";
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "roots").c_str(), 0755), 0);
    const run_result other = run_shell(dir.path, "setpriv --reuid=54321 --regid=54321 --clear-groups Sorvel -o roots a.wav");
    if (other.out.rfind("Sorvel ", 0) != 0) GTEST_SKIP() << "the program cannot be run by another user here: " << other.err;
    EXPECT_EQ(other.exit_status, 2);
    const std::string other_head = banner + "\aDirectory 'roots' is not writable.\n" + usage_line;
    EXPECT_EQ(other.out.compare(0, other_head.size(), other_head), 0) << other.out;
    EXPECT_TRUE(directory_entries(dir / "roots").empty());
}

// -o puts every output into the directory under the name it would get
// beside its input; with or without -r; and a run still writes each output
// once: a second input of the same name from another folder is refused.
TEST(SorvelOptions, OutputDirectoryAndSameNameCollision) {
    temp_dir dir;
    for (const char* sub : {"a", "b", "out"}) ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
    const std::vector<std::int16_t> first = speech_like(3000, 1);
    const std::vector<std::int16_t> second = speech_like(2000, 2);
    write_file(dir / "a/take.wav", pcm_wave(first));
    write_file(dir / "b/take.wav", pcm_wave(second));
    write_file(dir / "b/other.WAV", pcm_wave(second));
    const run_result run = run_shell(dir.path, "Sorvel -o out 'a/*.wav' 'b/*'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("a/take.wav", "out/take.vox", 3000) +
                           converted("b/other.WAV", "out/other.vox", 2000) + "b/take.wav -> out/take.vox : \n" +
                           "'out/take.vox' is already the output of 'a/take.wav': a '**' pattern keeps their "
                           "folders apart, or give each folder its own -o DIR.\a\n");
    EXPECT_EQ(read_file(dir / "out/take.vox"), reference_vox(first));
    EXPECT_EQ(read_file(dir / "out/other.vox"), reference_vox(second));
    EXPECT_FALSE(exists(dir / "a/take.vox"));
    EXPECT_FALSE(exists(dir / "b/take.vox"));
    EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"other.vox", "take.vox"}));

    // A later run replaces as usual; a trailing slash is one separator.
    const run_result again = run_shell(dir.path, "Sorvel -r 8000 -o out/ b/take.wav");
    EXPECT_EQ(again.out, banner + converted("b/take.wav", "out/take.vox", 2000));
    EXPECT_EQ(read_file(dir / "out/take.vox"), reference_vox(second));
}

}  // namespace
