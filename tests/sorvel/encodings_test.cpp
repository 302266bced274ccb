// Sorvel's -e ENCODING and -w end to end, run by a shell in a scratch
// directory: each encoding's bytes and each wave header against the test's
// own tables, the wave output that would replace its input, the usage
// errors, standard input and output, and the -v line.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "g711_reference.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

using namespace sorvel_output;

bytes wave_of(std::uint16_t channels, std::uint32_t rate, const std::vector<std::int16_t>& interleaved) {
    return riff_file({{"fmt ", format_body(1, channels, rate, 16, 16)}, {"data", sample_bytes(interleaved)}});
}

// Samples at every edge an 8-bit coding has: both ends of the 16-bit range,
// the halfway points of 8-bit linear's steps on either side, and zero and -1,
// which G.711 codes as its two zeros; then speech.
std::vector<std::int16_t> edge_samples_then_speech() {
    std::vector<std::int16_t> samples = {-32768, -32641, -32640, -32639, -385, -384, -383, -129, -128, -127,
                                         -1,     0,      1,      127,    128,  129,  383,  384,  32639, 32640,
                                         32767,  -8159,  -8158,  8158,   8159, -4096, 4095, -4032, 4031, 2};
    const std::vector<std::int16_t> speech = speech_like(2501, 7);
    samples.insert(samples.end(), speech.begin(), speech.end());
    return samples;
}

// 8-bit unsigned linear as the test works it out: the sample divided by 256,
// rounded to the nearest step with halves up, held to -128..127, plus 128.
int pcm8_expected(int sample) {
    long step = static_cast<long>(std::floor(sample / 256.0 + 0.5));
    if (step > 127) step = 127;
    if (step < -128) step = -128;
    return static_cast<int>(step + 128);
}

// And at the edges, written out: what each of those samples must become.
struct pcm8_edge {
    int sample;
    int code;
};
constexpr pcm8_edge PCM8_EDGES[] = {
    {-32768, 0},   {-32641, 0},   {-32640, 1},   {-32639, 1},  {-385, 126},   {-384, 127},  {-383, 127},
    {-129, 127},   {-128, 128},   {-127, 128},   {-1, 128},    {0, 128},      {1, 128},     {127, 128},
    {128, 129},    {129, 129},    {383, 129},    {384, 130},   {32639, 255},  {32640, 255}, {32767, 255},
};

bytes expected_coding(const std::string& encoding, const std::vector<std::int16_t>& samples) {
    bytes out;
    for (const std::int16_t sample : samples) {
        if (encoding == "ulaw") out.push_back(static_cast<std::uint8_t>(reference_mulaw_code(sample)));
        if (encoding == "alaw") out.push_back(static_cast<std::uint8_t>(reference_alaw_code(sample)));
        if (encoding == "pcm8") out.push_back(static_cast<std::uint8_t>(pcm8_expected(sample)));
        if (encoding == "pcm16") {
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) & 0xFF));
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
        }
    }
    if (encoding == "adpcm") return reference_vox(samples);
    return out;
}

class SorvelEncodings : public ::testing::TestWithParam<const char*> {};

// A 16-bit mono file without other options: each sample coded as it is,
// headerless, under the .vox name; the input untouched.
TEST_P(SorvelEncodings, HeaderlessBytesAreTheTestsOwnCoding) {
    const std::string encoding = GetParam();
    temp_dir dir;
    const std::vector<std::int16_t> samples = edge_samples_then_speech();
    const bytes input = wave_of(1, 8000, samples);
    write_file(dir / "a.wav", input);
    const run_result run = run_shell(dir.path, "Sorvel -e " + encoding + " a.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("a.wav", "a.vox", samples.size()));
    const bytes out = read_file(dir / "a.vox");
    EXPECT_EQ(out, expected_coding(encoding, samples));
    EXPECT_EQ(read_file(dir / "a.wav"), input);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.vox", "a.wav"}));
    if (encoding == "pcm8") {
        for (std::size_t i = 0; i < std::size(PCM8_EDGES); ++i)
            EXPECT_EQ(out[i], PCM8_EDGES[i].code) << PCM8_EDGES[i].sample;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, SorvelEncodings, ::testing::Values("adpcm", "ulaw", "alaw", "pcm8", "pcm16"));

// ---- wave headers ----

// The header each encoding's wave file must have, field by field as the
// test writes it out.
struct header_case {
    const char* encoding;
    std::uint32_t rate;
    std::size_t samples;        // mono samples in the input
    std::uint32_t riff_size;
    std::uint32_t format_size;  // 16 for PCM, 18 (extra size 0) otherwise
    std::uint16_t tag;
    std::uint32_t bytes_per_second;
    std::uint16_t block_align;
    std::uint16_t bits;
    std::uint32_t fact_samples;  // 0: no fact chunk
    std::uint32_t data_size;
    bool pad;
};

void PrintTo(const header_case& c, std::ostream* os) { *os << c.encoding << " " << c.samples; }

bytes header_of(const header_case& c) {
    bytes header = {'R', 'I', 'F', 'F'};
    append_le32(header, c.riff_size);
    for (const char ch : std::string("WAVEfmt ")) header.push_back(static_cast<std::uint8_t>(ch));
    append_le32(header, c.format_size);
    append_le16(header, c.tag);
    append_le16(header, 1);
    append_le32(header, c.rate);
    append_le32(header, c.bytes_per_second);
    append_le16(header, c.block_align);
    append_le16(header, c.bits);
    if (c.format_size == 18) append_le16(header, 0);
    if (c.fact_samples != 0) {
        for (const char ch : std::string("fact")) header.push_back(static_cast<std::uint8_t>(ch));
        append_le32(header, 4);
        append_le32(header, c.fact_samples);
    }
    for (const char ch : std::string("data")) header.push_back(static_cast<std::uint8_t>(ch));
    append_le32(header, c.data_size);
    return header;
}

class SorvelWaveHeaders : public ::testing::TestWithParam<header_case> {};

// -w: the header, then the very bytes the headerless file holds, then the
// pad byte an odd data size needs; named .wav, here in another directory.
TEST_P(SorvelWaveHeaders, HeaderThenTheHeaderlessBytes) {
    const header_case& c = GetParam();
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    const std::vector<std::int16_t> samples = speech_like(c.samples, 11);
    write_file(dir / "a.wav", wave_of(1, c.rate, samples));
    const run_result run =
        run_shell(dir.path, std::string("Sorvel -w -o out -e ") + c.encoding + " a.wav && Sorvel -e " + c.encoding + " a.wav");
    EXPECT_EQ(run.exit_status, 0);
    const std::string head = banner + "a.wav -> out/a.wav : \n";
    EXPECT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
    bytes expected = header_of(c);
    const bytes headerless = read_file(dir / "a.vox");
    ASSERT_EQ(headerless, expected_coding(c.encoding, samples));
    EXPECT_EQ(headerless.size(), c.data_size);
    expected.insert(expected.end(), headerless.begin(), headerless.end());
    if (c.pad) expected.push_back(0);
    EXPECT_EQ(read_file(dir / "out/a.wav"), expected);
    EXPECT_EQ(directory_entries(dir / "out"), std::vector<std::string>{"a.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, SorvelWaveHeaders,
    ::testing::Values(
        // Dialogic ADPCM: tag 0x0017, 4 bits, a byte holds two samples; an odd
        // last sample is left out of the data and of the fact chunk.
        header_case{"adpcm", 6000, 1001, 550, 18, 0x0017, 3000, 1, 4, 1000, 500, false},
        header_case{"adpcm", 8000, 1006, 554, 18, 0x0017, 4000, 1, 4, 1006, 503, true},
        header_case{"adpcm", 11025, 2000, 1050, 18, 0x0017, 5513, 1, 4, 2000, 1000, false},
        header_case{"ulaw", 8000, 1001, 1052, 18, 7, 8000, 1, 8, 1001, 1001, true},
        header_case{"alaw", 6000, 1000, 1050, 18, 6, 6000, 1, 8, 1000, 1000, false},
        header_case{"pcm8", 8000, 1001, 1038, 16, 1, 8000, 1, 8, 0, 1001, true},
        header_case{"pcm16", 11025, 1001, 2038, 16, 1, 22050, 2, 16, 0, 2002, false}));

// Without -r or -n, a file of several channels keeps them: interleaved in a
// headerless file as stored, and stated in a PCM or G.711 wave header.
TEST(SorvelWaveOutputs, SeveralChannelsAreKeptInTheHeader) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    const std::vector<std::int16_t> stereo = speech_like(3000, 12);  // 1500 frames
    write_file(dir / "s.wav", wave_of(2, 16000, stereo));
    const run_result run = run_shell(dir.path, "Sorvel -v -w -e pcm16 -o out s.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("s.wav", "out/s.wav", 3000) +
                           "  16000 Hz stereo 16-bit PCM, 0.094 s: coded as stored, 2 channels interleaved -> "
                           "0.094 s at 16000 Hz, 16-bit PCM WAV.\n");
    bytes expected = {'R', 'I', 'F', 'F'};
    append_le32(expected, 36 + 6000);
    for (const char ch : std::string("WAVEfmt ")) expected.push_back(static_cast<std::uint8_t>(ch));
    append_le32(expected, 16);
    append_le16(expected, 1);
    append_le16(expected, 2);
    append_le32(expected, 16000);
    append_le32(expected, 64000);
    append_le16(expected, 4);
    append_le16(expected, 16);
    for (const char ch : std::string("data")) expected.push_back(static_cast<std::uint8_t>(ch));
    append_le32(expected, 6000);
    const bytes data = sample_bytes(stereo);
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(read_file(dir / "out/s.wav"), expected);

    const run_result ulaw = run_shell(dir.path, "Sorvel -w -e ulaw -o out s.wav");
    const bytes file = read_file(dir / "out/s.wav");
    ASSERT_EQ(file.size(), 58u + 3000u);
    EXPECT_EQ(le16_at(file.data() + 22), 2);      // channels
    EXPECT_EQ(le32_at(file.data() + 28), 32000u);  // bytes per second
    EXPECT_EQ(le16_at(file.data() + 32), 2);      // block alignment: a byte per channel
    EXPECT_EQ(le32_at(file.data() + 46), 1500u);  // fact: frames
    EXPECT_EQ(bytes(file.begin() + 58, file.end()), expected_coding("ulaw", stereo));
}

// A part frame at the end of the data: a wave file, whose header counts
// frames, leaves it out; a headerless file keeps every sample.
TEST(SorvelWaveOutputs, PartFrameAtTheEndIsLeftOutOfAWaveFile) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    const std::vector<std::int16_t> samples = speech_like(3001, 24);  // 1500 frames and a half
    write_file(dir / "s.wav", wave_of(2, 8000, samples));
    const run_result run = run_shell(dir.path, "Sorvel -w -e alaw -o out s.wav && Sorvel -e alaw -o out s.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(dir / "out/s.vox"), expected_coding("alaw", samples));
    const bytes file = read_file(dir / "out/s.wav");
    ASSERT_EQ(file.size(), 58u + 3000u);
    EXPECT_EQ(le32_at(file.data() + 46), 1500u);
    EXPECT_EQ(le32_at(file.data() + 54), 3000u);
    const std::vector<std::int16_t> whole(samples.begin(), samples.end() - 1);
    EXPECT_EQ(bytes(file.begin() + 58, file.end()), expected_coding("alaw", whole));
}

// ADPCM's state runs through every sample, so a Dialogic ADPCM wave file is
// mono: a file of several channels is mixed, at its own rate, as -r at that
// rate mixes it.
TEST(SorvelWaveOutputs, AdpcmWaveOfSeveralChannelsIsMixedToMono) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "r");
    const std::vector<std::int16_t> stereo = speech_like(4000, 13);
    write_file(dir / "s.wav", wave_of(2, 8000, stereo));
    const run_result run = run_shell(dir.path, "Sorvel -v -w -o out s.wav && Sorvel -w -r 8000 -o r s.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find("  8000 Hz stereo 16-bit PCM, 0.250 s: mixed to mono, 0 samples clipped -> 0.250 s at "
                           "8000 Hz, Dialogic ADPCM WAV.\n"),
              std::string::npos)
        << run.out;
    const bytes file = read_file(dir / "out/s.wav");
    EXPECT_EQ(file, read_file(dir / "r/s.wav"));
    ASSERT_EQ(file.size(), 58u + 1000u);
    EXPECT_EQ(le16_at(file.data() + 22), 1);
    EXPECT_EQ(le32_at(file.data() + 46), 2000u);
    std::vector<std::int16_t> mixed;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2)
        mixed.push_back(static_cast<std::int16_t>(std::lround((stereo[i] + stereo[i + 1]) / 2.0)));
    EXPECT_GT(snr_db(mixed, reference_decode_vox(bytes(file.begin() + 58, file.end()))), 15.0);
}

// Resampled, the length is known only at the end: the header is written
// again before the file is put in place, and states what the file holds.
// From standard input to standard output, which cannot go back, the samples
// are counted first: the same bytes. The input has half a second of silence
// at either end, so that -t's count (which its measuring pass decides) is
// not the resampled length.
TEST(SorvelWaveOutputs, ResampledHeaderStatesTheLengthInFilesAndPipes) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    std::vector<std::int16_t> samples(2 * 22050, 0);
    const std::vector<std::int16_t> sound = speech_like(2 * 30001, 14);
    samples.insert(samples.end(), sound.begin(), sound.end());
    samples.insert(samples.end(), 2 * 22050, 0);
    write_file(dir / "m.wav", wave_of(2, 44100, samples));
    for (const char* options : {"-e ulaw -r 8000", "-e alaw -r 6000 -n", "-e pcm8 -r 11025", "-e pcm16 -r 8000 -n",
                                "-r 8000", "-r 6000 -n", "-r 8000 -t", "-e ulaw -r 8000 -b -l -19 -t50"}) {
        const run_result run = run_shell(dir.path, std::string("Sorvel -w -o out ") + options +
                                                       " m.wav && Sorvel -w " + options + " - < m.wav > piped.wav" +
                                                       " && Sorvel -o out " + options + " m.wav");
        EXPECT_EQ(run.exit_status, 0) << options;
        const bytes file = read_file(dir / "out/m.wav");
        const bytes headerless = read_file(dir / "out/m.vox");
        ASSERT_GT(file.size(), 58u) << options;
        const bool pcm = le16_at(file.data() + 20) == 1;
        const std::size_t header = pcm ? 44 : 58;
        const std::size_t padded = headerless.size() + headerless.size() % 2;
        EXPECT_EQ(file.size(), header + padded) << options;
        EXPECT_EQ(le32_at(file.data() + 4), file.size() - 8) << options;
        EXPECT_EQ(le32_at(file.data() + header - 4), headerless.size()) << options;
        EXPECT_EQ(bytes(file.begin() + static_cast<std::ptrdiff_t>(header),
                        file.begin() + static_cast<std::ptrdiff_t>(header + headerless.size())),
                  headerless)
            << options;
        if (!pcm) {
            const std::uint16_t bits = le16_at(file.data() + 34);
            EXPECT_EQ(le32_at(file.data() + 46), bits == 4 ? headerless.size() * 2 : headerless.size()) << options;
        }
        EXPECT_EQ(read_file(dir / "piped.wav"), file) << options;
        // Trimmed: well under the 1.68 s of the whole file (0.68 s of sound).
        if (std::string(options).find("-t") != std::string::npos) {
            const double seconds = le32_at(file.data() + header - 4) * 8.0 / le16_at(file.data() + 34) / 8000.0;
            EXPECT_LT(seconds, 1.3) << options;
        }
    }
}

// A long file is coded in segments on several threads behind its header:
// the reference coder's bytes all the same.
TEST(SorvelWaveOutputs, LongAdpcmWaveCodedInSegmentsIsTheReferenceCoding) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    const std::vector<std::int16_t> samples = speech_like(800001, 20);
    write_file(dir / "long.wav", wave_of(1, 8000, samples));
    const run_result run = run_shell(dir.path, "SORVEL_THREADS=4 Sorvel -w -o out long.wav");
    EXPECT_EQ(run.out, banner + converted("long.wav", "out/long.wav", 800001));
    const bytes file = read_file(dir / "out/long.wav");
    ASSERT_EQ(file.size(), 58u + 400000u);
    EXPECT_EQ(le32_at(file.data() + 46), 800000u);
    EXPECT_EQ(bytes(file.begin() + 58, file.end()), reference_vox(samples));
}

// A wave file whose header is to be written again fails as any output
// does: the earlier output kept, no temporary left, the next file converted.
TEST(SorvelWaveOutputs, WriteFailureKeepsTheEarlierOutputAndLeavesNoTemporary) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    write_file(dir / "a-long.wav", wave_of(1, 16000, speech_like(800000, 21)));
    write_file(dir / "b-short.wav", wave_of(1, 16000, speech_like(4000, 22)));
    const bytes earlier(3000, 0x5A);
    write_file(dir / "out/a-long.wav", earlier);
    // ulimit -f counts blocks of 512 bytes under sh: at most 100 KiB may be
    // written, and the long output (800,000 bytes of 16-bit samples at 8 kHz)
    // cannot fit.
    const run_result run =
        run_shell(dir.path, "trap '' XFSZ; ulimit -f 200 && Sorvel -w -e pcm16 -r 8000 -o out '*.wav'");
    EXPECT_EQ(run.exit_status, 0);
    const marks_then_rest printed = split_after_marks(run.out, banner + "a-long.wav -> out/a-long.wav : \n");
    EXPECT_GT(printed.marks, 0u);
    EXPECT_EQ(printed.rest, "Write 'out/a-long.wav' is failed!\a\n" + converted("b-short.wav", "out/b-short.wav", 2000));
    EXPECT_EQ(read_file(dir / "out/a-long.wav"), earlier);
    EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"a-long.wav", "b-short.wav"}));
    EXPECT_EQ(read_file(dir / "out/b-short.wav").size(), 44u + 4000u);
}

// Sorvel-decode reads each mono wave file back by its header, to the
// samples its encoding stands for: G.711's by the test's own tables, 8-bit
// linear's as the step times 256, Dialogic ADPCM's by the reference decoder.
TEST(SorvelWaveOutputs, SorvelDecodeReadsEachBack) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    const std::vector<std::int16_t> samples = edge_samples_then_speech();
    write_file(dir / "a.wav", wave_of(1, 8000, samples));
    const std::string decoder = shell_quote(SORVEL_DECODE_EXE);
    for (const char* encoding : {"adpcm", "ulaw", "alaw", "pcm8", "pcm16"}) {
        const run_result run = run_shell(dir.path, std::string("Sorvel -w -o out -e ") + encoding + " a.wav && " +
                                                       decoder + " -f out/a.wav back.wav");
        ASSERT_EQ(run.exit_status, 0) << encoding << run.out << run.err;
        const bytes back = read_file(dir / "back.wav");
        ASSERT_GE(back.size(), 44u) << encoding;
        EXPECT_EQ(le32_at(back.data() + 24), 8000u) << encoding;
        const std::vector<std::int16_t> decoded = samples_from_bytes(back.data() + 44, back.size() - 44);
        std::vector<std::int16_t> expected;
        const std::string name = encoding;
        if (name == "adpcm") expected = reference_decode_vox(reference_vox(samples));
        for (const std::int16_t sample : samples) {
            if (name == "ulaw") expected.push_back(static_cast<std::int16_t>(reference_mulaw_value(reference_mulaw_code(sample))));
            if (name == "alaw") expected.push_back(static_cast<std::int16_t>(reference_alaw_value(reference_alaw_code(sample))));
            if (name == "pcm8") expected.push_back(static_cast<std::int16_t>((pcm8_expected(sample) - 128) * 256));
            if (name == "pcm16") expected.push_back(sample);
        }
        EXPECT_EQ(decoded, expected) << encoding;
    }
}

// A wave header restates the channels and the rate: a 16-bit file whose
// format block gets them wrong, which the headerless conversion codes as
// stored all the same, is refused with -w, and nothing is written.
TEST(SorvelWaveOutputs, FormatBlockThatMisstatesItsFramesIsRefused) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    const std::vector<std::int16_t> samples = speech_like(2000, 23);
    const struct {
        const char* name;
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint16_t align;
    } cases[] = {{"no-channels.wav", 0, 8000, 2}, {"align.wav", 2, 8000, 2}, {"no-rate.wav", 1, 0, 2},
                 {"many.wav", 65, 8000, 130}};
    for (const auto& c : cases) {
        bytes format = format_body(1, c.channels, c.rate, 16, 16);
        format[12] = static_cast<std::uint8_t>(c.align);
        format[13] = static_cast<std::uint8_t>(c.align >> 8);
        write_file(dir / c.name, riff_file({{"fmt ", format}, {"data", sample_bytes(samples)}}));
        const run_result plain = run_shell(dir.path, std::string("Sorvel -o out ") + c.name);
        EXPECT_EQ(read_file(dir / ("out/" + std::string(c.name).substr(0, std::string(c.name).size() - 4) + ".vox")),
                  reference_vox(samples))
            << c.name;
        const run_result wave = run_shell(dir.path, std::string("Sorvel -w -o out ") + c.name);
        EXPECT_EQ(wave.out, banner + c.name + " -> out/" + c.name + " : \nWave file is not PCM format.\n") << c.name;
        EXPECT_FALSE(exists(dir / ("out/" + std::string(c.name)))) << c.name;
    }
}

// With -r, -w takes every format -r reads: here 24-bit stereo at 44.1 kHz.
TEST(SorvelWaveOutputs, PreparedFromTwentyFourBitStereo) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    bytes data;
    for (const std::int16_t sample : speech_like(2 * 4410, 25)) {
        const std::int32_t wide = sample * 256;
        for (int k = 0; k < 3; ++k) data.push_back(static_cast<std::uint8_t>(wide >> (8 * k)));
    }
    write_file(dir / "m.wav", riff_file({{"fmt ", format_body(1, 2, 44100, 24, 16)}, {"data", data}}));
    const run_result run = run_shell(dir.path, "Sorvel -w -e ulaw -r 8000 -o out m.wav");
    EXPECT_EQ(run.out, banner + converted("m.wav", "out/m.wav", 800));
    const bytes file = read_file(dir / "out/m.wav");
    ASSERT_EQ(file.size(), 58u + 800u);
    EXPECT_EQ(le32_at(file.data() + 46), 800u);
}

// ---- the wave file that would replace its input ----

// x.wav's wave output is x.wav: refused with its own line, the input and
// everything else as it was; -o converts it, and -s counts the refusal.
TEST(SorvelWaveOutputs, OutputNamedAsItsInputIsRefusedAndTheInputKept) {
    temp_dir dir;
    const bytes a = wave_of(1, 8000, speech_like(3000, 15));
    write_file(dir / "a.wav", a);
    write_file(dir / "b.WAV", wave_of(1, 8000, speech_like(2000, 16)));
    std::filesystem::create_directory(dir / "out");
    const auto before = directory_snapshot(dir.path);
    const std::string refused =
        "a.wav -> a.wav : \n'a.wav' is the input itself: give -o DIR to write the wave file elsewhere.\a\n";
    for (const char* threads : {"1", "3"}) {
        const run_result run = run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " Sorvel -w a.wav");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.out, banner + refused) << threads;
        EXPECT_EQ(directory_snapshot(dir.path), before) << threads;
    }
    const run_result strict = run_shell(dir.path, "Sorvel -s -w -e ulaw a.wav");
    EXPECT_EQ(strict.exit_status, 1);
    EXPECT_EQ(strict.out, banner + refused + "0 converted, 1 failed.\n");
    EXPECT_EQ(directory_snapshot(dir.path), before);
    // "." as -o is the input's own directory: the same refusal.
    const run_result here = run_shell(dir.path, "Sorvel -w -o . a.wav");
    EXPECT_EQ(here.out, banner + "a.wav -> ./a.wav : \n'./a.wav' is the input itself: give -o DIR to write the "
                                 "wave file elsewhere.\a\n");
    EXPECT_EQ(directory_snapshot(dir.path), before);

    // b.WAV's output is b.wav, another file here; a.wav goes into out/.
    const run_result other = run_shell(dir.path, "Sorvel -w b.WAV && Sorvel -w -o out a.wav");
    EXPECT_EQ(other.exit_status, 0);
    EXPECT_EQ(other.out, banner + converted("b.WAV", "b.wav", 2000) + banner + converted("a.wav", "out/a.wav", 3000));
    EXPECT_EQ(read_file(dir / "a.wav"), a);
    EXPECT_EQ(read_file(dir / "out/a.wav").size(), 58u + 1500u);
}

// ---- the command line ----

// Grouped and attached as the other options are, before or after the names.
TEST(SorvelEncodingOptions, GroupedAttachedAndAfterTheNames) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    const std::vector<std::int16_t> samples = speech_like(2000, 17);
    write_file(dir / "a.wav", wave_of(1, 8000, samples));
    const run_result run = run_shell(dir.path, "Sorvel -wealaw -o out a.wav && mv out/a.wav out/1.wav && "
                                               "Sorvel a.wav -o out -w -e alaw && mv out/a.wav out/2.wav && "
                                               "Sorvel -epcm8 a.wav");
    EXPECT_EQ(run.exit_status, 0) << run.out;
    const bytes first = read_file(dir / "out/1.wav");
    ASSERT_EQ(first.size(), 58u + 2000u);
    EXPECT_EQ(le16_at(first.data() + 20), 6);
    EXPECT_EQ(read_file(dir / "out/2.wav"), first);
    EXPECT_EQ(read_file(dir / "a.vox"), expected_coding("pcm8", samples));
}

TEST(SorvelEncodingOptions, HelpListsThem) {
    temp_dir dir;
    const run_result run = run_shell(dir.path, "Sorvel -h");
    EXPECT_EQ(run.exit_status, 0);
    for (const char* text : {"[-e ENCODING] [-w]", "  -e ENCODING\n", "  -w  "})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

// ---- -v ----

TEST(SorvelEncodingReport, TheLineNamesTheOutputsEncodingAndContainer) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    write_file(dir / "a.wav", wave_of(1, 8000, speech_like(2400, 18)));
    const struct {
        const char* options;
        const char* output;
        const char* ending;
    } cases[] = {
        {"", "a.vox", ""},
        {"-e adpcm", "a.vox", ""},
        {"-w", "out/a.wav", ", Dialogic ADPCM WAV"},
        {"-e ulaw", "a.vox", ", headerless mu-law"},
        {"-w -e alaw", "out/a.wav", ", A-law WAV"},
        {"-e pcm8", "a.vox", ", headerless 8-bit PCM"},
        {"-w -e pcm16", "out/a.wav", ", 16-bit PCM WAV"},
    };
    for (const auto& c : cases) {
        const std::string out = std::string(c.output).find("out/") == 0 ? " -o out" : "";
        const run_result run = run_shell(dir.path, std::string("Sorvel -v ") + c.options + out + " a.wav");
        EXPECT_EQ(run.out, banner + converted("a.wav", c.output, 2400) +
                               "  8000 Hz mono 16-bit PCM, 0.300 s: coded as stored -> 0.300 s at 8000 Hz" +
                               c.ending + ".\n")
            << c.options;
    }
}

// ---- a wave file's 4 GiB ----

// 16-bit samples past the 32-bit sizes of a wave file: refused before a
// sample is coded, nothing left behind. The input is a hole on disk.
TEST(SorvelWaveOutputs, PastFourGibibytesIsRefused) {
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    write_sparse_wave(dir / "big.wav", 2200000000ull);
    const run_result run = run_shell(dir.path, "Sorvel -s -w -e pcm16 -o out big.wav");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, banner + "big.wav -> out/big.wav : \n'out/big.wav' would pass the 4 GiB limit of a wave "
                                "file.\a\n0 converted, 1 failed.\n");
    EXPECT_TRUE(directory_entries(dir / "out").empty());
}

// ---- what ffmpeg makes of a Dialogic ADPCM wave file ----

double correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    double cross = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        cross += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return cross / std::sqrt(aa * bb);
}

std::vector<std::int16_t> wave_samples(const bytes& file) {
    return samples_from_bytes(file.data() + 44, file.size() - 44);
}

// ffmpeg reads format 0x0017 with its own decoder, at the file's rate and
// for its length; its samples are, bit for bit, Sorvel-decode's with
// "-a multiply" (the arithmetic and start of sox's and ffmpeg's coders), not
// those a board plays, which Sorvel-decode gives by default. The doc says by
// how much they differ.
TEST(SorvelWaveOutputs, FfmpegDecodesTheAdpcmWaveFileWithItsOwnArithmetic) {
    if (!command_exists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    temp_dir dir;
    std::filesystem::create_directory(dir / "out");
    const std::vector<std::int16_t> samples = speech_like(12000, 19);
    write_file(dir / "a.wav", wave_of(1, 6000, samples));
    const std::string decoder = shell_quote(SORVEL_DECODE_EXE);
    const run_result run = run_shell(
        dir.path, "Sorvel -w -o out a.wav && ffmpeg -nostdin -loglevel error -i out/a.wav -f s16le -ac 1 ff.raw && " +
                      decoder + " out/a.wav board.wav && " + decoder + " -a multiply out/a.wav multiply.wav && "
                      "ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 out/a.wav");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("\nadpcm_ima_oki,6000\n"), std::string::npos) << run.out;
    const bytes raw = read_file(dir / "ff.raw");
    const std::vector<std::int16_t> ffmpeg_samples = samples_from_bytes(raw.data(), raw.size());
    EXPECT_EQ(ffmpeg_samples, wave_samples(read_file(dir / "multiply.wav")));
    const std::vector<std::int16_t> board = wave_samples(read_file(dir / "board.wav"));
    ASSERT_EQ(board.size(), samples.size());
    EXPECT_EQ(ffmpeg_samples.size(), board.size());
    std::printf("ffmpeg's decode against a board's: correlation %.3f\n", correlation(ffmpeg_samples, board));
}

}  // namespace
