// Several threads against one: a batch converted by a pool of workers and a
// long file coded in segments give the same outputs and the same printed
// text as the program's own thread alone, and an interruption in the middle
// of a parallel batch leaves no temporary and every earlier output as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "io/files.h"
#include "io/process.h"
#include "signals.h"
#include "sorvel/batch.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

using namespace sorvel_output;
using samples_t = std::vector<std::int16_t>;

// A batch that holds every outcome, and files whose fate depends on the
// order: an output name taken by an earlier file (by the same name, and by
// another name of the same file), an input that an earlier file's output
// replaces, a long file that is itself coded in segments.
const char PLAIN_COMMAND[] =
    "Sorvel '*.wav' 06-twice.wav 07-x.pcm 07-x.vox 07-y.pcm 07-y.vox '07-z.[v]ox' 07-z.pcm '07-z.[v]ox' "
    "08-c.pcm 08-c.raw ./09-d.pcm 09-d.raw";

void lay_out_every_outcome(const temp_dir& dir) {
    write_file(dir / "01-good.wav", pcm_wave(speech_like(5000, 1)));
    write_file(dir / "02-text.wav", bytes(64, 'x'));
    write_file(dir / "03-float.wav", riff_file({{"fmt ", format_body(3, 1, 8000, 16)}, {"data", bytes(8, 0)}}));
    write_file(dir / "04-locked.wav", pcm_wave(speech_like(3000, 2)));
    write_file(dir / "04-locked.vox", bytes{'o', 'l', 'd'});
    chmod((dir / "04-locked.vox").c_str(), 0444);
    // Reading a process's own memory at offset 0 fails with an I/O error.
    symlink("/proc/self/mem", (dir / "05-unreadable.wav").c_str());
    write_file(dir / "06-twice.wav", pcm_wave(speech_like(4000, 3)));
    // A wave file that a later name matches: 07-x.pcm's output never
    // replaces it, and it is refused as its own output.
    write_file(dir / "07-x.pcm", pcm_wave(speech_like(2000, 4)));
    write_file(dir / "07-x.vox", pcm_wave(speech_like(2000, 5)));
    // No file yet: each is found only if the search comes after the output
    // of the file before it is in place.
    write_file(dir / "07-y.pcm", pcm_wave(speech_like(2000, 14)));
    write_file(dir / "07-z.pcm", pcm_wave(speech_like(2000, 15)));
    write_file(dir / "08-c.pcm", pcm_wave(speech_like(3000, 6)));
    write_file(dir / "08-c.raw", pcm_wave(speech_like(3000, 7)));
    write_file(dir / "09-d.pcm", pcm_wave(speech_like(3000, 8)));
    write_file(dir / "09-d.raw", pcm_wave(speech_like(3000, 9)));
    write_file(dir / "10-long.wav", pcm_wave(speech_like(800001, 10)));
    for (int i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "11-prompt%02d.wav", i);
        write_file(dir / name, pcm_wave(speech_like(static_cast<std::size_t>(1000 + 977 * i), 20 + i)));
    }
}

const std::vector<std::string> PLAIN_LINES = {
    "01-good.wav -> 01-good.vox : \n..... OK.\n",
    "02-text.wav -> 02-text.vox : \nNo wave file.\n",
    "Wave file is not PCM format.\n",
    "Open '04-locked.vox' is failed!\a\n",
    "Read '05-unreadable.wav' is failed!\a\n",
    "06-twice.wav -> 06-twice.vox : \nOpen '06-twice.vox' is failed!\a\n",
    "07-x.pcm -> 07-x.vox : \n'07-x.vox' is an input of this run: not replaced.\a\n",
    "07-x.vox -> 07-x.vox : \nOpen '07-x.vox' is failed!\a\n",
    "07-y.vox -> 07-y.vox : \nNo wave file.\n",
    "07-z.pcm -> 07-z.vox : \n.. OK.\n07-z.vox -> 07-z.vox : \nNo wave file.\n",
    "08-c.raw -> 08-c.vox : \n'08-c.vox' is already the output of '08-c.pcm': give one of them its own -o DIR.\a\n",
    "09-d.raw -> 09-d.vox : \n'09-d.vox' is already the output of './09-d.pcm': give one of them its own -o "
    "DIR.\a\n",
    "10-long.wav -> 10-long.vox : \n" + std::string(801, '.') + " OK.\n",
};

bytes wave_of(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const bytes& data) {
    return riff_file({{"fmt ", format_body(tag, channels, rate, bits, 18)}, {"data", data}});
}

bytes float_samples(const samples_t& samples) {
    bytes out;
    for (const std::int16_t sample : samples) {
        const float value = static_cast<float>(sample) / 32768.0f;
        std::uint32_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        append_le32(out, word);
    }
    return out;
}

// Files prepared for a board (-r 8000) into another directory (-o): formats
// that are mixed and resampled, a file already at the board's rate that is
// coded as stored (and long enough to be coded in segments), one that clips,
// and two inputs from different directories with one output name.
const char PREPARED_COMMAND[] = "Sorvel -r 8000 -o out '*.wav' a/x.wav b/x.wav";

void lay_out_prepared(const temp_dir& dir) {
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "a");
    std::filesystem::create_directory(dir / "b");
    write_file(dir / "01-stereo.wav", wave_of(1, 2, 44100, 16, sample_bytes(speech_like(88200, 31))));
    write_file(dir / "02-float.wav", wave_of(3, 1, 16000, 32, float_samples(speech_like(32000, 32))));
    write_file(dir / "03-text.wav", bytes(64, 'x'));
    write_file(dir / "04-long.wav", pcm_wave(speech_like(800001, 33)));
    write_file(dir / "05-loud.wav", wave_of(1, 1, 16000, 16, sample_bytes(square_wave(32000, 40))));
    write_file(dir / "a/x.wav", pcm_wave(speech_like(3000, 34)));
    write_file(dir / "b/x.wav", pcm_wave(speech_like(3000, 35)));
}

const std::vector<std::string> PREPARED_LINES = {
    "03-text.wav -> out/03-text.vox : \nNo wave file.\n",
    "samples clipped.\n",
    "04-long.wav -> out/04-long.vox : \n" + std::string(801, '.') + " OK.\n",
    "a/x.wav -> out/x.vox : \n... OK.\n",
    "b/x.wav -> out/x.vox : \n'out/x.vox' is already the output of 'a/x.wav': "
    "a '**' pattern keeps their folders apart, or give each folder its own -o DIR.\a\n",
};

// The same files filtered to the telephone band, brought to a speech level
// and trimmed: each file measured in a first pass on whichever thread takes
// it.
const char TELEPHONE_COMMAND[] = "Sorvel -r 8000 -b -l -19 -t50 -v -o out '*.wav' a/x.wav b/x.wav";

const std::vector<std::string> TELEPHONE_LINES = {
    "03-text.wav -> out/03-text.vox : \nNo wave file.\n",
    "a/x.wav -> out/x.vox : \n",
    "b/x.wav -> out/x.vox : \n'out/x.vox' is already the output of 'a/x.wav': "
    "a '**' pattern keeps their folders apart, or give each folder its own -o DIR.\a\n",
};

// The same files as outputs of -e and -w: Dialogic ADPCM wave files (a
// stereo file mixed to mono, the long one coded in segments behind its
// header), mu-law wave files whose headers are written again once resampled,
// and headerless 8-bit files, which no segments code.
const char WAVE_ADPCM_COMMAND[] = "Sorvel -w -o out '*.wav' a/x.wav b/x.wav";
const char WAVE_ULAW_COMMAND[] = "Sorvel -w -e ulaw -r 8000 -o out '*.wav' a/x.wav b/x.wav";
const char PCM8_COMMAND[] = "Sorvel -e pcm8 -o out '*.wav' a/x.wav b/x.wav";

const std::vector<std::string> WAVE_LINES = {
    "03-text.wav -> out/03-text.wav : \nNo wave file.\n",
    "04-long.wav -> out/04-long.wav : \n" + std::string(801, '.') + " OK.\n",
    "a/x.wav -> out/x.wav : \n... OK.\n",
    "b/x.wav -> out/x.wav : \n'out/x.wav' is already the output of 'a/x.wav': "
    "a '**' pattern keeps their folders apart, or give each folder its own -o DIR.\a\n",
};

const std::vector<std::string> PCM8_LINES = {
    "03-text.wav -> out/03-text.vox : \nNo wave file.\n",
    "04-long.wav -> out/04-long.vox : \n" + std::string(801, '.') + " OK.\n",
    "a/x.wav -> out/x.vox : \n... OK.\n",
    "b/x.wav -> out/x.vox : \n'out/x.vox' is already the output of 'a/x.wav': "
    "a '**' pattern keeps their folders apart, or give each folder its own -o DIR.\a\n",
};

struct batch_case {
    const char* name;
    void (*lay_out)(const temp_dir&);
    const char* command;
    const std::vector<std::string>* lines;  // each printed once on one thread
};

void PrintTo(const batch_case& c, std::ostream* os) { *os << c.name; }

class ParallelBatch : public ::testing::TestWithParam<batch_case> {};

TEST_P(ParallelBatch, EveryOutcomeIsTheSameOnOneThreadAndOnSeveral) {
    const batch_case& c = GetParam();
    temp_dir one;
    c.lay_out(one);
    const run_result alone = run_shell(one.path, std::string("SORVEL_THREADS=1 ") + c.command);
    ASSERT_EQ(alone.exit_status, 0);
    // The batch holds what it is meant to hold.
    for (const std::string& line : *c.lines) EXPECT_EQ(count_of(alone.out, line), 1u) << line << " in\n" << alone.out;

    for (const char* threads : {"2", "3", "8"}) {
        temp_dir several;
        c.lay_out(several);
        const run_result run = run_shell(several.path, std::string("SORVEL_THREADS=") + threads + " " + c.command);
        EXPECT_EQ(run.exit_status, 0) << threads;
        EXPECT_EQ(run.err, "") << threads;
        EXPECT_EQ(run.out, alone.out) << threads << " threads";
        EXPECT_EQ(directory_snapshot(several.path), directory_snapshot(one.path)) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Batches, ParallelBatch,
                         ::testing::Values(batch_case{"plain", lay_out_every_outcome, PLAIN_COMMAND, &PLAIN_LINES},
                                           batch_case{"prepared", lay_out_prepared, PREPARED_COMMAND,
                                                      &PREPARED_LINES},
                                           batch_case{"telephone", lay_out_prepared, TELEPHONE_COMMAND,
                                                      &TELEPHONE_LINES},
                                           batch_case{"wave_adpcm", lay_out_prepared, WAVE_ADPCM_COMMAND,
                                                      &WAVE_LINES},
                                           batch_case{"wave_ulaw", lay_out_prepared, WAVE_ULAW_COMMAND,
                                                      &WAVE_LINES},
                                           batch_case{"pcm8", lay_out_prepared, PCM8_COMMAND, &PCM8_LINES}),
                         [](const auto& info) { return std::string(info.param.name); });

// Long files of every kind of signal give the reference coder's bytes:
// alone (coded on the program's thread with the workers' help) and in a
// batch (each on a thread, with the others' help). The lengths lie on and
// around the chunks of jobs that code two pieces of 24,000 samples (six jobs
// per thread, sixteen at most), as the two streams share them; jobs of
// vector lanes code more and shorter pieces, whose chunks end elsewhere, and
// these lengths then fall inside and across their chunks.
struct long_file {
    std::string name;
    samples_t samples;
};

std::size_t chunk_samples(int threads) {
    const std::size_t jobs = threads * 6 < 16 ? static_cast<std::size_t>(threads) * 6 : 16;
    return 2 * jobs * 24000;
}

std::vector<long_file> long_files(const std::vector<std::size_t>& lengths) {
    std::vector<long_file> files;
    for (const std::size_t length : lengths) {
        const std::string size = std::to_string(length);
        files.push_back({"speech-" + size, speech_like(length, static_cast<std::uint32_t>(length))});
        files.push_back({"tone-" + size, sine_1000hz(length)});
        files.push_back({"square-" + size, square_wave(length, 20)});
        files.push_back({"noise-" + size, random_samples(length, 7)});
        files.push_back({"silence-" + size, samples_t(length, 0)});
        files.push_back({"ramp-" + size, ramp(length)});
    }
    return files;
}

TEST(ParallelLongFiles, EverySignalMatchesTheReferenceAloneAndInABatch) {
    for (const int threads : {2, 3}) {
        const std::size_t chunk = chunk_samples(threads);
        const std::size_t longest = 2 * chunk + 24001;
        const std::vector<long_file> files =
            threads == 2 ? long_files({chunk, chunk + 1, 2 * chunk - 999, longest}) : long_files({longest});
        temp_dir dir;
        std::string expected = banner;
        for (const long_file& file : files) {
            write_file(dir / (file.name + ".wav"), pcm_wave(file.samples));
            expected += converted(file.name + ".wav", file.name + ".vox", file.samples.size());
        }
        const std::string setting = "SORVEL_THREADS=" + std::to_string(threads) + " ";
        const run_result batch = run_shell(dir.path, setting + "Sorvel '*.wav'");
        EXPECT_EQ(batch.err, "");
        std::string sorted_expected = banner;
        std::map<std::string, std::string> by_name;
        for (const long_file& file : files)
            by_name[file.name + ".wav"] = converted(file.name + ".wav", file.name + ".vox", file.samples.size());
        for (const auto& entry : by_name) sorted_expected += entry.second;
        EXPECT_EQ(batch.out, sorted_expected) << threads << " threads";
        for (const long_file& file : files)
            EXPECT_EQ(read_file(dir / (file.name + ".vox")), reference_vox(file.samples))
                << file.name << ", " << threads << " threads, in a batch";

        for (const long_file& file : files) {
            if (file.samples.size() != longest) continue;
            std::remove((dir / (file.name + ".vox")).c_str());
            const run_result alone = run_shell(dir.path, setting + "Sorvel " + file.name + ".wav");
            EXPECT_EQ(alone.out, banner + by_name[file.name + ".wav"]);
            EXPECT_EQ(read_file(dir / (file.name + ".vox")), reference_vox(file.samples))
                << file.name << ", " << threads << " threads, alone";
        }
    }
}

bool hidden_temporaries_at_least(const std::string& directory, std::size_t wanted) {
    std::size_t count = 0;
    for (const std::string& name : directory_entries(directory))
        if (name[0] == '.' && name.find(".tmp") != std::string::npos) ++count;
    return count >= wanted;
}

// Three long inputs coded at once by four threads (three workers, each on a
// long file, and the program's own thread, which leaves long files to them),
// each into a named temporary (as on a file system without unnamed files),
// and a short one converted before them: a SIGTERM removes every temporary,
// the short file's output stays, and the long files' earlier outputs are as
// they were.
TEST(ParallelInterruption, SigtermLeavesNoTemporaryAndEveryEarlierOutput) {
    temp_dir dir;
    const samples_t prompt = speech_like(3000, 5);
    write_file(dir / "a.wav", pcm_wave(prompt));
    for (const char* name : {"b", "c", "d"}) {
        write_sparse_wave(dir / (std::string(name) + ".wav"), 1500000000);
        write_file(dir / (std::string(name) + ".vox"), bytes{'o', 'l', 'd', static_cast<std::uint8_t>(name[0])});
    }
    const auto before = directory_snapshot(dir.path);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr || chdir(dir.path.c_str()) != 0) _exit(98);
        std::signal(SIGTERM, SIG_DFL);
        platform_setup_process();
        posix_use_named_temporaries(true);
        char pattern[] = "*.wav";
        char* patterns[] = {pattern};
        convert_matches(patterns, 1, batch_options{}, 4);
        _exit(0);
    }
    // The short file's output in place, and the three long ones under way.
    const auto under_way = [&] { return exists(dir / "a.vox") && hidden_temporaries_at_least(dir.path, 3); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!under_way() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(under_way()) << "the batch was not caught in the middle";
    kill(pid, SIGTERM);
    const int status = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    auto expected = before;
    expected["a.vox"] = as_text(reference_vox(prompt));
    EXPECT_EQ(directory_snapshot(dir.path), expected);
}

// The same through the program, with the system's own temporaries.
TEST(ParallelInterruption, SigtermThroughTheProgramLeavesEveryEarlierOutput) {
    temp_dir dir;
    const samples_t prompt = speech_like(3000, 6);
    write_file(dir / "a.wav", pcm_wave(prompt));
    for (const char* name : {"b", "c", "d"}) {
        write_sparse_wave(dir / (std::string(name) + ".wav"), 1500000000);
        write_file(dir / (std::string(name) + ".vox"), bytes{'o', 'l', 'd', static_cast<std::uint8_t>(name[0])});
    }
    const auto before = directory_snapshot(dir.path);
    setenv("SORVEL_THREADS", "4", 1);
    const pid_t pid = start_sorvel(dir.path, {"*.wav"});
    unsetenv("SORVEL_THREADS");
    EXPECT_TRUE(wait_until_written(pid, 3 * 4 * 65536)) << "the conversions did not get under way";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!exists(dir / "a.vox") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGTERM);
    const int status = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    auto expected = before;
    expected["a.vox"] = as_text(reference_vox(prompt));
    EXPECT_EQ(directory_snapshot(dir.path), expected);
}

}  // namespace

namespace {

// Starts the built program in `directory` with SORVEL_THREADS set, its
// standard output going to the file `log` and its standard error discarded.
pid_t start_sorvel_logged(const std::string& directory, const std::string& threads,
                          const std::vector<std::string>& arguments, const std::string& log) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0 || chdir(directory.c_str()) != 0) _exit(98);
        std::signal(SIGTERM, SIG_DFL);
        setenv("SORVEL_THREADS", threads.c_str(), 1);
        const std::string program = sorvel_path();
        std::vector<char*> argv{const_cast<char*>("Sorvel")};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(99);
    }
    return pid;
}

std::size_t outputs_in(const std::string& directory) {
    std::size_t count = 0;
    for (const std::string& name : directory_entries(directory))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vox") == 0) ++count;
    return count;
}

}  // namespace

// A SIGTERM in the middle of a batch on eight threads, with standard output
// to a file: every output put in place has its lines in the log, whole, and
// the log holds nothing else but the banner.
TEST(ParallelInterruption, SigtermKeepsTheLinesOfEveryFileDecided) {
    temp_dir dir;
    constexpr int FILES = 400;
    const samples_t prompt = speech_like(40000, 12);
    for (int i = 0; i < FILES; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d.wav", i);
        write_file(dir / name, pcm_wave(prompt));
    }
    const std::string log = dir / "log.txt";
    const pid_t pid = start_sorvel_logged(dir.path, "8", {"*.wav"}, log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (outputs_in(dir.path) < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGTERM);
    const int status = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before the signal; status " << status;
    const std::size_t in_place = outputs_in(dir.path);
    ASSERT_GE(in_place, 20u);
    ASSERT_LT(in_place, static_cast<std::size_t>(FILES));
    // Outputs are put in place in match order: the first `in_place` files.
    std::string expected = banner;
    for (std::size_t i = 0; i < in_place; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03zu", i);
        expected += converted(std::string(name) + ".wav", std::string(name) + ".vox", 40000);
    }
    EXPECT_EQ(as_text(read_file(log)), expected);
}

// Names that become files only once an earlier output is in place: a link
// to an earlier file's output, given by name or matched by a pattern, and an
// earlier output given by another spelling. One thread reaches each in its
// turn and finds a VOX file; several threads print the same.
struct late_name_case {
    const char* name;
    const char* command;
    const char* late_lines;  // what one thread prints for the late name
};

void PrintTo(const late_name_case& c, std::ostream* os) { *os << c.name; }

class ParallelLateNames : public ::testing::TestWithParam<late_name_case> {};

TEST_P(ParallelLateNames, AreLookedAtInTheirTurnAsOnOneThread) {
    const late_name_case& c = GetParam();
    const auto lay_out = [](const temp_dir& dir) {
        write_file(dir / "a.wav", pcm_wave(speech_like(3000, 41)));
        write_file(dir / "b.wav", pcm_wave(speech_like(2000, 42)));
        symlink("b.vox", (dir / "c.wav").c_str());
    };
    temp_dir one;
    lay_out(one);
    const run_result alone = run_shell(one.path, std::string("SORVEL_THREADS=1 ") + c.command);
    ASSERT_EQ(alone.exit_status, 0);
    EXPECT_EQ(count_of(alone.out, c.late_lines), 1u) << alone.out;
    for (const char* threads : {"2", "8"}) {
        temp_dir several;
        lay_out(several);
        const run_result run = run_shell(several.path, std::string("SORVEL_THREADS=") + threads + " " + c.command);
        EXPECT_EQ(run.exit_status, 0) << threads;
        EXPECT_EQ(run.out, alone.out) << threads << " threads";
        EXPECT_EQ(directory_snapshot(several.path), directory_snapshot(one.path)) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ParallelLateNames,
    ::testing::Values(
        late_name_case{"link_by_name", "Sorvel a.wav b.wav c.wav", "c.wav -> c.vox : \nNo wave file.\n"},
        late_name_case{"link_by_pattern", "Sorvel '*.wav'", "c.wav -> c.vox : \nNo wave file.\n"},
        late_name_case{"output_by_another_spelling", "Sorvel a.wav ./a.vox", "./a.vox -> ./a.vox : \nNo wave file.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two inputs with one output name (-o), prompts between them, and a link to
// that name, whose earlier file is a wave file: the link makes that file an
// input of the run, so neither input's output replaces it, and the link's
// turn converts it. On two threads the second input is submitted while the
// first is in flight; on eight all of them are in flight at once. Each
// prints and leaves what one thread does.
TEST(ParallelLateNames, ALinkToANameAnEarlierOutputTookWhileAnotherWasInFlight) {
    const auto lay_out = [](const temp_dir& dir) {
        std::filesystem::create_directory(dir / "a");
        std::filesystem::create_directory(dir / "b");
        std::filesystem::create_directory(dir / "out");
        write_file(dir / "a/x.wav", pcm_wave(speech_like(3000, 51)));
        write_file(dir / "b/x.wav", pcm_wave(speech_like(2000, 52)));
        for (int i = 0; i < 3; ++i)
            write_file(dir / ("p" + std::to_string(i) + ".wav"), pcm_wave(speech_like(1000, 53 + i)));
        write_file(dir / "out/x.vox", pcm_wave(speech_like(1500, 56)));
        symlink("out/x.vox", (dir / "link.wav").c_str());
    };
    const std::string command = "Sorvel -o out a/x.wav b/x.wav p0.wav p1.wav p2.wav link.wav";
    temp_dir one;
    lay_out(one);
    const run_result alone = run_shell(one.path, "SORVEL_THREADS=1 " + command);
    ASSERT_EQ(alone.exit_status, 0);
    EXPECT_EQ(count_of(alone.out, "a/x.wav -> out/x.vox : \n'out/x.vox' is an input of this run: not replaced.\a\n"),
              1u)
        << alone.out;
    EXPECT_EQ(count_of(alone.out, "b/x.wav -> out/x.vox : \n'out/x.vox' is an input of this run: not replaced.\a\n"),
              1u)
        << alone.out;
    EXPECT_EQ(count_of(alone.out, converted("link.wav", "out/link.vox", 2000)), 1u) << alone.out;
    for (const char* threads : {"2", "3", "8"}) {
        temp_dir several;
        lay_out(several);
        const run_result run = run_shell(several.path, std::string("SORVEL_THREADS=") + threads + " " + command);
        EXPECT_EQ(run.exit_status, 0) << threads;
        EXPECT_EQ(run.out, alone.out) << threads << " threads";
        EXPECT_EQ(directory_snapshot(several.path), directory_snapshot(one.path)) << threads << " threads";
    }
}

namespace {

const std::string decoder = shell_quote(SORVEL_DECODE_EXE);

// Twenty prompts and a long file, for Sorvel as wave files and for
// Sorvel-decode as VOX files coded by the test's own reference coder (with
// the folder `out` for their decodings), and a file under each output's
// name when `replacing`.
void lay_out_prompts(const temp_dir& dir, bool vox, bool replacing) {
    run_shell(dir.path, "mkdir out");
    const auto input = [vox](const std::vector<std::int16_t>& samples) {
        return vox ? reference_vox(samples) : pcm_wave(samples);
    };
    for (int i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, vox ? "f%02d.vox" : "f%02d.wav", i);
        write_file(dir / name, input(speech_like(static_cast<std::size_t>(2000 + 300 * i), 60 + i)));
        std::snprintf(name, sizeof name, vox ? "out/f%02d.wav" : "f%02d.vox", i);
        if (replacing) write_file(dir / name, bytes(700, 0x3C));
    }
    write_file(dir / (vox ? "long.vox" : "long.wav"), input(speech_like(800001, 59)));
    if (replacing) write_file(dir / (vox ? "out/long.wav" : "long.vox"), bytes(700, 0x3C));
}

// A program's batch over those prompts: its command, and where its lines go
// with what says that every file was done.
struct batch_program {
    const char* name;
    bool vox;  // Sorvel-decode: VOX inputs, lines on standard error
    std::string (*command)(bool replacing);
    const char* all_done;  // in its lines once every file is done
    std::size_t done_count;
};

std::string sorvel_batch(bool) { return "Sorvel '*.wav'"; }
std::string decode_batch(bool replacing) { return decoder + (replacing ? " -f" : "") + " -o out '*.vox'"; }

const batch_program SORVEL_BATCH{"Sorvel", false, sorvel_batch, " OK.\n", 21};
const batch_program DECODE_BATCH{"SorvelDecode", true, decode_batch, "\n21 decoded, 0 failed\n", 1};

}  // namespace

// Short of resources, each program's batch on several threads does what one
// thread does and prints the same, twenty prompts and a long file: with
// 40,000 KiB of address space (room for a few threads' stacks, not eight),
// and with sixteen descriptors (room for three files in flight, not
// sixteen), also where every output replaces an earlier file, which a commit
// holds open until its slot takes the next file.
struct shortage_case {
    const char* name;
    const char* limit;  // the shell's command that sets it
    bool fits_a_sanitizer;
    bool replacing = false;  // every output's name holds a file already
};

void PrintTo(const shortage_case& c, std::ostream* os) { *os << c.name; }

class ParallelShortOfResources
    : public ::testing::TestWithParam<std::tuple<const batch_program*, shortage_case>> {};

TEST_P(ParallelShortOfResources, DoesWhatOneThreadDoes) {
    const batch_program& program = *std::get<0>(GetParam());
    const shortage_case& c = std::get<1>(GetParam());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!c.fits_a_sanitizer) GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    const std::string limit = std::string(c.limit) + " && ";
    const std::string command = program.command(c.replacing);
    const auto lines = [&program](const run_result& run) -> const std::string& {
        return program.vox ? run.err : run.out;
    };
    const auto quiet = [&program](const run_result& run) -> const std::string& {
        return program.vox ? run.out : run.err;
    };
    temp_dir one;
    lay_out_prompts(one, program.vox, c.replacing);
    const run_result alone = run_shell(one.path, limit + "SORVEL_THREADS=1 " + command);
    ASSERT_EQ(alone.exit_status, 0) << alone.err;
    ASSERT_EQ(count_of(lines(alone), program.all_done), program.done_count) << lines(alone);
    for (const char* threads : {"8", "64"}) {
        temp_dir several;
        lay_out_prompts(several, program.vox, c.replacing);
        const run_result run = run_shell(several.path, limit + "SORVEL_THREADS=" + threads + " " + command);
        EXPECT_EQ(run.exit_status, 0) << threads << " threads: " << run.err;
        EXPECT_EQ(quiet(run), "") << threads;
        EXPECT_EQ(lines(run), lines(alone)) << threads << " threads";
        EXPECT_EQ(directory_snapshot(several.path), directory_snapshot(one.path)) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ParallelShortOfResources,
                         ::testing::Combine(::testing::Values(&SORVEL_BATCH, &DECODE_BATCH),
                                            ::testing::Values(shortage_case{"memory", "ulimit -v 40000", false},
                                                              shortage_case{"descriptors", "ulimit -n 16", true},
                                                              shortage_case{"descriptors_replacing", "ulimit -n 16",
                                                                            true, true})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
                         });

namespace {

// A file system of 256 KiB mounted on `path` for the object's lifetime, so
// that a batch's outputs fill it. `problem` says why it could not be
// mounted (mounting needs root).
struct small_file_system {
    std::string path;
    std::string problem;
    explicit small_file_system(const std::string& at) : path(at) {
        if (geteuid() != 0) {
            problem = "not root: a small file system cannot be mounted here";
            return;
        }
        const run_result made = run_shell(
            "/", "mkdir -p " + shell_quote(path) + " && mount -t tmpfs -o size=256k tmpfs " + shell_quote(path));
        if (made.exit_status != 0) problem = "a tmpfs could not be mounted: " + made.err;
    }
    ~small_file_system() {
        if (problem.empty()) run_shell("/", "umount " + shell_quote(path) + " || umount -l " + shell_quote(path));
    }
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;
};

// One program's batch into a directory that fills up: its inputs and the
// command, run in a directory holding them, whose outputs go to "out".
struct full_disk_case {
    const char* name;
    bool vox_inputs;      // VOX files for Sorvel-decode, wave files for Sorvel
    const char* command;  // with "DECODER" for Sorvel-decode's path
};

void PrintTo(const full_disk_case& c, std::ostream* os) { *os << c.name; }

// Twenty files whose outputs, from 5 to 45 KiB in a shuffled order, fill
// 256 KiB after a few: a larger one fails where a smaller one after it
// still fits.
void lay_out_filling(const temp_dir& dir, bool vox_inputs) {
    for (int i = 0; i < 20; ++i) {
        const auto samples = speech_like(static_cast<std::size_t>(10000 + ((i * 7) % 9) * 10000), 80 + i);
        char name[32];
        std::snprintf(name, sizeof name, "f%02d.%s", i, vox_inputs ? "vox" : "wav");
        write_file(dir / name, vox_inputs ? reference_vox(samples) : pcm_wave(samples));
    }
}

struct filled_run {
    run_result result;
    std::map<std::string, std::string> outputs;
};

filled_run run_into_small_file_system(const full_disk_case& c, const std::string& threads) {
    temp_dir dir;
    lay_out_filling(dir, c.vox_inputs);
    const small_file_system out(dir / "out");
    filled_run run;
    if (!out.problem.empty()) {
        run.result.err = out.problem;
        return run;
    }
    std::string command = c.command;
    const std::size_t at = command.find("DECODER");
    if (at != std::string::npos) command.replace(at, 7, decoder);
    run.result = run_shell(dir.path, "SORVEL_THREADS=" + threads + " " + command);
    run.outputs = directory_snapshot(out.path);
    return run;
}

}  // namespace

class ParallelFullDisk : public ::testing::TestWithParam<full_disk_case> {};

// A file whose output finds no room while earlier files are still being
// written is written again in its turn, once they are in place: the same
// files succeed, with the same lines, on one thread and on several, run
// after run, and nothing hidden is left on the full file system.
TEST_P(ParallelFullDisk, TheSameFilesSucceedAsOnOneThread) {
    const full_disk_case& c = GetParam();
    {
        temp_dir probe;
        const small_file_system out(probe / "out");
        if (!out.problem.empty()) GTEST_SKIP() << out.problem;
    }
    const filled_run alone = run_into_small_file_system(c, "1");
    ASSERT_EQ(alone.result.exit_status, 1) << alone.result.out << alone.result.err;
    // The file system filled up: some files written, some refused.
    ASSERT_GT(alone.outputs.size(), 2u);
    ASSERT_LT(alone.outputs.size(), 18u);
    for (const std::string threads : {"2", "8", "8", "8", "64"}) {
        const filled_run run = run_into_small_file_system(c, threads);
        EXPECT_EQ(run.result.exit_status, 1) << threads << " threads";
        EXPECT_EQ(run.result.out, alone.result.out) << threads << " threads";
        EXPECT_EQ(run.result.err, alone.result.err) << threads << " threads";
        EXPECT_EQ(run.outputs, alone.outputs) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ParallelFullDisk,
    ::testing::Values(full_disk_case{"sorvel", false, "Sorvel -s -o out '*.wav'"},
                      full_disk_case{"sorvel_decode", true, "DECODER -t ulaw -o out '*.vox'"}),
    [](const auto& info) { return std::string(info.param.name); });
