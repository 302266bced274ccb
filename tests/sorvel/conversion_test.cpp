#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "io/files.h"
#include "io/process.h"
#include "signals.h"
#include "sorvel/conversion.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

struct conversion {
    int result;
    std::string printed;
};

conversion convert(const std::string& in_path, const std::string& out_path) {
    int result = 0;
    file_conversion file;
    file.in_path = in_path;
    file.out_path = out_path;
    const std::string printed = capture_stdout([&] { result = convert_file(file); });
    return {result, printed};
}

std::string arrow(const std::string& in_path, const std::string& out_path) {
    return in_path + " -> " + out_path + " : \n";
}

// One mark per block of 1000 samples, the last block possibly shorter;
// written out rather than taken from BLOCK_SAMPLES, which this checks.
std::string marks(std::size_t samples) {
    return std::string((samples + 999) / 1000, '.') + " OK.\n";
}

riff_chunk fmt_chunk(std::size_t size = 18, std::uint16_t channels = 1) {
    return {"fmt ", format_body(1, channels, 8000, 16, size)};
}

// The file and its samples are made when the test runs, not when the cases
// are registered.
struct layout_case {
    const char* name;
    bytes (*make_file)();
    samples_t (*make_encoded)();  // the samples that must reach the coder, in order
};

void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

class ConvertLayouts : public ::testing::TestWithParam<layout_case> {};

TEST_P(ConvertLayouts, EncodesExactlyTheDataChunkSamples) {
    const layout_case& c = GetParam();
    const bytes file = c.make_file();
    const samples_t encoded = c.make_encoded();
    temp_dir dir;
    write_file(dir / "in.wav", file);
    const conversion done = convert(dir / "in.wav", dir / "in.vox");
    EXPECT_EQ(done.result, CONVERT_OK);
    EXPECT_EQ(done.printed, arrow(dir / "in.wav", dir / "in.vox") + marks(encoded.size()));
    EXPECT_EQ(read_file(dir / "in.vox"), reference_vox(encoded));
    EXPECT_EQ(read_file(dir / "in.wav"), file) << "the input must not change";
}

const samples_t short_signal = ramp(2500);

bytes with_data_size(std::uint32_t declared) {
    return riff_file({fmt_chunk(), {"data", sample_bytes(short_signal), declared}});
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ConvertLayouts,
    ::testing::Values(
        layout_case{"format_18_bytes", [] { return pcm_wave(short_signal, 18); }, [] { return short_signal; }},
        // The canonical 44-byte header: the first sample is a sample too.
        layout_case{"format_16_bytes", [] { return pcm_wave(short_signal, 16); }, [] { return short_signal; }},
        layout_case{"format_40_bytes", [] { return pcm_wave(short_signal, 40); }, [] { return short_signal; }},
        layout_case{"metadata_before_and_after_data",
                    [] {
                        return riff_file({fmt_chunk(),
                                          list_chunk(),
                                          {"data", sample_bytes(short_signal)},
                                          list_chunk(),
                                          {"id3 ", bytes(33, 0x7f)}});
                    },
                    [] { return short_signal; }},
        layout_case{"odd_chunk_before_data_is_padded",
                    [] {
                        return riff_file({fmt_chunk(), {"cue ", bytes(7, 0x55)}, {"data", sample_bytes(short_signal)}});
                    },
                    [] { return short_signal; }},
        layout_case{"odd_list_chunk_padded",
                    [] {
                        return riff_file({fmt_chunk(), list_chunk(), {"data", sample_bytes(short_signal)}});
                    },
                    [] { return short_signal; }},
        // A writer that left out the pad byte: "data" starts one byte early.
        layout_case{"odd_list_chunk_without_its_pad_byte",
                    [] {
                        return riff_file({fmt_chunk(), list_chunk(false), {"data", sample_bytes(short_signal)}});
                    },
                    [] { return short_signal; }},
        // A pad byte that happens to be printable is still a pad byte.
        layout_case{"odd_chunk_padded_with_a_printable_byte",
                    [] {
                        return riff_file({fmt_chunk(),
                                          {"cue ", concat(bytes(7, 0x55), bytes{'X'}), 7},
                                          {"data", sample_bytes(short_signal)}});
                    },
                    [] { return short_signal; }},
        layout_case{"stereo_is_one_interleaved_stream",
                    [] {
                        return riff_file({fmt_chunk(18, 2), {"data", sample_bytes(ramp(3000))}});
                    },
                    [] { return ramp(3000); }},
        layout_case{"streaming_size_runs_to_end_of_file", [] { return with_data_size(0xFFFFFFFFu); },
                    [] { return short_signal; }},
        layout_case{"size_past_end_of_cut_file", [] { return with_data_size(2500 * 2 + 1000); },
                    [] { return short_signal; }},
        layout_case{"declared_size_shorter_than_chunk", [] { return with_data_size(1000 * 2); },
                    [] { return ramp(1000); }},
        layout_case{"odd_data_size_drops_last_byte",
                    [] {
                        return riff_file(
                            {fmt_chunk(), {"data", concat(sample_bytes(short_signal), bytes{0x12})}, list_chunk()});
                    },
                    [] { return short_signal; }},
        layout_case{"odd_sample_count_2501", [] { return pcm_wave(ramp(2501)); }, [] { return ramp(2501); }},
        layout_case{"one_sample_past_a_block", [] { return pcm_wave(ramp(1001)); }, [] { return ramp(1001); }},
        // Samples are read many blocks at a time: two whole runs and a tail.
        layout_case{"long_with_odd_tail", [] { return pcm_wave(speech_like(129235, 2)); },
                    [] { return speech_like(129235, 2); }},
        // Exactly two whole runs, each read in one go: the read after them
        // finds nothing and ends the samples.
        layout_case{"two_whole_runs", [] { return pcm_wave(speech_like(128000, 4)); },
                    [] { return speech_like(128000, 4); }},
        // 24,046 bytes: twelve marks and 6,000 bytes.
        layout_case{"twelve_full_blocks", [] { return pcm_wave(speech_like(12000)); },
                    [] { return speech_like(12000); }},
        layout_case{"single_sample", [] { return pcm_wave({1234}); }, [] { return samples_t{1234}; }},
        layout_case{"empty_data_chunk", [] { return pcm_wave({}); }, [] { return samples_t{}; }},
        // The 28 bytes ffmpeg reserves for a 64-bit header, and a broadcast-wave
        // description, ahead of the format block.
        layout_case{"junk_chunk_first",
                    [] {
                        return riff_file({{"JUNK", bytes(28, 0)}, fmt_chunk(), {"data", sample_bytes(short_signal)}});
                    },
                    [] { return short_signal; }},
        layout_case{
            "bext_chunk_first",
            [] {
                return riff_file({{"bext", bytes(603, 'b')}, fmt_chunk(), {"data", sample_bytes(short_signal)}});
            },
            [] { return short_signal; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct refusal_case {
    const char* name;
    bytes file;
    int result;
    std::string message;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class ConvertRefusals : public ::testing::TestWithParam<refusal_case> {};

// A refused input never creates or touches the output.
TEST_P(ConvertRefusals, PrintsMessageAndLeavesOutputAlone) {
    const refusal_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "in.wav", c.file);
    const conversion fresh = convert(dir / "in.wav", dir / "in.vox");
    EXPECT_EQ(fresh.result, c.result);
    EXPECT_EQ(fresh.printed, arrow(dir / "in.wav", dir / "in.vox") + c.message);
    EXPECT_EQ(access((dir / "in.vox").c_str(), F_OK), -1) << "no output may be created";

    const bytes previous = {'o', 'l', 'd'};
    write_file(dir / "in.vox", previous);
    EXPECT_EQ(convert(dir / "in.wav", dir / "in.vox").result, c.result);
    EXPECT_EQ(read_file(dir / "in.vox"), previous);
    EXPECT_EQ(read_file(dir / "in.wav"), c.file);
}

bytes cut(bytes file, std::size_t length) {
    file.resize(length);
    return file;
}

bytes with_format_size(std::uint32_t declared, std::size_t stored) {
    bytes file = riff_file({{"fmt ", format_body(1, 1, 8000, 16, stored), declared}});
    return concat(file, concat(bytes{'d', 'a', 't', 'a', 4, 0, 0, 0}, bytes(4, 0x40)));
}

const std::string no_wave = "No wave file.\n";
const std::string not_pcm = "Wave file is not PCM format.\n";
const std::string no_data = "Wave file has no data chunk.\n";

INSTANTIATE_TEST_SUITE_P(
    Refusals, ConvertRefusals,
    ::testing::Values(
        refusal_case{"empty_file", {}, CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED, no_wave},
        refusal_case{"shorter_than_header", cut(pcm_wave(ramp(10)), 19), CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED, no_wave},
        refusal_case{"big_endian_rifx", riff_file({fmt_chunk(), {"data", bytes(8, 1)}}, "WAVE", "RIFX"), CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED, no_wave},
        refusal_case{"avi_form", riff_file({fmt_chunk(), {"data", bytes(8, 1)}}, "AVI "), CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED, no_wave},
        refusal_case{"text_file", bytes(100, 'x'), CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED, no_wave},
        refusal_case{"eight_bit", riff_file({{"fmt ", format_body(1, 1, 8000, 8)}, {"data", bytes(8, 1)}}), CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"twenty_four_bit",
                     riff_file({{"fmt ", format_body(1, 1, 8000, 24)}, {"data", bytes(9, 1)}}), CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"float_tag_3", riff_file({{"fmt ", format_body(3, 1, 8000, 16)}, {"data", bytes(8, 1)}}),
                     CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"extensible_tag",
                     riff_file({{"fmt ", format_body(0xFFFE, 1, 8000, 16, 40)}, {"data", bytes(8, 1)}}), CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"data_without_format", riff_file({list_chunk(), {"data", sample_bytes(ramp(100))}}),
                     CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"format_after_data",
                     riff_file({{"data", sample_bytes(ramp(100))}, fmt_chunk()}), CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"neither_format_nor_data", riff_file({list_chunk()}), CONVERT_NOT_PCM16, not_pcm},
        // A first chunk whose bytes 0-1 and 14-15 read 1 and 16 is not taken
        // for the format block ahead of the real, 8-bit one.
        refusal_case{"pcm16_lookalike_before_eight_bit_format",
                     riff_file({{"JUNK", format_body(1, 1, 8000, 16)},
                                {"fmt ", format_body(1, 1, 8000, 8)},
                                {"data", bytes(100, 0x80)}}),
                     CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"format_size_0", with_format_size(0, 18), CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"format_size_15", with_format_size(15, 18), CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"format_block_cut_at_15_bytes", cut(pcm_wave(ramp(10)), 20 + 15), CONVERT_NOT_PCM16, not_pcm},
        refusal_case{"format_size_huge_file_cut", cut(with_format_size(0xFFFFFFFFu, 18), 20 + 12), CONVERT_NOT_PCM16, not_pcm},
        // No data chunk is found: refused, where an empty one that is there
        // gives an empty output (Layouts/empty_data_chunk).
        refusal_case{"no_data_chunk", riff_file({fmt_chunk(), list_chunk()}), CONVERT_NO_DATA, no_data},
        refusal_case{"header_only", riff_file({fmt_chunk()}), CONVERT_NO_DATA, no_data},
        refusal_case{"list_size_hides_the_data",
                     riff_file({fmt_chunk(), {"LIST", bytes(20, 'x'), 0x7FFFFFFFu}, {"data", sample_bytes(ramp(200))}}),
                     CONVERT_NO_DATA, no_data},
        refusal_case{"format_size_hides_the_data",
                     riff_file({{"fmt ", format_body(1, 1, 8000, 16, 18), 0xFFFFFFF0u}, {"data", sample_bytes(ramp(200))}}),
                     CONVERT_NO_DATA, no_data}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertOpenFailures, MissingInputOrDirectoryIsNotOpened) {
    temp_dir dir;
    ASSERT_EQ(mkdir((dir / "folder.wav").c_str(), 0755), 0);
    for (const std::string name : {"missing.wav", "folder.wav"}) {
        const conversion done = convert(dir / name, dir / "out.vox");
        EXPECT_EQ(done.result, CONVERT_INPUT_NOT_OPENED) << name;
        EXPECT_EQ(done.printed, arrow(dir / name, dir / "out.vox") + "Open '" + (dir / name) + "' is failed!\a\n");
        EXPECT_EQ(access((dir / "out.vox").c_str(), F_OK), -1);
    }
}

// Every way the output may not be written: the existing entry stays exactly
// as it was and the input is closed unchanged.
TEST(ConvertOpenFailures, OutputRefusalsLeaveEverythingAsItWas) {
    temp_dir dir;
    const bytes wave = pcm_wave(ramp(3000));
    const bytes previous = {'k', 'e', 'e', 'p'};

    struct target {
        const char* name;
        std::string in_path;
        std::string out_path;
    };
    write_file(dir / "a.wav", wave);
    ASSERT_EQ(mkdir((dir / "a.vox").c_str(), 0755), 0);

    write_file(dir / "b.wav", wave);
    write_file(dir / "b.vox", previous);
    ASSERT_EQ(chmod((dir / "b.vox").c_str(), 0444), 0);

    write_file(dir / "c.vox", wave);  // a wave file named .vox: output is the input itself

    write_file(dir / "d.wav", wave);
    ASSERT_EQ(link((dir / "d.wav").c_str(), (dir / "d.vox").c_str()), 0);

    write_file(dir / "e.wav", wave);
    ASSERT_EQ(symlink("e.wav", (dir / "e.vox").c_str()), 0);

    write_file(dir / "f.wav", wave);
    ASSERT_EQ(mkfifo((dir / "f.vox").c_str(), 0644), 0);

    write_file(dir / "g.wav", wave);
    ASSERT_EQ(symlink("nowhere/at/all", (dir / "g.vox").c_str()), 0);

    for (const target& t : {target{"directory", dir / "a.wav", dir / "a.vox"},
                            target{"read_only", dir / "b.wav", dir / "b.vox"},
                            target{"same_name", dir / "c.vox", dir / "c.vox"},
                            target{"hard_link", dir / "d.wav", dir / "d.vox"},
                            target{"symbolic_link", dir / "e.wav", dir / "e.vox"},
                            target{"fifo", dir / "f.wav", dir / "f.vox"},
                            target{"dangling_link", dir / "g.wav", dir / "g.vox"}}) {
        const conversion done = convert(t.in_path, t.out_path);
        EXPECT_EQ(done.result, CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED) << t.name;
        EXPECT_EQ(done.printed, arrow(t.in_path, t.out_path) + "Open '" + t.out_path + "' is failed!\a\n")
            << t.name;
        EXPECT_EQ(read_file(t.in_path), wave) << t.name;
    }
    EXPECT_EQ(read_file(dir / "b.vox"), previous);
    struct stat info;
    ASSERT_EQ(stat((dir / "b.vox").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

TEST(ConvertOverwrite, ExistingWritableOutputIsReplaced) {
    temp_dir dir;
    const samples_t signal = ramp(1500);
    write_file(dir / "a.wav", pcm_wave(signal));
    write_file(dir / "a.vox", bytes(5000, 0xEE));
    EXPECT_EQ(convert(dir / "a.wav", dir / "a.vox").result, CONVERT_OK);
    EXPECT_EQ(read_file(dir / "a.vox"), reference_vox(signal));
}

// Where the file system cannot create unnamed temporaries, the output is
// written under a hidden name beside it. Each case runs in a child process
// of its own, since it changes process-wide settings.
int in_child_process(const std::function<void()>& work) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(98);
        work();
        _exit(0);
    }
    return wait_status(pid);
}

TEST(NamedTemporaries, ConversionLeavesOnlyTheOutput) {
    temp_dir dir;
    const samples_t signal = speech_like(3000, 5);
    write_file(dir / "in.wav", pcm_wave(signal));
    write_file(dir / "in.vox", bytes{'o', 'l', 'd'});
    const int status = in_child_process([&] {
        posix_use_named_temporaries(true);
        file_conversion file;
        file.in_path = dir / "in.wav";
        file.out_path = dir / "in.vox";
        _exit(convert_file(file) == CONVERT_OK ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(dir / "in.vox"), reference_vox(signal));
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in.vox", "in.wav"}));
}

TEST(NamedTemporaries, WriteFailureRemovesTheTemporary) {
    temp_dir dir;
    write_file(dir / "in.wav", pcm_wave(speech_like(400000, 5)));
    const bytes earlier(1000, 0x77);
    write_file(dir / "in.vox", earlier);
    const int status = in_child_process([&] {
        platform_setup_process();
        posix_use_named_temporaries(true);
        const rlimit limit{100 * 1024, 100 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        file_conversion file;
        file.in_path = dir / "in.wav";
        file.out_path = dir / "in.vox";
        _exit(convert_file(file) == CONVERT_IO_FAILED ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(dir / "in.vox"), earlier);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in.vox", "in.wav"}));
}

// Whether a named temporary opened now for `output` carries this process's
// id, as the signal handler and a later run's sweep of leftovers read it.
bool temporary_names_this_process(const std::string& input, const std::string& output) {
    input_stream in;
    output_stream out;
    if (!input_open(in, input.c_str()) || output_open(out, output.c_str(), in) != output_open_status::ok) return false;
    char own_id[32];
    std::snprintf(own_id, sizeof own_id, ".%ld-", static_cast<long>(getpid()));
    const bool named = out.temporary_path.find(own_id) != std::string::npos;
    output_discard(out);
    return named;
}

// A process made by fork names its temporaries with its own id, not with
// the one its parent had already used.
TEST(NamedTemporaries, AForkedProcessNamesThemWithItsOwnId) {
    temp_dir dir;
    write_file(dir / "in.wav", pcm_wave(speech_like(100, 5)));
    const std::string input = dir / "in.wav";
    const std::string output = dir / "in.vox";
    const int status = in_child_process([&] {
        posix_use_named_temporaries(true);
        if (!temporary_names_this_process(input, output)) _exit(1);
        const pid_t child = fork();
        if (child == 0) _exit(temporary_names_this_process(input, output) ? 0 : 2);
        const int child_status = wait_status(child);
        _exit(WIFEXITED(child_status) ? WEXITSTATUS(child_status) : 3);
    });
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the parent's name, 2: the child's name lacks its own id";
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in.wav"}));
}

bool has_hidden_temporary(const std::string& directory) {
    for (const std::string& name : directory_entries(directory))
        if (name.rfind(".in.vox~", 0) == 0) return true;
    return false;
}

// Every signal whose default action ends the process removes the hidden
// temporary first, and the process still ends by that signal.
class NamedTemporaryInterruptions : public ::testing::TestWithParam<int> {};

TEST_P(NamedTemporaryInterruptions, RemoveTheTemporaryAndEndWithTheSignal) {
    const int signal_number = GetParam();
    temp_dir dir;
    write_sparse_wave(dir / "in.wav", 1500000000);
    const bytes earlier(1000, 0x77);
    write_file(dir / "in.vox", earlier);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(98);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::signal(signal_number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        platform_setup_process();
        posix_use_named_temporaries(true);
        file_conversion file;
        file.in_path = dir / "in.wav";
        file.out_path = dir / "in.vox";
        convert_file(file);
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!has_hidden_temporary(dir.path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(has_hidden_temporary(dir.path)) << "no temporary appeared";
    kill(pid, signal_number);
    const int status = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(read_file(dir / "in.vox"), earlier);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in.vox", "in.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, NamedTemporaryInterruptions,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGRTMIN + 3),
                         [](const auto& info) {
                             const char* name = sigabbrev_np(info.param);
                             return name != nullptr ? std::string(name) : "signal_" + std::to_string(info.param);
                         });

// A file that takes the output's name while the output is being written is
// replaced at the commit, or kept if the caller asks for that (the decoder
// without -f), with both kinds of temporary.
TEST(OutputCommit, ReplacesOrKeepsAFileThatTookTheNameMeanwhile) {
    for (const bool named : {false, true}) {
        for (const bool replace : {true, false}) {
            temp_dir dir;
            write_file(dir / "in.wav", bytes{'i', 'n'});
            const int status = in_child_process([&] {
                posix_use_named_temporaries(named);
                input_stream in;
                output_stream out;
                if (!input_open(in, (dir / "in.wav").c_str()) ||
                    output_open(out, (dir / "out.vox").c_str(), in) != output_open_status::ok)
                    _exit(2);
                output_write(out, "new", 3);
                write_file(dir / "out.vox", bytes{'t', 'a', 'k', 'e', 'n'});
                if (!replace) output_keep_existing(out);
                _exit(output_commit(out) == replace ? 0 : 1);
            });
            const std::string where =
                std::string(named ? "named" : "unnamed") + (replace ? ", replacing" : ", keeping");
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
            EXPECT_EQ(read_file(dir / "out.vox"), replace ? (bytes{'n', 'e', 'w'}) : (bytes{'t', 'a', 'k', 'e', 'n'}))
                << where;
            EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in.wav", "out.vox"})) << where;
        }
    }
}

}  // namespace
