// Sorvel's batch over trees and inputs that share names, run by a shell as
// a user runs it, on one thread and on several: no input of the run is
// replaced, two inputs with one output are named with advice that works,
// and a `**` pattern's outputs keep their folders under -o.
#include <sys/stat.h>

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

const std::string sorvel = shell_quote(SORVEL_EXE);

std::string with_threads(const char* threads, const std::string& arguments) {
    return std::string("SORVEL_THREADS=") + threads + " " + sorvel + " " + arguments;
}

// lib/a.WAV's wave output is lib/a.wav, a master the same pattern matches
// after it: it stays, and is then refused as its own output.
TEST(SorvelBatch, AnInputMatchedLaterIsNeverReplaced) {
    for (const char* threads : {"1", "3"}) {
        temp_dir dir;
        run_shell(dir.path, "mkdir lib");
        const bytes master = pcm_wave(speech_like(2000, 1));
        write_file(dir / "lib/a.WAV", pcm_wave(speech_like(1500, 2)));
        write_file(dir / "lib/a.wav", master);
        const run_result run = run_shell(dir.path, with_threads(threads, "-w -o lib 'lib/*'"));
        EXPECT_EQ(run.out, banner + "lib/a.WAV -> lib/a.wav : \n'lib/a.wav' is an input of this run: not replaced.\a\n"
                                    "lib/a.wav -> lib/a.wav : \n"
                                    "'lib/a.wav' is the input itself: give -o DIR to write the wave file elsewhere.\a\n")
            << threads;
        EXPECT_EQ(read_file(dir / "lib/a.wav"), master) << threads;
        EXPECT_EQ(directory_entries(dir / "lib"), (std::vector<std::string>{"a.WAV", "a.wav"}));
    }
}

struct shared_output_case {
    const char* name;
    std::vector<std::string> inputs;
    const char* patterns;
    std::string second_line;  // the refusal of the second input
};

void PrintTo(const shared_output_case& c, std::ostream* os) { *os << c.name; }

class SorvelSharedOutput : public ::testing::TestWithParam<shared_output_case> {};

// The second input's line names its input (the arrow), the other input and
// what keeps them apart; the first output stays.
TEST_P(SorvelSharedOutput, NamesTheOtherInputWithAdviceThatWorks) {
    const shared_output_case& c = GetParam();
    for (const char* threads : {"1", "3"}) {
        temp_dir dir;
        run_shell(dir.path, "mkdir x y out");
        const std::vector<std::int16_t> first = speech_like(1200, 1);
        write_file(dir / c.inputs[0], pcm_wave(first));
        write_file(dir / c.inputs[1], pcm_wave(speech_like(1200, 2)));
        const run_result run = run_shell(dir.path, with_threads(threads, std::string("-o out ") + c.patterns));
        EXPECT_EQ(run.out, banner + converted(c.inputs[0], "out/a.vox", 1200) + c.inputs[1] + " -> out/a.vox : \n" +
                               c.second_line)
            << threads;
        EXPECT_EQ(read_file(dir / "out/a.vox"), reference_vox(first)) << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SorvelSharedOutput,
    ::testing::Values(
        shared_output_case{"TwoFolders", {"x/a.wav", "y/a.wav"}, "x/a.wav y/a.wav",
                           "'out/a.vox' is already the output of 'x/a.wav': a '**' pattern keeps their folders "
                           "apart, or give each folder its own -o DIR.\a\n"},
        shared_output_case{"OneFolderTwoCases", {"x/a.WAV", "x/a.wav"}, "'x/*'",
                           "'out/a.vox' is already the output of 'x/a.WAV': give one of them its own -o DIR.\a\n"}));

// 'lib/**/*.wav' into -o out: each output under its input's folders below
// lib, made as needed; a folder a file stands in the way of fails that file
// alone, and nothing is made for a file that is not converted.
TEST(SorvelBatch, RecursivePatternKeepsTheFoldersBelowItsFixedOnes) {
    for (const char* threads : {"1", "3"}) {
        temp_dir dir;
        std::vector<std::vector<std::int16_t>> samples;
        std::vector<bytes> waves;
        for (std::uint32_t i = 0; i < 4; ++i) {
            samples.push_back(speech_like(1000 + 100 * i, i + 1));
            waves.push_back(pcm_wave(samples.back()));
        }
        lay_out_tree(dir, "wav", waves);
        run_shell(dir.path, "mkdir lib/it");
        write_file(dir / "lib/it/notes.wav", bytes{'t', 'e', 'x', 't'});
        const run_result run = run_shell(dir.path, "umask 027 && " + with_threads(threads, "-o out 'lib/**/*.wav'"));
        EXPECT_EQ(run.out, banner + converted("lib/a.wav", "out/a.vox", 1000) +
                               converted("lib/en/a.wav", "out/en/a.vox", 1100) +
                               converted("lib/en/deep/a.wav", "out/en/deep/a.vox", 1200) +
                               "lib/fr/a.wav -> out/fr/a.vox : \nFolder 'out/fr' cannot be made: a file has that name.\a\n"
                               "lib/it/notes.wav -> out/it/notes.vox : \nNo wave file.\n")
            << threads;
        EXPECT_EQ(read_file(dir / "out/a.vox"), reference_vox(samples[0]));
        EXPECT_EQ(read_file(dir / "out/en/a.vox"), reference_vox(samples[1]));
        EXPECT_EQ(read_file(dir / "out/en/deep/a.vox"), reference_vox(samples[2]));
        EXPECT_EQ(read_file(dir / "out/fr"), (bytes{'o', 'l', 'd'}));
        EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"a.vox", "en", "fr"})) << threads;
        struct stat info;
        ASSERT_EQ(stat((dir / "out/en/deep").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0750u);
        // Without -o, each output beside its input as before.
        const run_result beside = run_shell(dir.path, with_threads(threads, "'lib/**/a.wav'"));
        EXPECT_EQ(beside.out, banner + converted("lib/a.wav", "lib/a.vox", 1000) +
                                  converted("lib/en/a.wav", "lib/en/a.vox", 1100) +
                                  converted("lib/en/deep/a.wav", "lib/en/deep/a.vox", 1200) +
                                  converted("lib/fr/a.wav", "lib/fr/a.vox", 1300));
    }
}

// Both programs name an output by one rule: the base is the name up to its
// last dot, but dots that begin a name only mark it hidden, so ".wav" and
// ".vox" keep their whole name. Each program on one thread and on several.
struct naming_case {
    const char* name;
    const char* command;  // after the program, in a folder holding the input and "out"
    const char* input;
    bool wave_input;      // a wave file for Sorvel, else VOX bytes for Sorvel-decode
    const char* output;
};

void PrintTo(const naming_case& c, std::ostream* os) { *os << c.name; }

class OutputNaming : public ::testing::TestWithParam<naming_case> {};

TEST_P(OutputNaming, BothProgramsReadADotFileNameAlike) {
    const naming_case& c = GetParam();
    const std::string program = c.wave_input ? sorvel : shell_quote(SORVEL_DECODE_EXE);
    for (const char* threads : {"1", "3"}) {
        temp_dir dir;
        run_shell(dir.path, "mkdir out sub");
        write_file(dir / c.input, c.wave_input ? pcm_wave(speech_like(1000, 4)) : bytes(500, 0x17));
        const std::map<std::string, std::string> before = directory_snapshot(dir.path);
        const run_result run =
            run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " " + program + " " + c.command);
        EXPECT_EQ(run.exit_status, 0) << threads << ": " << run.out << run.err;
        std::map<std::string, std::string> made = directory_snapshot(dir.path);
        for (const auto& entry : before) {
            EXPECT_EQ(made[entry.first], entry.second) << entry.first << " changed";
            made.erase(entry.first);
        }
        ASSERT_EQ(made.size(), 1u) << threads << ": " << run.out << run.err;
        EXPECT_EQ(made.begin()->first, c.output) << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputNaming,
    ::testing::Values(naming_case{"sorvel_beside", "'.wav'", ".wav", true, ".wav.vox"},
                      naming_case{"sorvel_into_dir", "-o out '.wav'", ".wav", true, "out/.wav.vox"},
                      naming_case{"sorvel_in_folder", "'sub/.wav'", "sub/.wav", true, "sub/.wav.vox"},
                      naming_case{"sorvel_two_dots", "-o out '..wav'", "..wav", true, "out/..wav.vox"},
                      naming_case{"sorvel_hidden_with_extension", "-o out .hidden.wav", ".hidden.wav", true,
                                  "out/.hidden.vox"},
                      naming_case{"decode_into_dir", "-o out '.vox'", ".vox", false, "out/.vox.wav"},
                      naming_case{"decode_from_folder", "-o out 'sub/.vox'", "sub/.vox", false, "out/.vox.wav"},
                      naming_case{"decode_as_ulaw", "-t ulaw -o out .vox", ".vox", false, "out/.vox.ulaw"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
