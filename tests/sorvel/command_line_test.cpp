// The program end to end, run by a shell in a scratch directory as a user
// would run it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/adpcm.h"
#include "adpcm_reference.h"
#include "io/output_names.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

using namespace sorvel_output;

bytes tone_wave(std::size_t samples) { return pcm_wave(sine_1000hz(samples)); }

struct name_case {
    const char* input;
    const char* output;
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.input; }

class OutputNames : public ::testing::TestWithParam<name_case> {};

TEST_P(OutputNames, ReplaceTheExtensionOfTheLastComponent) {
    EXPECT_EQ(output_path(GetParam().input, ".vox"), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputNames,
                         ::testing::Values(name_case{"a.wav", "a.vox"}, name_case{"a.b.wav", "a.b.vox"},
                                           name_case{"README", "README.vox"},
                                           name_case{"TRACK01.WAV", "TRACK01.vox"},
                                           name_case{"song.wav.bak", "song.wav.vox"}, name_case{".wav", ".wav.vox"},
                                           name_case{"..wav", "..wav.vox"}, name_case{"sub/.wav", "sub/.wav.vox"},
                                           name_case{".hidden.wav", ".hidden.vox"}, name_case{"a.", "a.vox"},
                                           name_case{"a..wav", "a..vox"}, name_case{"x.vox", "x.vox"},
                                           name_case{"a*?.wav", "a*?.vox"}, name_case{"sub/a.wav", "sub/a.vox"},
                                           name_case{"v1.2/README", "v1.2/README.vox"},
                                           name_case{"./take", "./take.vox"},
                                           name_case{"/abs/dir.d/b.c.wav", "/abs/dir.d/b.c.vox"}));

TEST(Driver, NoArgumentPrintsBannerAndUsage) {
    temp_dir dir;
    const run_result run = run_shell(dir.path, "Sorvel");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + "\aUsage: Sorvel filename\nExample: Sorvel *.wav\n");
    EXPECT_EQ(run.err, "");
}

TEST(Driver, QuotedPatternConvertsEveryMatchInNameOrder) {
    temp_dir dir;
    write_file(dir / "b.wav", tone_wave(1000));
    write_file(dir / "a.wav", tone_wave(2000));
    write_file(dir / ".hidden.wav", tone_wave(10));
    write_file(dir / "c.WAV", tone_wave(10));
    const run_result run = run_shell(dir.path, "Sorvel '*.wav'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("a.wav", "a.vox", 2000) + converted("b.wav", "b.vox", 1000));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir / "a.vox").size(), 1000u);
    EXPECT_EQ(read_file(dir / "b.vox").size(), 500u);
    EXPECT_FALSE(exists(dir / ".hidden.vox")) << "a wildcard does not match a leading dot";
    EXPECT_FALSE(exists(dir / "c.vox")) << "matching is case-sensitive";
}

TEST(Driver, EveryArgumentIsSearchedSoShellExpansionConvertsAll) {
    temp_dir dir;
    for (const char* name : {"one.wav", "two.wav", "take[1].wav", "three.wav"})
        write_file(dir / name, tone_wave(1000));
    const run_result run = run_shell(dir.path, "Sorvel *.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("one.wav", "one.vox", 1000) + converted("take[1].wav", "take[1].vox", 1000) +
                           converted("three.wav", "three.vox", 1000) + converted("two.wav", "two.vox", 1000));
}

TEST(Driver, ExactNamesAndMissingNames) {
    temp_dir dir;
    write_file(dir / "song.wav", tone_wave(1000));
    write_file(dir / ".quiet.wav", tone_wave(1000));
    const run_result run = run_shell(dir.path, "Sorvel missing.wav song.wav .quiet.wav 'nothing*.wav'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("song.wav", "song.vox", 1000) + converted(".quiet.wav", ".quiet.vox", 1000));
    const run_result none = run_shell(dir.path, "Sorvel missing.wav");
    EXPECT_EQ(none.exit_status, 0);
    EXPECT_EQ(none.out, banner);
}

// Directories, FIFOs and dangling links are passed over silently, even when
// named exactly, and a FIFO never makes the program wait for a writer.
TEST(Driver, OnlyRegularFilesAreConverted) {
    temp_dir dir;
    ASSERT_EQ(mkdir((dir / "folder.wav").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0644), 0);
    ASSERT_EQ(symlink("gone.wav", (dir / "dangling.wav").c_str()), 0);
    write_file(dir / "real.wav", tone_wave(1000));
    ASSERT_EQ(symlink("real.wav", (dir / "linked.wav").c_str()), 0);
    const run_result run = run_shell(dir.path, "timeout 20 Sorvel '*.wav' folder.wav pipe.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("linked.wav", "linked.vox", 1000) + converted("real.wav", "real.vox", 1000));
    EXPECT_FALSE(exists(dir / "folder.vox"));
    EXPECT_FALSE(exists(dir / "pipe.vox"));
}

// Paths keep the directory of the match, so every output lands beside its
// input and a file of the same name in the current directory is left alone.
TEST(Driver, PatternWithDirectoryKeepsOutputsBesideInputs) {
    temp_dir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "v1.2").c_str(), 0755), 0);
    write_file(dir / "sub/a.wav", tone_wave(1000));
    write_file(dir / "a.wav", bytes{'n', 'o', 't'});
    write_file(dir / "v1.2/README", tone_wave(1000));
    const run_result run = run_shell(dir.path, "Sorvel 'sub/*.wav' 'v1.2/READ*'");
    EXPECT_EQ(run.out,
              banner + converted("sub/a.wav", "sub/a.vox", 1000) + converted("v1.2/README", "v1.2/README.vox", 1000));
    EXPECT_TRUE(exists(dir / "sub/a.vox"));
    EXPECT_TRUE(exists(dir / "v1.2/README.vox"));
    EXPECT_FALSE(exists(dir / "a.vox"));
    EXPECT_EQ(read_file(dir / "a.wav"), (bytes{'n', 'o', 't'}));
}

TEST(Driver, LongDirectoryPathsAreNeverCut) {
    temp_dir dir;
    std::string relative;
    for (int i = 0; i < 12; ++i) relative += (i ? "/" : "") + std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(dir / relative);
    write_file(dir / (relative + "/deep.wav"), tone_wave(1000));
    const run_result run = run_shell(dir.path, "Sorvel " + shell_quote(relative + "/*.wav"));
    EXPECT_EQ(run.out, banner + converted(relative + "/deep.wav", relative + "/deep.vox", 1000));
    EXPECT_EQ(read_file(dir / (relative + "/deep.vox")).size(), 500u);
}

// Every outcome in one run: the program reports each file and goes on.
TEST(Driver, MixedBatchReportsEachFileAndExitsZero) {
    temp_dir dir;
    const bytes good = tone_wave(2500);
    write_file(dir / "1-good.wav", good);
    write_file(dir / "2-text.wav", bytes(64, 'x'));
    write_file(dir / "3-float.wav", riff_file({{"fmt ", format_body(3, 1, 8000, 16)}, {"data", bytes(8, 0)}}));
    write_file(dir / "4-locked.wav", good);
    write_file(dir / "4-locked.vox", bytes{'o', 'l', 'd'});
    ASSERT_EQ(chmod((dir / "4-locked.vox").c_str(), 0444), 0);
    write_file(dir / "5-self.vox", good);
    write_file(dir / "6-good.wav", good);
    const run_result run = run_shell(dir.path, "Sorvel '*.wav' 5-self.vox");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, banner + converted("1-good.wav", "1-good.vox", 3000) + "2-text.wav -> 2-text.vox : \n" +
                           "No wave file.\n" + "3-float.wav -> 3-float.vox : \n" + "Wave file is not PCM format.\n" +
                           "4-locked.wav -> 4-locked.vox : \n" + "Open '4-locked.vox' is failed!\a\n" +
                           converted("6-good.wav", "6-good.vox", 3000) +
                           "5-self.vox -> 5-self.vox : \nOpen '5-self.vox' is failed!\a\n");
    EXPECT_EQ(read_file(dir / "5-self.vox"), good);
    EXPECT_EQ(read_file(dir / "4-locked.vox"), (bytes{'o', 'l', 'd'}));
    EXPECT_EQ(read_file(dir / "6-good.vox").size(), 1250u);
}

// A library of hundreds of prompts in which some fail: every other file is
// converted exactly, and no input and no protected output changes.
TEST(Driver, HundredsOfFilesWithSomeFailingConvertAllTheOthers) {
    temp_dir dir;
    struct prompt {
        std::string name;
        bytes wave;
        std::vector<std::int16_t> samples;
        enum { good, not_wave, not_pcm, locked } kind;
    };
    std::vector<prompt> prompts;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d", i);
        prompt p{name, {}, speech_like(static_cast<std::size_t>(50 + i * 37), static_cast<std::uint32_t>(i)),
                 prompt::good};
        p.wave = pcm_wave(p.samples);
        if (i % 10 == 3) {
            p.kind = prompt::not_wave;
            p.wave.resize(static_cast<std::size_t>(i % 20));
        } else if (i % 10 == 7) {
            p.kind = prompt::not_pcm;
            p.wave = riff_file({{"fmt ", format_body(1, 1, 8000, 8)}, {"data", bytes(100, 0x80)}});
        } else if (i % 25 == 0) {
            p.kind = prompt::locked;
            write_file(dir / (p.name + ".vox"), bytes{'o', 'l', 'd'});
            chmod((dir / (p.name + ".vox")).c_str(), 0444);
        }
        write_file(dir / (p.name + ".wav"), p.wave);
        prompts.push_back(p);
    }
    const run_result run = run_shell(dir.path, "Sorvel '*.wav'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    std::size_t good = 0;
    for (const prompt& p : prompts) {
        EXPECT_EQ(read_file(dir / (p.name + ".wav")), p.wave) << p.name;
        switch (p.kind) {
        case prompt::good:
            ++good;
            EXPECT_EQ(read_file(dir / (p.name + ".vox")), reference_vox(p.samples)) << p.name;
            break;
        case prompt::locked:
            EXPECT_EQ(read_file(dir / (p.name + ".vox")), (bytes{'o', 'l', 'd'})) << p.name;
            break;
        default:
            EXPECT_FALSE(exists(dir / (p.name + ".vox"))) << p.name;
        }
    }
    EXPECT_EQ(count_of(run.out, " OK.\n"), good);
    EXPECT_EQ(count_of(run.out, " -> "), prompts.size());
    EXPECT_EQ(count_of(run.out, "No wave file.\n"), 30u);
    EXPECT_EQ(count_of(run.out, "Wave file is not PCM format.\n"), 30u);
}

// A file-size limit makes writes fail: the failure is reported after the
// marks already printed, the earlier output stays exactly as it was, no
// temporary is left behind, and the next file is still converted.
TEST(Driver, WriteFailureKeepsTheEarlierOutputAndLeavesNoTemporary) {
    temp_dir dir;
    write_file(dir / "a-long.wav", pcm_wave(speech_like(400000)));
    write_file(dir / "b-short.wav", tone_wave(2000));
    const bytes earlier(3000, 0x5A);
    write_file(dir / "a-long.vox", earlier);
    // ulimit -f counts blocks of 512 bytes under sh: at most 100 KiB may be
    // written, and the long output (200,000 bytes) cannot fit.
    const run_result run = run_shell(dir.path, "trap '' XFSZ; ulimit -f 200 && Sorvel '*.wav'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    const marks_then_rest printed = split_after_marks(run.out, banner + "a-long.wav -> a-long.vox : \n");
    EXPECT_GT(printed.marks, 0u);
    EXPECT_LE(printed.marks, 400u);
    EXPECT_EQ(printed.rest, "Write 'a-long.vox' is failed!\a\n" + converted("b-short.wav", "b-short.vox", 2000));
    EXPECT_EQ(read_file(dir / "a-long.vox"), earlier);
    EXPECT_EQ(directory_entries(dir.path),
              (std::vector<std::string>{"a-long.vox", "a-long.wav", "b-short.vox", "b-short.wav"}));
    EXPECT_EQ(read_file(dir / "b-short.vox").size(), 1000u);
}

// An input that cannot be read (an I/O error injected on its reads from a
// given read on) is reported after the marks already printed and leaves the
// earlier output and the input as they were. The layouts put the header, the
// format block and the samples each at the start of a read whatever the
// stream buffer's size, up to 2 MiB. The waves are made when the test runs,
// not when the cases are registered.
struct read_failure_case {
    const char* name;
    bytes (*make_wave)();
    int failing_read;  // the first read of the file that fails
    bool after_marks;  // whether progress marks come before the message
};

void PrintTo(const read_failure_case& c, std::ostream* os) { *os << c.name; }

class ReadFailures : public ::testing::TestWithParam<read_failure_case> {};

TEST_P(ReadFailures, AreReportedAndKeepTheEarlierOutput) {
    if (!command_exists("strace")) GTEST_SKIP() << "strace is not installed";
    const read_failure_case& c = GetParam();
    const bytes wave = c.make_wave();
    temp_dir dir;
    write_file(dir / "a.wav", wave);
    write_file(dir / "b.wav", tone_wave(1000));
    const bytes earlier(700, 0x3C);
    write_file(dir / "a.vox", earlier);
    const run_result probe = run_shell(dir.path, "strace -o /dev/null true");
    if (probe.exit_status != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.err;

    // The leak checker of a sanitizer build cannot run under ptrace.
    const run_result run = run_shell(
        dir.path, "ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=read,pread64 -e inject=read,pread64:error=EIO:when=" +
                      std::to_string(c.failing_read) + "+ -P \"$PWD/a.wav\" Sorvel a.wav b.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    const marks_then_rest printed = split_after_marks(run.out, banner + "a.wav -> a.vox : \n");
    if (c.after_marks)
        EXPECT_GT(printed.marks, 0u);
    else
        EXPECT_EQ(printed.marks, 0u);
    EXPECT_EQ(printed.rest, "Read 'a.wav' is failed!\a\n" + converted("b.wav", "b.vox", 1000));
    EXPECT_EQ(read_file(dir / "a.vox"), earlier);
    EXPECT_EQ(read_file(dir / "a.wav"), wave);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.vox", "a.wav", "b.vox", "b.wav"}));
}

constexpr std::size_t BEYOND_ANY_BUFFER = 2 * 1024 * 1024 + 2;

INSTANTIATE_TEST_SUITE_P(
    Positions, ReadFailures,
    ::testing::Values(read_failure_case{"header", [] { return pcm_wave(speech_like(2000)); }, 1, false},
                      read_failure_case{"format_block",
                                        [] {
                                            return riff_file({{"JUNK", bytes(BEYOND_ANY_BUFFER, 0)},
                                                              {"fmt ", format_body(1, 1, 8000, 16)},
                                                              {"data", sample_bytes(speech_like(2000))}});
                                        },
                                        2, false},
                      read_failure_case{"block_loop", [] { return pcm_wave(speech_like(BEYOND_ANY_BUFFER)); }, 2,
                                        true}),
    [](const auto& info) { return std::string(info.param.name); });

// An input that shrinks while it is read (cut by another program while a read
// is held up) is a read failure, reported after the marks already printed;
// the earlier output stays as it was and nothing is left behind. The same
// holds for a file resampled on its way to the coder, and for one coded on
// two threads, whose jobs read their own parts: there the first part may be
// read whole before the cut, and the marks go as far as the samples read.
struct shrinking_input_case {
    const char* name;
    const char* options;
    std::size_t marks_before_the_cut;  // fewer than this: the 150,000 samples left; on two threads, not all
    const char* threads;               // SORVEL_THREADS
};

class ShrinkingInput : public ::testing::TestWithParam<shrinking_input_case> {};

TEST_P(ShrinkingInput, IsAReadFailure) {
    if (!command_exists("strace")) GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    const run_result probe = run_shell(dir.path, "strace -o /dev/null true");
    if (probe.exit_status != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.err;
    // 1,200,046 bytes, read the first 64 KiB and then a run of samples at a
    // time (on one thread; on two, a part of the samples at a time): each
    // thread's third read is held up for a second and a half, and the file
    // is cut to 300,000 bytes meanwhile.
    write_file(dir / "a.wav", pcm_wave(speech_like(600000, 13)));
    const bytes earlier(700, 0x3C);
    write_file(dir / "a.vox", earlier);
    const run_result run =
        run_shell(dir.path, std::string("(sleep 0.7; truncate -s 300000 a.wav) & cutter=$!\nSORVEL_THREADS=") +
                                GetParam().threads +
                                " ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -e trace=pread64 "
                                "-e inject=pread64:delay_enter=1500000:when=3 -P \"$PWD/a.wav\" Sorvel " +
                                GetParam().options + "a.wav; wait $cutter");
    EXPECT_EQ(run.exit_status, 0);
    const marks_then_rest printed = split_after_marks(run.out, banner + "a.wav -> a.vox : \n");
    EXPECT_GT(printed.marks, 0u);
    EXPECT_LT(printed.marks, GetParam().marks_before_the_cut) << "no mark for samples past the cut";
    EXPECT_EQ(printed.rest, "Read 'a.wav' is failed!\a\n");
    EXPECT_EQ(read_file(dir / "a.vox"), earlier);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.vox", "a.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Driver, ShrinkingInput,
                         ::testing::Values(shrinking_input_case{"plain", "", 150, "1"},
                                           shrinking_input_case{"resampled", "-r 6000 ", 113, "1"},
                                           shrinking_input_case{"in_parallel", "", 600, "2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wave file that this run has read as an input is never replaced by a
// later output of the run: b.vox (a wave file) is refused as its own output,
// and then as the output of b.wav.
TEST(Driver, AnInputOfThisRunIsNotReplacedByALaterOutput) {
    temp_dir dir;
    const bytes wave_named_vox = tone_wave(2000);
    write_file(dir / "b.vox", wave_named_vox);
    write_file(dir / "b.wav", tone_wave(3000));
    const run_result run = run_shell(dir.path, "Sorvel 'b.*'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + "b.vox -> b.vox : \nOpen 'b.vox' is failed!\a\n" +
                           "b.wav -> b.vox : \n'b.vox' is an input of this run: not replaced.\a\n");
    EXPECT_EQ(read_file(dir / "b.vox"), wave_named_vox);

    // An input that is not a wave file (an earlier VOX output) is no one's
    // data but that output's: it is replaced as usual.
    write_file(dir / "c.vox", bytes(100, 0x77));
    write_file(dir / "c.wav", tone_wave(1000));
    const run_result again = run_shell(dir.path, "Sorvel 'c.*'");
    EXPECT_EQ(again.out, banner + "c.vox -> c.vox : \nNo wave file.\n" + converted("c.wav", "c.vox", 1000));
    EXPECT_EQ(read_file(dir / "c.vox").size(), 500u);
}

// On a terminal every progress mark goes out at once, in its own write;
// redirected to a file the output goes out in one piece at the end.
TEST(Driver, ProgressMarksShowAtOnceOnATerminalAndAreBufferedOtherwise) {
    if (!command_exists("strace") || !command_exists("script")) GTEST_SKIP() << "needs strace and script";
    temp_dir dir;
    temp_dir traces;
    write_file(dir / "a.wav", tone_wave(5000));
    const std::string traced =
        "ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=write -o " + shell_quote(traces / "trace") + " Sorvel a.wav";
    const run_result probe = run_shell(dir.path, "strace -o /dev/null true");
    if (probe.exit_status != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.err;

    run_shell(dir.path, "script -qec " + shell_quote(traced) + " /dev/null >/dev/null");
    const std::string on_terminal = as_text(read_file(traces / "trace"));
    EXPECT_EQ(count_of(on_terminal, "write(1, \".\", 1)"), 5u) << on_terminal;

    run_shell(dir.path, traced + " >" + shell_quote(traces / "out"));
    const std::string redirected = as_text(read_file(traces / "trace"));
    EXPECT_EQ(count_of(redirected, "write(1, "), 1u) << redirected;
}

// A prompt converted once, then converted again from a far longer input and
// stopped in the middle: the output from the first run stays byte for byte,
// and nothing else is left in the directory.
struct interruption_case {
    const char* name;
    int signal_number;
};

void PrintTo(const interruption_case& c, std::ostream* os) { *os << c.name; }

class Interruptions : public ::testing::TestWithParam<interruption_case> {};

constexpr std::uint64_t LONG_INPUT_SAMPLES = 1500000000;  // 3 GB of samples, as a hole

bytes convert_then_grow(const temp_dir& dir) {
    write_file(dir / "long.wav", tone_wave(3000));
    run_shell(dir.path, "Sorvel long.wav");
    const bytes earlier = read_file(dir / "long.vox");
    EXPECT_EQ(earlier.size(), 1500u);
    write_sparse_wave(dir / "long.wav", LONG_INPUT_SAMPLES);
    return earlier;
}

TEST_P(Interruptions, LeaveTheEarlierOutputAndNoTemporary) {
    temp_dir dir;
    const bytes earlier = convert_then_grow(dir);
    const pid_t pid = start_sorvel(dir.path, {"long.wav"});
    // Several 64 KiB buffers of codes have gone out by then.
    EXPECT_TRUE(wait_until_written(pid, 4 * 65536)) << "the conversion did not get under way";
    kill(pid, GetParam().signal_number);
    const int status = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal_number) << "the process ends with the signal's own status";
    EXPECT_EQ(read_file(dir / "long.vox"), earlier);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"long.vox", "long.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruptions,
                         ::testing::Values(interruption_case{"sigint", SIGINT}, interruption_case{"sigterm", SIGTERM},
                                           interruption_case{"sighup", SIGHUP},
                                           interruption_case{"sigkill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that goes away (`Sorvel '*.wav' | head`) ends the run through
// SIGPIPE at the next flush of the progress marks.
TEST(Interruption, ClosedPipeLeavesTheEarlierOutputAndNoTemporary) {
    temp_dir dir;
    const bytes earlier = convert_then_grow(dir);
    const run_result run = run_shell(dir.path, "Sorvel long.wav | head -c 1 >/dev/null");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(dir / "long.vox"), earlier);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"long.vox", "long.wav"}));
}

// Started with its standard descriptors closed, or with its standard output
// sent into the very file it is about to write, the program still writes
// exactly the coded samples and nothing it prints.
TEST(Driver, PrintedTextNeverEntersAnOutput) {
    temp_dir dir;
    const std::vector<std::int16_t> speech = speech_like(5000, 4);
    write_file(dir / "p.wav", pcm_wave(speech));
    write_file(dir / "s.wav", pcm_wave(speech));
    run_shell(dir.path, "Sorvel p.wav <&- >&- 2>&-");
    EXPECT_EQ(read_file(dir / "p.vox"), reference_vox(speech));
    run_shell(dir.path, "Sorvel s.wav > s.vox");
    EXPECT_EQ(read_file(dir / "s.vox"), reference_vox(speech));
}

mode_t mode_of(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// A replaced output keeps its permission bits; a new one gets 0666 less the
// umask. A symbolic link at the output's name is replaced by the output, and
// the file it pointed to is left alone; so is another name of the old output.
TEST(Driver, ReplacedOutputsKeepTheirModeAndOtherNamesKeepTheOldContent) {
    temp_dir dir;
    const std::vector<std::int16_t> tone = sine_1000hz(2000);
    for (const char* name : {"kept.wav", "new.wav", "linked.wav", "hard.wav"}) write_file(dir / name, pcm_wave(tone));
    write_file(dir / "kept.vox", bytes{'o', 'l', 'd'});
    ASSERT_EQ(chmod((dir / "kept.vox").c_str(), 0604), 0);
    write_file(dir / "elsewhere.bin", bytes{'k', 'e', 'e', 'p'});
    ASSERT_EQ(symlink("elsewhere.bin", (dir / "linked.vox").c_str()), 0);
    write_file(dir / "hard.vox", bytes{'o', 'l', 'd'});
    ASSERT_EQ(link((dir / "hard.vox").c_str(), (dir / "hard-other-name").c_str()), 0);

    const run_result run = run_shell(dir.path, "umask 027 && Sorvel '*.wav'");
    EXPECT_EQ(run.out, banner + converted("hard.wav", "hard.vox", 2000) + converted("kept.wav", "kept.vox", 2000) +
                           converted("linked.wav", "linked.vox", 2000) + converted("new.wav", "new.vox", 2000));
    for (const char* name : {"kept.vox", "new.vox", "linked.vox", "hard.vox"})
        EXPECT_EQ(read_file(dir / name), reference_vox(tone)) << name;
    EXPECT_EQ(mode_of(dir / "kept.vox") & 07777, 0604u);
    EXPECT_EQ(mode_of(dir / "new.vox") & 07777, 0640u);
    EXPECT_TRUE(S_ISREG(mode_of(dir / "linked.vox")));
    EXPECT_EQ(read_file(dir / "elsewhere.bin"), (bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(read_file(dir / "hard-other-name"), (bytes{'o', 'l', 'd'}));
}

// Two matches of one run that lead to the same output: the first is
// converted, the later one is refused and the first output stays.
TEST(Driver, AnOutputWrittenInThisRunIsNeverOverwrittenByALaterMatch) {
    temp_dir dir;
    const std::vector<std::int16_t> first = sine_1000hz(2000);
    const std::vector<std::int16_t> second = speech_like(2000, 9);
    write_file(dir / "a.WAV", pcm_wave(first));
    write_file(dir / "a.wav", pcm_wave(second));
    write_file(dir / ".intro", pcm_wave(first));
    write_file(dir / ".outro", pcm_wave(second));
    write_file(dir / "twice.wav", pcm_wave(first));
    const run_result run = run_shell(dir.path, "Sorvel a.WAV a.wav .intro .outro twice.wav twice.wav");
    EXPECT_EQ(run.out, banner + converted("a.WAV", "a.vox", 2000) +
                           "a.wav -> a.vox : \n'a.vox' is already the output of 'a.WAV': give one of them its own -o "
                           "DIR.\a\n" +
                           converted(".intro", ".intro.vox", 2000) + converted(".outro", ".outro.vox", 2000) +
                           converted("twice.wav", "twice.vox", 2000) +
                           "twice.wav -> twice.vox : \nOpen 'twice.vox' is failed!\a\n");
    EXPECT_EQ(read_file(dir / "a.vox"), reference_vox(first));
    EXPECT_EQ(read_file(dir / ".intro.vox"), reference_vox(first));
    EXPECT_EQ(read_file(dir / ".outro.vox"), reference_vox(second));
    EXPECT_EQ(read_file(dir / "twice.vox"), reference_vox(first));

    // A later run replaces them as usual.
    const run_result again = run_shell(dir.path, "Sorvel a.wav");
    EXPECT_EQ(again.out, banner + converted("a.wav", "a.vox", 2000));
    EXPECT_EQ(read_file(dir / "a.vox"), reference_vox(second));
}

// The bundled example's output, pinned: its 12,000 samples use every one of
// the sixteen codes.
TEST(Driver, BundledExampleConvertsToItsKnownBytes) {
    temp_dir dir;
    const bytes example = read_file(std::string(SORVEL_EXAMPLES_DIR) + "/hello.wav");
    ASSERT_EQ(example.size(), 24046u);
    write_file(dir / "hello.wav", example);
    const run_result run = run_shell(dir.path, "Sorvel hello.wav");
    EXPECT_EQ(run.out, banner + converted("hello.wav", "hello.vox", 12000));
    const bytes vox = read_file(dir / "hello.vox");
    ASSERT_EQ(vox.size(), 6000u);
    EXPECT_EQ(bytes(vox.begin(), vox.begin() + 8), (bytes{0x80, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x88}));
    EXPECT_EQ(crc32(vox), 0x58b45c88u);
}

}  // namespace
