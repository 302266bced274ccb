// Sorvel-decode's output types, input kinds, arithmetics and batches, run by
// a shell as a user runs them: every header and length, every sample against
// the reference model and the G.711 tables of the tests' own, sox's VOX files
// against sox's own decoding, and what a batch prints and leaves on disk.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "g711_reference.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

// The decoder's path as shell_quote gives it, put at the head of every command line this file
// hands to run_shell.
const std::string decoder = shell_quote(SORVEL_DECODE_EXE);

// The 16-bit samples after a header of `offset` bytes, 44 for the PCM wave files here. A file
// shorter than its header gives no samples instead of a pointer past its end, so a truncated
// output fails the comparison that follows.
samples_t from_offset(const bytes& file, std::size_t offset) {
    return file.size() < offset ? samples_t{} : samples_from_bytes(file.data() + offset, file.size() - offset);
}

// The bytes from `from` to the end of the file. For a G.711 wave file this includes a pad byte
// when the sample count is odd, so the callers pass even counts or trim the last byte themselves.
bytes slice(const bytes& file, std::size_t from) {
    return file.size() < from ? bytes{} : bytes(file.begin() + static_cast<std::ptrdiff_t>(from), file.end());
}

// The 58-byte header of a mono G.711 wave file.
void expect_g711_header(const bytes& wave, std::uint16_t tag, std::uint32_t rate, std::uint32_t samples) {
    // In a helper, a failed ASSERT returns only from the helper. The size check must come first
    // because every check below indexes into `wave` up to byte 57.
    ASSERT_GE(wave.size(), 58u);
    // RIFF chunks are padded to an even length, so an odd count is rounded up. For example, 1001
    // samples give 1002 data bytes and a file of 58 + 1002 = 1060 bytes.
    const std::uint32_t padded = samples + (samples & 1u);
    EXPECT_EQ(wave.size(), 58u + padded);
    EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes. That is "WAVE" (4), the fmt chunk (8
    // + 18), the fact chunk (8 + 4) and the data chunk's header (8), which makes 50, plus the
    // padded data.
    EXPECT_EQ(le32_at(&wave[4]), 50u + padded);
    EXPECT_EQ(std::string(wave.begin() + 8, wave.begin() + 16), "WAVEfmt ");
    // A format block of 18 bytes, whose last two bytes (checked at offset 36) are a zero
    // extra-format length, as non-PCM wave formats carry.
    EXPECT_EQ(le32_at(&wave[16]), 18u) << "format block size";
    // The callers pass 7 for mu-law and 6 for A-law.
    EXPECT_EQ(le16_at(&wave[20]), tag);
    EXPECT_EQ(le16_at(&wave[22]), 1u) << "channels";
    EXPECT_EQ(le32_at(&wave[24]), rate);
    // One byte per sample, so the byte rate equals the sample rate and the block align is 1.
    EXPECT_EQ(le32_at(&wave[28]), rate) << "bytes per second";
    EXPECT_EQ(le16_at(&wave[32]), 1u) << "block align";
    EXPECT_EQ(le16_at(&wave[34]), 8u) << "bits";
    EXPECT_EQ(le16_at(&wave[36]), 0u) << "extra format bytes";
    EXPECT_EQ(std::string(wave.begin() + 38, wave.begin() + 42), "fact");
    EXPECT_EQ(le32_at(&wave[42]), 4u);
    // The fact chunk and the data size both hold the unpadded count. Only the RIFF size and the
    // file length include the pad byte.
    EXPECT_EQ(le32_at(&wave[46]), samples);
    EXPECT_EQ(std::string(wave.begin() + 50, wave.begin() + 54), "data");
    EXPECT_EQ(le32_at(&wave[54]), samples);
}

// Only the fields that vary are checked: the format tag 1, mono, the rate, the byte rate and 16
// bits, plus the lengths.
void expect_pcm_header(const bytes& wave, std::uint32_t rate, std::uint32_t samples) {
    ASSERT_GE(wave.size(), 44u);
    // Two bytes per sample keep the data even, so no pad byte is expected.
    EXPECT_EQ(wave.size(), 44u + 2 * samples);
    // 36 = "WAVE" (4) + the fmt chunk (8 + 16) + the data chunk's header (8).
    EXPECT_EQ(le32_at(&wave[4]), 36u + 2 * samples);
    EXPECT_EQ(le16_at(&wave[20]), 1u);
    EXPECT_EQ(le16_at(&wave[22]), 1u);
    EXPECT_EQ(le32_at(&wave[24]), rate);
    EXPECT_EQ(le32_at(&wave[28]), rate * 2);
    EXPECT_EQ(le16_at(&wave[34]), 16u);
    EXPECT_EQ(le32_at(&wave[40]), 2 * samples);
}

// ---- output types ----

// A VOX file of 6,000 samples into every type that keeps its rate: the
// header, the length, and every byte from the reference decoder and the
// G.711 tables.
TEST(SorvelDecodeTypes, EveryTypeAtTheInputsRate) {
    temp_dir dir;
    const bytes vox = reference_vox(speech_like(6000, 21));
    write_file(dir / "in.vox", vox);
    // The reference decode is what every output type must carry, raw or coded by the tests' own
    // G.711 tables.
    const samples_t decoded = reference_decode_vox(vox);
    // The decodes are joined with &&, so the first failure stops the chain and shows in the exit
    // status. `-r 6000` gives the headerless input's rate: alaw.wav keeps it, and the header reads
    // 6000 while the sample count stays 6000.
    const run_result run = run_shell(dir.path, decoder + " -t wav in.vox a.wav && " + decoder +
                                                   " -t ulaw.wav in.vox b.wav && " + decoder +
                                                   " -t alaw.wav -r 6000 in.vox c.wav && " + decoder +
                                                   " -t ulaw in.vox d.ulaw && " + decoder + " -t alaw in.vox e.alaw && " +
                                                   decoder + " -t sln in.vox f.sln");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const bytes wav = read_file(dir / "a.wav");
    expect_pcm_header(wav, 8000, 6000);
    EXPECT_EQ(from_offset(wav, 44), decoded);
    const bytes mulaw_wave = read_file(dir / "b.wav");
    expect_g711_header(mulaw_wave, 7, 8000, 6000);
    // Both the header and the data are checked against the tests' own tables, so the coding is
    // compared byte for byte after the 58-byte header.
    EXPECT_EQ(slice(mulaw_wave, 58), coded_with(decoded, reference_mulaw_code));
    const bytes alaw_wave = read_file(dir / "c.wav");
    expect_g711_header(alaw_wave, 6, 6000, 6000);
    EXPECT_EQ(slice(alaw_wave, 58), coded_with(decoded, reference_alaw_code));
    EXPECT_EQ(read_file(dir / "d.ulaw"), coded_with(decoded, reference_mulaw_code));
    EXPECT_EQ(read_file(dir / "e.alaw"), coded_with(decoded, reference_alaw_code));
    // sln is headerless 16-bit samples, the same bytes as the data of a.wav.
    EXPECT_EQ(read_file(dir / "f.sln"), sample_bytes(decoded));
}

// An odd number of 8-bit samples is followed by a pad byte that the RIFF
// size counts and the data size does not.
TEST(SorvelDecodeTypes, OddG711WaveHasItsPadByte) {
    temp_dir dir;
    bytes codes;
    // Since 37 is odd, any 256 consecutive values of i give every byte value once. With 1001
    // samples, every A-law code appears.
    for (int i = 0; i < 1001; ++i) codes.push_back(static_cast<std::uint8_t>(i * 37));
    write_file(dir / "in.raw", codes);
    // `-e alaw` declares the headerless input's kind.
    const run_result run = run_shell(dir.path, decoder + " -e alaw -t alaw.wav in.raw out.wav");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const bytes wave = read_file(dir / "out.wav");
    expect_g711_header(wave, 6, 8000, 1001);
    // The pad byte is the last byte of the file and is zero.
    ASSERT_EQ(wave.size(), 58u + 1002u);
    EXPECT_EQ(wave.back(), 0u);
    // A-law codes decode to values that code back to themselves.
    EXPECT_EQ(bytes(wave.begin() + 58, wave.end() - 1), codes);
}

// A rate the type fixes, or -R, resamples: the header tells the truth about
// the samples that follow, there are as many as the rates say, and a tone
// keeps its shape.
TEST(SorvelDecodeTypes, ResampledOutputs) {
    temp_dir dir;
    const samples_t tone = sine_1000hz(8000);
    write_file(dir / "tone.vox", reference_vox(tone));
    write_file(dir / "six.vox", reference_vox(speech_like(6000, 4)));
    // sln16 always runs at 16000 and `-R 16000` asks for the same rate, so a.sln16 and b.wav
    // should match. The six.vox input is declared at 6000 per second and comes out of sln at 8000:
    // one second of 6000 samples becomes about 8000 samples, or 16000 bytes.
    const run_result run = run_shell(dir.path, decoder + " -t sln16 tone.vox a.sln16 && " + decoder +
                                                   " -R 16000 tone.vox b.wav && " + decoder +
                                                   " -r 6000 -t sln six.vox c.sln && " + decoder +
                                                   " -R 11025 -t ulaw.wav tone.vox d.wav");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const samples_t up = samples_from_bytes(read_file(dir / "a.sln16").data(), read_file(dir / "a.sln16").size());
    // About twice the 8 kHz sample count, give or take two samples for the converter's ends.
    EXPECT_NEAR(static_cast<double>(up.size()), 16000.0, 2.0);
    const bytes wave = read_file(dir / "b.wav");
    ASSERT_GE(wave.size(), 44u);
    // The count comes from the file's own length, so the header is checked against the data it
    // actually holds.
    const auto count = static_cast<std::uint32_t>((wave.size() - 44) / 2);
    expect_pcm_header(wave, 16000, count);
    // A 16 kHz wave file and sln16 go through the same conversion and must hold identical samples.
    EXPECT_EQ(from_offset(wave, 44), up) << "the same samples as sln16";
    // Every other sample of the tone at 16 kHz is the tone at 8 kHz.
    const samples_t decoded = reference_decode_vox(reference_vox(tone));
    samples_t every_other;
    // Only the even positions are taken, and only as many as the 8 kHz decode holds, so the two
    // sequences line up sample for sample.
    for (std::size_t i = 0; i < up.size() && every_other.size() < decoded.size(); i += 2) every_other.push_back(up[i]);
    samples_t middle(decoded.begin() + 200, decoded.end() - 200);
    // 200 samples are trimmed from each end, where the converter's start and drained tail differ
    // most from the original.
    samples_t middle_up(every_other.begin() + 200, every_other.begin() + static_cast<std::ptrdiff_t>(decoded.size()) - 200);
    EXPECT_GT(snr_db(middle, middle_up), 30.0);
    // 8000 samples of two bytes, within two samples.
    EXPECT_NEAR(static_cast<double>(read_file(dir / "c.sln").size()), 2.0 * 8000, 4.0);
    const bytes g711 = read_file(dir / "d.wav");
    ASSERT_GE(g711.size(), 58u);
    // The header is checked against the data size it states itself. That size is then required to
    // be one second at 11025, within two samples.
    expect_g711_header(g711, 7, 11025, le32_at(&g711[54]));
    EXPECT_NEAR(static_cast<double>(le32_at(&g711[54])), 11025.0, 2.0);
}

// ---- input kinds ----

struct input_case {
    const char* name;
    const char* options;
    bytes file;
    // The rate expected in the output header, which is the input's own rate since none of these
    // cases resample.
    std::uint32_t rate;     // of the output
    // The samples expected after the 44-byte header.
    samples_t expected;
};

void PrintTo(const input_case& c, std::ostream* os) { *os << c.name; }

bytes some_bytes(std::size_t count, int seed) {
    bytes out;
    // A repeatable spread of byte values. The seed shifts the sequence, and the XOR with i >> 3
    // breaks up the stride of 73 so the bytes do not simply cycle.
    for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>((i * 73 + static_cast<std::size_t>(seed) * 11) ^ (i >> 3)));
    return out;
}

std::vector<input_case> input_cases() {
    // An odd count of codes, so the wave cases built from them have an odd data chunk.
    const bytes codes = some_bytes(3001, 1);
    const bytes vox = reference_vox(speech_like(5000, 9));
    const samples_t linear = speech_like(2500, 5);
    // Each case checks a rule of the options. `-r` sets a headerless input's rate but not a wave
    // file's (11025 gives 8000), `-e pcm16` is ignored for a wave file that names its own format,
    // and a trailing odd byte of headerless 16-bit input is dropped.
    return {
        {"headerless_mulaw", "-e ulaw", codes, 8000, expanded(codes, reference_mulaw_value)},
        {"headerless_alaw", "-e alaw -r 6000", codes, 6000, expanded(codes, reference_alaw_value)},
        {"headerless_pcm8", "-e pcm8", codes, 8000, linear8(codes)},
        {"headerless_pcm16_odd_byte", "-e pcm16", concat(sample_bytes(linear), bytes{0x55}), 8000, linear},
        {"wave_dialogic_adpcm_6000", "", wave_of(0x17, 4, 6000, vox), 6000, reference_decode_vox(vox)},
        {"wave_dialogic_adpcm_after_a_list_chunk", "-r 11025", wave_of(0x17, 4, 8000, vox, true), 8000,
         reference_decode_vox(vox)},
        {"wave_mulaw_with_e_pcm16_ignored", "-e pcm16", wave_of(7, 8, 8000, codes), 8000,
         expanded(codes, reference_mulaw_value)},
        {"wave_alaw", "", wave_of(6, 8, 8000, codes), 8000, expanded(codes, reference_alaw_value)},
        {"wave_pcm8", "", wave_of(1, 8, 11025, codes), 11025, linear8(codes)},
        {"wave_pcm16", "", wave_of(1, 16, 16000, sample_bytes(linear)), 16000, linear},
    };
}

class SorvelDecodeInputs : public ::testing::TestWithParam<input_case> {};

TEST_P(SorvelDecodeInputs, DecodeToTheirSamples) {
    const input_case& c = GetParam();
    temp_dir dir;
    // Every input is named in.vox, even the wave files, so the decoder must recognise their kind
    // from the contents rather than from the name.
    write_file(dir / "in.vox", c.file);
    const run_result run = run_shell(dir.path, decoder + " " + c.options + " in.vox out.wav");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const bytes wave = read_file(dir / "out.wav");
    expect_pcm_header(wave, c.rate, static_cast<std::uint32_t>(c.expected.size()));
    EXPECT_EQ(from_offset(wave, 44), c.expected);
    // The decode must leave its input byte for byte as it was.
    EXPECT_EQ(read_file(dir / "in.vox"), c.file) << "the input is untouched";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SorvelDecodeInputs, ::testing::ValuesIn(input_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct refused_wave {
    const char* name;
    bytes file;
    const char* message;
};

void PrintTo(const refused_wave& c, std::ostream* os) { *os << c.name; }

class SorvelDecodeRefusedWave : public ::testing::TestWithParam<refused_wave> {};

// A refused wave file ends with status 1 and one line naming the file and the reason. The
// directory must still hold only the input, so no partial output is left behind.
TEST_P(SorvelDecodeRefusedWave, SaysWhyAndWritesNothing) {
    const refused_wave& c = GetParam();
    temp_dir dir;
    write_file(dir / "in.wav", c.file);
    const run_result run = run_shell(dir.path, decoder + " in.wav out.wav");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, std::string("Sorvel-decode: 'in.wav': ") + c.message + "\n");
    EXPECT_EQ(directory_entries(dir.path), std::vector<std::string>{"in.wav"});
}

// The one message shared by the stereo, IMA ADPCM and float cases.
const char* const NOT_BOARD_SAMPLES =
    "is a wave file whose samples are not mono Dialogic ADPCM, G.711 or 8- or 16-bit PCM";

// Each file is refused for a single reason. Stereo 16-bit PCM, format tags 0x11 and 3, a rate of
// 500 below the 1000 minimum, and a data chunk placed before the fmt chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, SorvelDecodeRefusedWave,
    ::testing::Values(
        refused_wave{"stereo", riff_file({riff_chunk("fmt ", format_body(1, 2, 8000, 16)), riff_chunk("data", bytes(8))}),
                     NOT_BOARD_SAMPLES},
        refused_wave{"ima_adpcm", wave_of(0x11, 4, 8000, bytes(8)), NOT_BOARD_SAMPLES},
        refused_wave{"float", wave_of(3, 32, 8000, bytes(8)), NOT_BOARD_SAMPLES},
        refused_wave{"rate_too_low", wave_of(0x17, 4, 500, bytes(8)),
                     "is a wave file of 500 samples per second: only 1000 to 192000 are decoded"},
        refused_wave{"samples_before_format", riff_file({riff_chunk("data", bytes(8)),
                                                         riff_chunk("fmt ", format_body(7, 1, 8000, 8))}),
                     "is a wave file without a format chunk before its samples"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the multiply arithmetic ----

// Any bytes decode as the reference model decodes them, from step index 0
// unless -i says otherwise.
TEST(SorvelDecodeArithmetic, MultiplyFollowsTheReferenceModel) {
    temp_dir dir;
    // Bytes that no encoder produced, so the decode follows the arithmetic on codes it would not
    // otherwise see together.
    const bytes vox = some_bytes(4000, 3);
    write_file(dir / "in.vox", vox);
    // The same input decoded three ways. `-i 16` starts the step index at 16 instead of 0, and `-a
    // dialogic` must match the reference decoder's default arithmetic.
    const run_result run = run_shell(dir.path, decoder + " -a multiply in.vox zero.wav && " + decoder +
                                                   " -a multiply -i 16 in.vox sixteen.wav && " + decoder +
                                                   " -a dialogic in.vox dialogic.wav");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(from_offset(read_file(dir / "zero.wav"), 44), reference_decode_vox(vox, 0, reference_arithmetic::multiply));
    EXPECT_EQ(from_offset(read_file(dir / "sixteen.wav"), 44),
              reference_decode_vox(vox, 16, reference_arithmetic::multiply));
    EXPECT_EQ(from_offset(read_file(dir / "dialogic.wav"), 44), reference_decode_vox(vox));
}

// A VOX file sox made decodes as sox decodes it, byte for byte, into 16-bit
// and mu-law wave files; the Dialogic arithmetic drifts away on it.
TEST(SorvelDecodeArithmetic, SoxFilesDecodeAsSoxDecodesThem) {
    // The test is skipped rather than failed when sox cannot be found.
    if (!command_exists("sox")) GTEST_SKIP() << "sox is not installed (scripts/deps.sh sox)";
    temp_dir dir;
    const samples_t speech = speech_like(40000, 17);
    write_file(dir / "speech.wav", pcm_wave(speech));
    // sox encodes the speech to a headerless VOX file at 8000 per second.
    ASSERT_EQ(run_shell(dir.path, "sox speech.wav -t vox -r 8000 speech.vox").exit_status, 0);
    // sox then decodes its own file twice: to signed 16-bit samples and to a mu-law wave file.
    ASSERT_EQ(run_shell(dir.path, "sox -t vox -r 8000 speech.vox -e signed -b 16 sox.wav && "
                                  "sox -t vox -r 8000 speech.vox -e u-law sox-ulaw.wav")
                  .exit_status,
              0);
    const run_result run = run_shell(dir.path, decoder + " -a multiply speech.vox ours.wav && " + decoder +
                                                   " -a multiply -t ulaw.wav speech.vox ours-ulaw.wav && " + decoder +
                                                   " speech.vox dialogic.wav");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const samples_t ours = from_offset(read_file(dir / "ours.wav"), 44);
    // Identical samples to sox's 16-bit decode.
    EXPECT_EQ(ours, from_offset(read_file(dir / "sox.wav"), 44));
    // The whole mu-law file must be identical, header included.
    EXPECT_EQ(read_file(dir / "ours-ulaw.wav"), read_file(dir / "sox-ulaw.wav"));
    // Both decodes are measured against the speech before encoding.
    const double multiply_snr = snr_db(speech, ours);
    const double dialogic_snr = snr_db(speech, from_offset(read_file(dir / "dialogic.wav"), 44));
    EXPECT_GT(multiply_snr, 15.0);
    // On sox's file, `-a dialogic` must come out at least 10 dB worse than `-a multiply`, which
    // itself must exceed 15 dB.
    EXPECT_LT(dialogic_snr, multiply_snr - 10.0);
    // The two figures are recorded in the test report for inspection. They are not checked beyond
    // the bounds above.
    RecordProperty("multiply_snr_db", std::to_string(multiply_snr));
    RecordProperty("dialogic_snr_db", std::to_string(dialogic_snr));
}

// ---- usage ----

struct usage_case {
    const char* name;
    const char* command;
    const char* message;
};

void PrintTo(const usage_case& c, std::ostream* os) { *os << c.name; }

class SorvelDecodeNewUsage : public ::testing::TestWithParam<usage_case> {};

// A usage error ends with status 2, the message, and a pointer to --help on stderr. Nothing goes
// to stdout, and the directory keeps only the two files made below.
TEST_P(SorvelDecodeNewUsage, ErrorsExitWithTwoAndWriteNothing) {
    const usage_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "in.vox", bytes(100, 0x80));
    // A plain file named "file", so that `-o file` meets something that exists but is not a
    // directory.
    write_file(dir / "file", bytes(1, 0));
    const run_result run = run_shell(dir.path, decoder + " " + c.command);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err, std::string("Sorvel-decode: ") + c.message +
                           "\nTry 'Sorvel-decode --help' for more information.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"file", "in.vox"}));
}

// Each command breaks exactly one rule of the options. sln16's fixed rate of 16000 refuses even a
// matching `-R` of another rate, a trailing `-t` has no value, and `-o` with no PATTERN has
// nothing to decode.
INSTANTIATE_TEST_SUITE_P(
    Options, SorvelDecodeNewUsage,
    ::testing::Values(
        usage_case{"unknown_type", "-t mp3 in.vox a.mp3",
                   "unknown output type 'mp3': give wav, ulaw.wav, alaw.wav, ulaw, alaw, sln or sln16"},
        usage_case{"unknown_kind", "-e gsm in.vox a.wav", "unknown input kind 'gsm': give adpcm, ulaw, alaw, pcm8, pcm16 or auto"},
        usage_case{"unknown_arithmetic", "-a ima in.vox a.wav", "unknown arithmetic 'ima': give dialogic, multiply or auto"},
        usage_case{"output_rate_too_high", "-R 200000 in.vox a.wav",
                   "invalid output rate '200000': give a whole number from 1000 to 192000"},
        usage_case{"rate_against_the_type", "-t sln16 -R 8000 in.vox a.sln16",
                   "output type 'sln16' is always 16000 samples per second: -R 8000 does not fit it"},
        usage_case{"type_missing", "in.vox a.wav -t", "option '-t' needs a value"},
        usage_case{"directory_missing", "-o nowhere in.vox", "output directory 'nowhere' does not exist"},
        usage_case{"directory_is_a_file", "-o file in.vox", "output directory 'file' is not a directory"},
        usage_case{"no_pattern", "-o .", "missing PATTERN: give the files to decode into the -o directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- batches ----

// Three prompts by a pattern: one line each in name order, the summary, and
// the outputs in the directory, the same on one thread and on four.
TEST(SorvelDecodeBatch, DecodesEveryMatchIntoTheDirectory) {
    // The same batch is run on one thread and on four. The lines and the outputs must not depend
    // on the thread count.
    for (const char* threads : {"1", "4"}) {
        temp_dir dir;
        run_shell(dir.path, "mkdir in out");
        std::map<std::string, bytes> vox;
        // The files are written out of name order, while the lines are expected in name order. For
        // c.prompt.vox only the last extension is replaced, giving c.prompt.ulaw.wav.
        for (const char* name : {"b", "a", "c.prompt"}) {
            // Each file's content is seeded by the first character of its name, so each output can
            // be traced to its input.
            vox[name] = reference_vox(speech_like(3000, static_cast<std::uint32_t>(name[0])));
            write_file(dir / ("in/" + std::string(name) + ".vox"), vox[name]);
        }
        // The pattern is single-quoted so the shell passes it through and the decoder expands it
        // itself.
        const run_result run = run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " " + decoder +
                                                       " -t ulaw.wav -o out 'in/*.vox'");
        EXPECT_EQ(run.exit_status, 0) << threads;
        // All progress and the summary go to stderr. stdout stays empty.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "Sorvel-decode: 'in/a.vox' -> 'out/a.ulaw.wav'\n"
                  "Sorvel-decode: 'in/b.vox' -> 'out/b.ulaw.wav'\n"
                  "Sorvel-decode: 'in/c.prompt.vox' -> 'out/c.prompt.ulaw.wav'\n"
                  "3 decoded, 0 failed\n")
            << threads;
        EXPECT_EQ(directory_entries(dir / "out"),
                  (std::vector<std::string>{"a.ulaw.wav", "b.ulaw.wav", "c.prompt.ulaw.wav"}));
        for (const auto& [name, codes] : vox) {
            const bytes wave = read_file(dir / ("out/" + name + ".ulaw.wav"));
            expect_g711_header(wave, 7, 8000, 3000);
            EXPECT_EQ(slice(wave, 58), coded_with(reference_decode_vox(codes), reference_mulaw_code)) << name;
        }
    }
}

// What fails in a batch fails alone, with its line; the others are decoded,
// existing files and inputs stay as they were, and nothing else is left.
TEST(SorvelDecodeBatch, FailuresCollisionsAndNamesThatMatchNothing) {
    for (const char* threads : {"1", "3"}) {
        temp_dir dir;
        run_shell(dir.path, "mkdir in in2 out");
        write_file(dir / "in/a.vox", reference_vox(speech_like(2000, 1)));
        write_file(dir / "in/b.vox", reference_vox(speech_like(2000, 2)));
        write_file(dir / "in/c.vox", reference_vox(speech_like(2000, 3)));
        write_file(dir / "in2/a.vox", reference_vox(speech_like(2000, 4)));
        // An output that exists before the run. Without -f it must be reported and kept.
        write_file(dir / "out/c.sln", bytes{'o', 'l', 'd'});
        // The matches of the pattern, an input whose output collides with in/a.vox's, a pattern
        // that matches nothing, and a missing file. Four of the six fail, so the run exits with 1.
        const run_result run = run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " " + decoder +
                                                       " -t sln -o out 'in/*.vox' in2/a.vox 'none*.vox' gone.vox");
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err,
                  "Sorvel-decode: 'in/a.vox' -> 'out/a.sln'\n"
                  "Sorvel-decode: 'in/b.vox' -> 'out/b.sln'\n"
                  "Sorvel-decode: 'out/c.sln': already exists (give -f to replace it)\n"
                  "Sorvel-decode: 'in2/a.vox': its output 'out/a.sln' is already that of 'in/a.vox': not replaced (a '**' "
                  "pattern keeps their folders apart, or give each folder its own -o DIR)\n"
                  "Sorvel-decode: 'none*.vox': no file matches\n"
                  "Sorvel-decode: 'gone.vox': no such file\n"
                  "2 decoded, 4 failed\n")
            << threads;
        EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"a.sln", "b.sln", "c.sln"}));
        // The earlier content survives untouched.
        EXPECT_EQ(read_file(dir / "out/c.sln"), (bytes{'o', 'l', 'd'}));
        EXPECT_EQ(read_file(dir / "out/a.sln"), sample_bytes(reference_decode_vox(read_file(dir / "in/a.vox"))));
        // With -f too, one output of the run is never replaced by another.
        const run_result replacing = run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " " + decoder +
                                                             " -f -t sln -o out in/a.vox in2/a.vox");
        EXPECT_EQ(replacing.exit_status, 1);
        EXPECT_EQ(replacing.err,
                  "Sorvel-decode: 'in/a.vox' -> 'out/a.sln'\n"
                  "Sorvel-decode: 'in2/a.vox': its output 'out/a.sln' is already that of 'in/a.vox': not replaced (a '**' "
                  "pattern keeps their folders apart, or give each folder its own -o DIR)\n"
                  "1 decoded, 1 failed\n")
            << threads;
        // out/a.sln still holds in/a.vox's decode, not in2/a.vox's.
        EXPECT_EQ(read_file(dir / "out/a.sln"), sample_bytes(reference_decode_vox(read_file(dir / "in/a.vox"))));
        EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"a.sln", "b.sln", "c.sln"}));
    }
}

// An input whose output name is its own, and an input of the run that a
// later output would replace, are kept with -f too.
TEST(SorvelDecodeBatch, InputsOfTheRunAreNeverReplaced) {
    temp_dir dir;
    const bytes linear = sample_bytes(speech_like(1000, 8));
    write_file(dir / "x.sln", linear);
    write_file(dir / "x.pcm", linear);
    // With `-o .` and type sln, x.sln's output is ./x.sln, which is the file itself. x.pcm's
    // output is also ./x.sln, an input of this run. Both are refused despite -f.
    const run_result run = run_shell(dir.path, decoder + " -f -e pcm16 -t sln -o . x.sln x.pcm");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              "Sorvel-decode: './x.sln': is the input file itself\n"
              "Sorvel-decode: './x.sln': is an input of this run: not replaced\n"
              "0 decoded, 2 failed\n");
    // The input keeps its bytes, and no file besides the two inputs is made.
    EXPECT_EQ(read_file(dir / "x.sln"), linear);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"x.pcm", "x.sln"}));
}

// A master that the run's pattern matches after the file whose output
// would take its name is kept, with -f and without, and then refused as its
// own output.
TEST(SorvelDecodeBatch, AnInputMatchedLaterIsNeverReplaced) {
    for (const char* threads : {"1", "3"}) {
        for (const char* replace : {"", "-f "}) {
            temp_dir dir;
            run_shell(dir.path, "mkdir lib");
            const bytes master = pcm_wave(speech_like(1000, 1));
            write_file(dir / "lib/a.vox", reference_vox(speech_like(1000, 2)));
            write_file(dir / "lib/a.wav", master);
            const run_result run = run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " " + decoder +
                                                           " " + replace + "-e ulaw -o lib 'lib/*'");
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.err,
                      "Sorvel-decode: 'lib/a.wav': is an input of this run: not replaced\n"
                      "Sorvel-decode: 'lib/a.wav': is the input file itself\n"
                      "0 decoded, 2 failed\n")
                << threads << replace;
            // The later input's bytes are kept, with -f and without.
            EXPECT_EQ(read_file(dir / "lib/a.wav"), master) << threads << replace;
            EXPECT_EQ(directory_entries(dir / "lib"), (std::vector<std::string>{"a.vox", "a.wav"}));
        }
    }
}

struct shared_output_case {
    const char* name;
    std::vector<std::string> inputs;
    const char* patterns;
    // The whole expected stderr line for the second input, newline included.
    std::string second_line;  // the refusal of the second input
};

void PrintTo(const shared_output_case& c, std::ostream* os) { *os << c.name; }

class SorvelDecodeSharedOutput : public ::testing::TestWithParam<shared_output_case> {};

// Two inputs with one output: the second's line names it, the other input
// and what keeps them apart, with -f and without; the first output stays.
TEST_P(SorvelDecodeSharedOutput, NamesTheOtherInputWithAdviceThatWorks) {
    const shared_output_case& c = GetParam();
    for (const char* threads : {"1", "3"}) {
        for (const char* replace : {"", "-f "}) {
            temp_dir dir;
            run_shell(dir.path, "mkdir x y out");
            const bytes first = reference_vox(speech_like(1000, 1));
            write_file(dir / c.inputs[0], first);
            write_file(dir / c.inputs[1], reference_vox(speech_like(1000, 2)));
            const run_result run = run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " " + decoder +
                                                           " " + replace + "-t sln -o out " + c.patterns);
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.err, "Sorvel-decode: '" + c.inputs[0] + "' -> 'out/a.sln'\n" + c.second_line +
                                   "1 decoded, 1 failed\n")
                << threads << replace;
            EXPECT_EQ(read_file(dir / "out/a.sln"), sample_bytes(reference_decode_vox(first)));
            EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"a.sln"}));
        }
    }
}

// In TwoFolders the two inputs are in different folders, so a '**' pattern is offered. In
// OneFolderTwoCases they share a folder, so only a separate -o DIR is offered. x/a.VOX comes first
// because 'V' sorts before 'v' in byte order.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SorvelDecodeSharedOutput,
    ::testing::Values(
        shared_output_case{"TwoFolders", {"x/a.vox", "y/a.vox"}, "'x/*' 'y/*'",
                           "Sorvel-decode: 'y/a.vox': its output 'out/a.sln' is already that of 'x/a.vox': not "
                           "replaced (a '**' pattern keeps their folders apart, or give each folder its own -o DIR)\n"},
        shared_output_case{"OneFolderTwoCases", {"x/a.VOX", "x/a.vox"}, "'x/*'",
                           "Sorvel-decode: 'x/a.vox': its output 'out/a.sln' is already that of 'x/a.VOX': not "
                           "replaced (give one of them its own -o DIR)\n"}));

// 'lib/**/*.vox' into -o out: each output under its input's folders below
// lib, made as needed, in the order of the inputs' paths; the hidden folder
// and the link to a folder are passed over, and a folder a file stands in
// the way of fails that file alone.
TEST(SorvelDecodeBatch, RecursivePatternKeepsTheFoldersBelowItsFixedOnes) {
    for (const char* threads : {"1", "3"}) {
        temp_dir dir;
        std::vector<bytes> vox;
        for (std::uint32_t seed = 1; seed <= 4; ++seed) vox.push_back(reference_vox(speech_like(1000, seed)));
        lay_out_tree(dir, "vox", vox);
        // With umask 027, folders the decoder makes get 0777 & ~027 = 0750, which the stat below
        // checks.
        const run_result run = run_shell(dir.path, "umask 027 && SORVEL_THREADS=" + std::string(threads) + " " +
                                                       decoder + " -t sln -o out 'lib/**/*.vox'");
        EXPECT_EQ(run.exit_status, 1);
        // The lines follow the order of the inputs' paths, and the fr input fails alone.
        EXPECT_EQ(run.err,
                  "Sorvel-decode: 'lib/a.vox' -> 'out/a.sln'\n"
                  "Sorvel-decode: 'lib/en/a.vox' -> 'out/en/a.sln'\n"
                  "Sorvel-decode: 'lib/en/deep/a.vox' -> 'out/en/deep/a.sln'\n"
                  "Sorvel-decode: 'lib/fr/a.vox': the folder of its output, 'out/fr', cannot be made: a file has "
                  "that name\n"
                  "3 decoded, 1 failed\n")
            << threads;
        // vox[0] to vox[2] are expected at the three depths that decode: lib, lib/en and
        // lib/en/deep.
        EXPECT_EQ(read_file(dir / "out/a.sln"), sample_bytes(reference_decode_vox(vox[0])));
        EXPECT_EQ(read_file(dir / "out/en/a.sln"), sample_bytes(reference_decode_vox(vox[1])));
        EXPECT_EQ(read_file(dir / "out/en/deep/a.sln"), sample_bytes(reference_decode_vox(vox[2])));
        // The file standing where the fr folder would go keeps its bytes.
        EXPECT_EQ(read_file(dir / "out/fr"), (bytes{'o', 'l', 'd'}));
        EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"a.sln", "en", "fr"}));
        EXPECT_EQ(directory_entries(dir / "out/en"), (std::vector<std::string>{"a.sln", "deep"}));
        struct stat info;
        ASSERT_EQ(stat((dir / "out/en/deep").c_str(), &info), 0);
        // Only the permission bits are compared.
        EXPECT_EQ(info.st_mode & 07777, 0750u);
    }
}

TEST(SorvelDecodeBatch, SummaryGroupsThousands) {
    temp_dir dir;
    run_shell(dir.path, "mkdir in out");
    const bytes vox = reference_vox(speech_like(200, 1));
    // 1001 copies of one small input named p0 to p1000, so the summary's count passes a thousand.
    for (int i = 0; i < 1001; ++i) write_file(dir / ("in/p" + std::to_string(i) + ".vox"), vox);
    // stderr is merged into the pipe and only its last line is kept. The status is that of tail,
    // so only the text and the files are checked.
    const run_result run = run_shell(dir.path, decoder + " -o out 'in/*.vox' 2>&1 | tail -n 1");
    EXPECT_EQ(run.out, "1,001 decoded, 0 failed\n");
    EXPECT_EQ(directory_entries(dir / "out").size(), 1001u);
}

// An interruption while several outputs are being written leaves none of
// them and no temporary, and an existing output as it was.
TEST(SorvelDecodeBatch, InterruptionLeavesNoOutputAndNoTemporary) {
    temp_dir dir;
    run_shell(dir.path, "mkdir in out");
    for (const char* name : {"a", "b", "c"}) {
        const std::string path = dir / ("in/" + std::string(name) + ".vox");
        write_file(path, bytes{});
        // Each input is extended to 64 << 20 = 67,108,864 bytes without storing data, so each
        // decode runs long enough to be interrupted partway through.
        ASSERT_EQ(truncate(path.c_str(), 64 << 20), 0);  // sparse: nothing is stored
    }
    // An existing output that -f would replace once b.vox finished.
    write_file(dir / "out/b.wav", bytes{'o', 'l', 'd'});
    const pid_t pid = start_sorvel(dir.path, {"-f", "-o", "out", "in/*.vox"}, SORVEL_DECODE_EXE);
    // The kill is sent only after the run has reached the written amount that wait_until_written
    // is given, 4 * 65536. A false result means the decodes never got that far.
    EXPECT_TRUE(wait_until_written(pid, 4 * 65536)) << "the decodes did not get under way";
    kill(pid, SIGINT);
    const int status = wait_status(pid);
    // The process must end by SIGINT itself, not by a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    // No finished output, partial output or temporary is left, and b.wav keeps its old bytes.
    EXPECT_EQ(directory_entries(dir / "out"), std::vector<std::string>{"b.wav"});
    EXPECT_EQ(read_file(dir / "out/b.wav"), (bytes{'o', 'l', 'd'}));
    // The inputs are all still present.
    EXPECT_EQ(directory_entries(dir / "in"), (std::vector<std::string>{"a.vox", "b.vox", "c.vox"}));
}

}  // namespace
