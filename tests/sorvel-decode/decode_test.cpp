// Sorvel-decode run by a shell as a user runs it: its wave files, its
// options, its messages and exit statuses, and what it leaves on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/adpcm.h"
#include "adpcm_reference.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

// Little-endian samples of a file from `offset` on.
samples_t wave_samples(const bytes& file, std::size_t offset) {
    // An offset past the end yields no samples rather than an out-of-range read; a file of exactly
    // 44 bytes, a header with no data, yields an empty vector.
    return file.size() < offset ? samples_t{} : samples_from_bytes(file.data() + offset, file.size() - offset);
}

// The executable's path goes through shell_quote once, and every command line below splices in
// that result, because run_shell hands each command to a shell.
const std::string decoder = shell_quote(SORVEL_DECODE_EXE);

TEST(SorvelDecode, SpeechRoundTripThroughBothProgramsIsAbove24Decibels) {
    temp_dir dir;
    const samples_t speech = speech_like(80000, 31);
    write_file(dir / "speech.wav", pcm_wave(speech));
    // The encoder is run by its bare name, so it must be found on the shell's search path; the
    // decoder's next command reads the speech.vox it leaves behind.
    ASSERT_EQ(run_shell(dir.path, "Sorvel speech.wav").exit_status, 0);
    const run_result run = run_shell(dir.path, decoder + " speech.vox back.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const bytes back = read_file(dir / "back.wav");
    // The output is a 44-byte header plus two bytes per sample: 80000 samples give 160044 bytes.
    ASSERT_EQ(back.size(), 44 + speech.size() * 2);
    const double snr = snr_db(speech, wave_samples(back, 44));
    EXPECT_GE(snr, 24.0);
    // The measured value goes into the test report, so a drop that still clears 24 dB can be seen.
    RecordProperty("snr_db", std::to_string(snr));
}

// rate_option is spliced into the command as written; the empty string tests the default. rate is
// the value the header must then carry.
struct header_case {
    const char* name;
    std::size_t vox_bytes;
    const char* rate_option;
    std::uint32_t rate;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const header_case& c, std::ostream* os) { *os << c.name; }

class SorvelDecodeHeader : public ::testing::TestWithParam<header_case> {};

TEST_P(SorvelDecodeHeader, IsTheCanonicalMonoSixteenBitHeader) {
    const header_case& c = GetParam();
    temp_dir dir;
    bytes vox;
    // A fixed byte pattern, 0x31, 0x48, 0x5F and so on, truncated to eight bits, so the 4-bit
    // codes vary without any randomness between runs.
    for (std::size_t i = 0; i < c.vox_bytes; ++i) vox.push_back(static_cast<std::uint8_t>(0x17 * i + 0x31));
    write_file(dir / "in.vox", vox);
    // With the empty rate option the command has two spaces in a row, which the shell ignores, and
    // the header must then carry 8000.
    const run_result run = run_shell(dir.path, decoder + " " + c.rate_option + " in.vox out.wav");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const bytes wave = read_file(dir / "out.wav");
    // Each VOX byte holds two 4-bit codes and each code becomes one 16-bit sample, so one input
    // byte gives four output bytes: 1001 bytes give 4004.
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(c.vox_bytes * 4);
    ASSERT_EQ(wave.size(), 44 + data_bytes);
    EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own first 8 bytes, that is, the other 36 header
    // bytes plus the data.
    EXPECT_EQ(le32_at(&wave[4]), 36 + data_bytes);
    EXPECT_EQ(std::string(wave.begin() + 8, wave.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32_at(&wave[16]), 16u);
    EXPECT_EQ(le16_at(&wave[20]), 1u) << "PCM";
    EXPECT_EQ(le16_at(&wave[22]), 1u) << "channels";
    EXPECT_EQ(le32_at(&wave[24]), c.rate);
    // Mono 16-bit audio needs two bytes per sample, so 192000 Hz gives 384000 bytes per second.
    EXPECT_EQ(le32_at(&wave[28]), c.rate * 2) << "bytes per second";
    EXPECT_EQ(le16_at(&wave[32]), 2u) << "block align";
    EXPECT_EQ(le16_at(&wave[34]), 16u) << "bits";
    EXPECT_EQ(std::string(wave.begin() + 36, wave.begin() + 40), "data");
    EXPECT_EQ(le32_at(&wave[40]), data_bytes);
    // The header checks alone would pass a wrong decoder, so the samples must also match the
    // reference decoder exactly.
    EXPECT_EQ(wave_samples(wave, 44), reference_decode_vox(vox));
}

// The cases cover no input, one byte, an odd length with the value attached to -r at the lowest
// rate, and the highest rate; each case's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Sizes, SorvelDecodeHeader,
                         ::testing::Values(header_case{"empty", 0, "", 8000},
                                           header_case{"one_byte", 1, "-r 6000", 6000},
                                           header_case{"odd_length", 1001, "-r1000", 1000},
                                           header_case{"highest_rate", 10, "-r 192000", 192000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream coded from step index 0 decodes right only with -i 0.
TEST(SorvelDecode, StartingStepIndexOption) {
    temp_dir dir;
    const samples_t speech = speech_like(8000, 12);
    // Two samples pack into one byte: 8000 samples give 4000 VOX bytes.
    bytes vox(speech.size() / 2);
    // The encoder starts from an all-zero state, which the reference decode with a starting index
    // of 0 must match.
    adpcm_state from_zero{0, 0};
    reference_encode(speech.data(), vox.data(), static_cast<int>(speech.size()), &from_zero);
    write_file(dir / "zero.vox", vox);
    ASSERT_EQ(run_shell(dir.path, decoder + " -i 0 zero.vox right.wav").exit_status, 0);
    ASSERT_EQ(run_shell(dir.path, decoder + " zero.vox default.wav").exit_status, 0);
    const samples_t expected = reference_decode_vox(vox, 0);
    EXPECT_EQ(wave_samples(read_file(dir / "right.wav"), 44), expected);
    // The default run must differ from the reference, which shows that -i changed the result and
    // that the default is not index 0.
    EXPECT_NE(wave_samples(read_file(dir / "default.wav"), 44), expected);
}

TEST(SorvelDecode, StandardOutputGetsTheSameBytesAsAFile) {
    temp_dir dir;
    // With an odd count of 30001 samples, only 15000 whole bytes are coded, so the decoder must
    // give 30000 samples, as the size check below expects.
    write_file(dir / "in.vox", reference_vox(speech_like(30001, 2)));
    ASSERT_EQ(run_shell(dir.path, decoder + " in.vox file.wav").exit_status, 0);
    // Piping through cat makes standard output a pipe rather than a file; -r 8000 given explicitly
    // must give the same bytes as the default in the run before.
    const run_result piped = run_shell(dir.path, decoder + " -r 8000 in.vox - | cat > piped.wav");
    EXPECT_EQ(piped.exit_status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(read_file(dir / "piped.wav"), read_file(dir / "file.wav"));
    EXPECT_EQ(read_file(dir / "file.wav").size(), 44u + 30000u * 2);
}

TEST(SorvelDecode, ReplacesAnExistingOutputOnlyWithF) {
    temp_dir dir;
    write_file(dir / "in.vox", reference_vox(speech_like(2000, 2)));
    write_file(dir / "out.wav", bytes{'o', 'l', 'd'});
    // Giving the old output a mode that differs from the usual default lets the check below see
    // whether -f replaced the file or wrote a new one.
    ASSERT_EQ(chmod((dir / "out.wav").c_str(), 0640), 0);
    const run_result run = run_shell(dir.path, decoder + " -f in.vox out.wav");
    EXPECT_EQ(run.exit_status, 0);
    // 2000 samples give 1000 VOX bytes, which decode to 4000 data bytes.
    EXPECT_EQ(read_file(dir / "out.wav").size(), 44u + 4000u);
    struct stat info;
    ASSERT_EQ(stat((dir / "out.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replaced output keeps its permissions";
}

// Both refusal suites share this type; the usage suite reads message as only the middle of
// standard error and adds its prefix and the help line itself.
struct refusal_case {
    const char* name;
    const char* command;   // after the program's name
    int exit_status;
    const char* message;   // the whole of standard error
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class SorvelDecodeRefuses : public ::testing::TestWithParam<refusal_case> {};

// A directory holding an input, an existing output, a hard and a symbolic link
// to the input, a directory, a FIFO and a symbolic link to nothing; no
// refusal changes any of it.
TEST_P(SorvelDecodeRefuses, WithItsStatusAndMessageChangingNothing) {
    const refusal_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "in.vox", reference_vox(speech_like(3000, 5)));
    write_file(dir / "out.wav", bytes{'o', 'l', 'd'});
    // A hard link shares the input's inode under another name, so comparing names alone cannot
    // catch it.
    ASSERT_EQ(link((dir / "in.vox").c_str(), (dir / "hard.vox").c_str()), 0);
    ASSERT_EQ(symlink("in.vox", (dir / "soft.vox").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    // Opening a FIFO for reading blocks while it has no writer; the 20-second timeout on the
    // command turns any such hang into a failed status rather than a stalled suite.
    ASSERT_EQ(mkfifo((dir / "pipe.vox").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere.wav", (dir / "dangling.wav").c_str()), 0);
    // A second snapshot taken after the run must be equal to this one, so a refusal may not
    // create, remove or alter any entry.
    const auto before = directory_snapshot(dir.path);
    const run_result run = run_shell(dir.path, "timeout 20 " + decoder + " " + c.command);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(directory_snapshot(dir.path), before);
}

// The usage suite appends this line after every message.
const std::string try_help = "Try 'Sorvel-decode --help' for more information.\n";

// A name one byte longer than any file system allows.
const std::string too_long_name = std::string(252, 'v') + ".vox";
// The cases keep raw c_str pointers to these strings, so the strings must be defined above the
// instantiation, which fixes their initialization order in this translation unit.
const std::string long_name_command = too_long_name + " new.wav";
const std::string long_name_message =
    "Sorvel-decode: '" + too_long_name + "': the name is too long for the file system\n";

// Some commands carry shell redirections: ">> in.vox" opens the input for appending, so it is not
// truncated, and ">&-" starts the decoder with file descriptor 1 closed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SorvelDecodeRefuses,
    ::testing::Values(
        refusal_case{"existing_output", "in.vox out.wav", 1,
                     "Sorvel-decode: 'out.wav': already exists (give -f to replace it)\n"},
        refusal_case{"input_itself", "in.vox in.vox", 1, "Sorvel-decode: 'in.vox': is the input file itself\n"},
        refusal_case{"input_itself_with_f", "-f in.vox in.vox", 1,
                     "Sorvel-decode: 'in.vox': is the input file itself\n"},
        refusal_case{"hard_link_with_f", "-f in.vox hard.vox", 1,
                     "Sorvel-decode: 'hard.vox': is the input file itself\n"},
        refusal_case{"symbolic_link_with_f", "-f soft.vox in.vox", 1,
                     "Sorvel-decode: 'in.vox': is the input file itself\n"},
        refusal_case{"input_directory", "folder new.wav", 1, "Sorvel-decode: 'folder': is a directory\n"},
        refusal_case{"input_fifo", "pipe.vox new.wav", 1, "Sorvel-decode: 'pipe.vox': is not a regular file\n"},
        refusal_case{"input_missing", "gone.vox new.wav", 1, "Sorvel-decode: 'gone.vox': no such file\n"},
        refusal_case{"output_directory_with_f", "-f in.vox folder", 1, "Sorvel-decode: 'folder': is a directory\n"},
        refusal_case{"output_fifo_with_f", "-f in.vox pipe.vox", 1, "Sorvel-decode: 'pipe.vox': is not a regular file\n"},
        refusal_case{"output_in_missing_directory", "in.vox nowhere/new.wav", 1,
                     "Sorvel-decode: 'nowhere/new.wav': cannot be created: no such directory\n"},
        refusal_case{"standard_output_is_the_input", "in.vox - >> in.vox", 1,
                     "Sorvel-decode: 'in.vox': standard output is the input file itself\n"},
        refusal_case{"dangling_link_with_f", "-f in.vox dangling.wav", 1,
                     "Sorvel-decode: 'dangling.wav': is a symbolic link to a missing file: not replaced\n"},
        refusal_case{"input_name_too_long", long_name_command.c_str(), 1,
                     long_name_message.c_str()},
        // The null device took its place at start-up: the wave file would go
        // nowhere.
        refusal_case{"standard_output_closed", "in.vox - >&-", 1,
                     "Sorvel-decode: standard output is closed: there is nowhere to write the wave file\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class SorvelDecodeUsage : public ::testing::TestWithParam<refusal_case> {};

TEST_P(SorvelDecodeUsage, ErrorsExitWithTwoAndWriteNothing) {
    const refusal_case& c = GetParam();
    temp_dir dir;
    // An input file is present so that no usage error could instead come from a missing input.
    write_file(dir / "in.vox", bytes(100, 0x80));
    const auto before = directory_snapshot(dir.path);
    const run_result run = run_shell(dir.path, decoder + " " + c.command);
    EXPECT_EQ(run.exit_status, c.exit_status);
    // Each expected message is built as the program name, the case's message, a newline and then
    // the help hint.
    EXPECT_EQ(run.err, std::string("Sorvel-decode: ") + c.message + "\n" + try_help);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(directory_snapshot(dir.path), before);
}

// The shell turns "-r ''" into an empty argument; "-i -1" must be read as a value, not an option;
// and "-f-" is parsed as an option group.
INSTANTIATE_TEST_SUITE_P(
    Options, SorvelDecodeUsage,
    ::testing::Values(
        refusal_case{"no_operands", "", 2, "missing INPUT and OUTPUT"},
        refusal_case{"one_operand", "in.vox", 2, "missing OUTPUT"},
        refusal_case{"three_operands", "in.vox a.wav b.wav", 2, "too many operands, from 'b.wav' on"},
        refusal_case{"rate_too_low", "-r 999 in.vox a.wav", 2,
                     "invalid rate '999': give a whole number from 1000 to 192000"},
        refusal_case{"rate_too_high", "-r 192001 in.vox a.wav", 2,
                     "invalid rate '192001': give a whole number from 1000 to 192000"},
        refusal_case{"rate_not_whole", "-r 8000.5 in.vox a.wav", 2,
                     "invalid rate '8000.5': give a whole number from 1000 to 192000"},
        refusal_case{"rate_signed", "-r +8000 in.vox a.wav", 2,
                     "invalid rate '+8000': give a whole number from 1000 to 192000"},
        refusal_case{"rate_huge", "-r 99999999999999999999 in.vox a.wav", 2,
                     "invalid rate '99999999999999999999': give a whole number from 1000 to 192000"},
        refusal_case{"rate_empty", "-r '' in.vox a.wav", 2, "invalid rate '': give a whole number from 1000 to 192000"},
        refusal_case{"rate_missing", "in.vox a.wav -r", 2, "option '-r' needs a value"},
        refusal_case{"index_too_high", "-i 49 in.vox a.wav", 2,
                     "invalid step index '49': give a whole number from 0 to 48"},
        refusal_case{"index_negative", "-i -1 in.vox a.wav", 2,
                     "invalid step index '-1': give a whole number from 0 to 48"},
        refusal_case{"unknown_short", "-x in.vox a.wav", 2, "unknown option '-x'"},
        refusal_case{"unknown_long", "--rate=8000 in.vox a.wav", 2, "unknown option '--rate=8000'"},
        refusal_case{"dash_in_a_group", "in.vox -f-", 2, "unknown option letter '-' in '-f-'"},
        refusal_case{"unknown_in_a_group", "-fx in.vox a.wav", 2, "unknown option letter 'x' in '-fx'"},
        refusal_case{"empty_output", "in.vox ''", 2,
                     "OUTPUT is an empty name: give a file name, or - for standard output"},
        refusal_case{"standard_input", "- a.wav", 2, "INPUT must be a file: standard input is not read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SorvelDecode, HelpAndVersionGoToStandardOutput) {
    temp_dir dir;
    for (const char* option : {"-h", "--help"}) {
        const run_result help = run_shell(dir.path, decoder + " " + option);
        EXPECT_EQ(help.exit_status, 0);
        // A result of 0 from rfind starting at position 0 is a prefix test, so only the first line
        // of the help is fixed.
        EXPECT_EQ(help.out.rfind("Usage: Sorvel-decode [-r RATE] [-i INDEX] [-f] INPUT OUTPUT\n", 0), 0u);
        EXPECT_EQ(help.err, "");
    }
    const run_result version = run_shell(dir.path, decoder + " --version");
    EXPECT_EQ(version.exit_status, 0);
    // String-literal concatenation requires SORVEL_VERSION to expand to a literal at compile time.
    EXPECT_EQ(version.out, "Sorvel-decode " SORVEL_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// Options in a group, attached values, options after the operands, and "--"
// before an operand that starts with a dash.
TEST(SorvelDecode, OptionSpellings) {
    temp_dir dir;
    write_file(dir / "-in.vox", bytes(50, 0x80));
    write_file(dir / "b.wav", bytes{'o', 'l', 'd'});
    // -fr11025 groups -f with -r and its attached value, -i0 attaches its value, and "--" lets an
    // operand start with a dash; b.wav already exists, so -f is needed.
    const run_result run = run_shell(dir.path, decoder + " -fr11025 -i0 -- -in.vox b.wav");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const bytes wave = read_file(dir / "b.wav");
    // 50 bytes decode to 200 data bytes plus the 44-byte header.
    ASSERT_EQ(wave.size(), 244u);
    EXPECT_EQ(le32_at(&wave[24]), 11025u);
    // The ./ prefix avoids the leading dash without "--", and a -r placed after the operands must
    // still apply.
    const run_result later = run_shell(dir.path, decoder + " ./-in.vox c.wav -r 6000");
    EXPECT_EQ(later.exit_status, 0);
    const bytes later_wave = read_file(dir / "c.wav");
    ASSERT_EQ(later_wave.size(), 244u);
    EXPECT_EQ(le32_at(&later_wave[24]), 6000u);
}

// A VOX file whose samples would not fit a wave file's 32-bit sizes is
// refused before anything is written; one byte less is the largest accepted.
TEST(SorvelDecode, InputPastTheWaveSizeLimitIsRefused) {
    temp_dir dir;
    const std::string big = dir / "big.vox";
    write_file(big, bytes{});
    // 1073741814 bytes decode to 4294967256 data bytes, and adding the 36 header bytes gives
    // 4294967292, which fits in 32 bits; one byte more gives 4294967296, which does not.
    ASSERT_EQ(truncate(big.c_str(), 1073741815), 0);  // sparse: nothing is stored
    write_file(dir / "out.wav", bytes{'o', 'l', 'd'});
    const run_result run = run_shell(dir.path, decoder + " -f big.vox out.wav");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              "Sorvel-decode: 'big.vox': too large: decoded, it would pass the 4 GiB limit of a wave file (at most "
              "1073741814 bytes of VOX)\n");
    // Even with -f, the old output is still unchanged.
    EXPECT_EQ(read_file(dir / "out.wav"), (bytes{'o', 'l', 'd'}));
    EXPECT_EQ(std::filesystem::file_size(big), 1073741815u);
    const run_result piped = run_shell(dir.path, decoder + " big.vox - | wc -c");
    // wc -c counting zero bytes shows that the refusal comes before any header reaches standard
    // output.
    EXPECT_EQ(piped.out, "0\n");
}

// 16-bit input is held to the same limit as Sorvel's 16-bit wave output: a
// data chunk of 4294967258 bytes (36 more make the largest even RIFF size);
// one sample more is refused.
TEST(SorvelDecode, SixteenBitInputHasSorvelsWaveSizeLimit) {
    temp_dir dir;
    const std::string big = dir / "big.pcm";
    write_file(big, bytes{});
    // The file is two bytes, one sample, past 4294967258, which with its 36 header bytes gives
    // 4294967294.
    ASSERT_EQ(truncate(big.c_str(), 4294967260), 0);  // sparse: nothing is stored
    const run_result run = run_shell(dir.path, decoder + " -e pcm16 big.pcm out.wav");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              "Sorvel-decode: 'big.pcm': too large: decoded, it would pass the 4 GiB limit of a wave file (at most "
              "4294967258 bytes of VOX)\n");
    // Without -f and with no prior output, a refusal must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

// A file-size limit makes the writes fail: the old output stays as it was, a
// new one never appears, and no temporary is left behind.
TEST(SorvelDecode, WriteFailureLeavesNothing) {
    temp_dir dir;
    // 400000 samples give 200000 VOX bytes and about 800 KB of wave data, far above the 100-block
    // limit set below.
    write_file(dir / "in.vox", reference_vox(speech_like(400000, 3)));
    write_file(dir / "old.wav", bytes{'o', 'l', 'd'});
    const auto before = directory_snapshot(dir.path);
    for (const char* command : {" in.vox new.wav", " -f in.vox old.wav"}) {
        // The limit applies only to this shell and the decoder it starts. Going past it raises
        // SIGXFSZ, which by default ends a process, yet status 1 and a message are expected here.
        const run_result run = run_shell(dir.path, "ulimit -f 100 && " + decoder + command);
        EXPECT_EQ(run.exit_status, 1) << command;
        EXPECT_NE(run.err.find("write error"), std::string::npos) << run.err;
        // An equal snapshot shows that old.wav kept its bytes and that neither new.wav nor any
        // temporary file remains.
        EXPECT_EQ(directory_snapshot(dir.path), before) << command;
    }
}

}  // namespace
