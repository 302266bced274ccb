// How both programs put their outputs in place, run as a user runs them:
// signals and kill -9 while a temporary takes its name, the leftovers of a
// killed run, the longest names, another user's files, a FAT file system
// without hard links or permission bits, and closed standard descriptors
// where no null device can stand in for them.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "io/files.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

const std::string decoder = shell_quote(SORVEL_DECODE_EXE);
using sorvel_output::banner;
using sorvel_output::converted;

std::vector<std::string> hidden_entries(const std::string& directory) {
    std::vector<std::string> hidden;
    for (const std::string& name : directory_entries(directory))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

// Why a program cannot be held up in a system call and watched there, or ""
// when it can.
std::string strace_problem() {
    if (!command_exists("strace")) return "strace is not installed";
    if (access("/proc/self/syscall", R_OK) != 0) return "/proc/PID/syscall is missing: no way to see a process in linkat";
    temp_dir dir;
    const run_result probe = run_shell(dir.path, "strace -o /dev/null true");
    return probe.exit_status == 0 ? "" : "strace cannot trace here: " + probe.err;
}

// A shell command that starts `program` under strace with every linkat call
// held for a second and a half before it returns, waits until the process
// is in call number `nth` (strace has begun its line, which starts with the
// process id, and the process is in linkat), then sends it `signal` and
// prints the exit status as the shell sees it. The trace goes to `trace`. The leak checker of a
// sanitizer build cannot run under ptrace.
std::string signal_during_linkat(const std::string& program, const std::string& trace, int nth,
                                 const std::string& signal) {
    const std::string quoted_trace = shell_quote(trace);
    return "ASAN_OPTIONS=detect_leaks=0 strace -f -o " + quoted_trace +
           " -e trace=linkat -e inject=linkat:delay_exit=1500000 " + program + " >/dev/null & traced=$!\n" +
           "pid=; i=0\n"
           "while [ $i -lt 500 ]; do\n"
           "  pid=$(awk '/linkat\\(/ { print $1; exit }' " + quoted_trace + " 2>/dev/null)\n"
           "  calls=$(grep -c 'linkat(' " + quoted_trace + " 2>/dev/null)\n"
           "  in_call=$(cut -d' ' -f1 /proc/$pid/syscall 2>/dev/null)\n"
           "  [ -n \"$pid\" ] && [ \"${calls:-0}\" -eq " + std::to_string(nth) + " ] && [ \"$in_call\" = " +
           std::to_string(SYS_linkat) + " ] && break\n"
           "  sleep 0.02; i=$((i+1))\n"
           "done\n"
           "sleep 0.2; kill -" + signal + " $pid; wait $traced; echo $?";
}

// A signal that arrives while the finished output takes its name (linked
// straight to the name when it is new, through a hidden name and a rename
// when it replaces one) is held until the names are in order: the run ends
// by the signal with the whole output in place and nothing hidden.
struct link_step_case {
    const char* name;
    bool existing_output;
    int linkat_calls;  // the call during which the signal comes
};

void PrintTo(const link_step_case& c, std::ostream* os) { *os << c.name; }

class SignalDuringTheLinkStep : public ::testing::TestWithParam<link_step_case> {};

TEST_P(SignalDuringTheLinkStep, EndsTheRunWithTheWholeOutputAndNothingHidden) {
    const std::string problem = strace_problem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    const link_step_case& c = GetParam();
    temp_dir dir;
    temp_dir traces;
    const std::vector<std::int16_t> speech = speech_like(5000, 3);
    write_file(dir / "a.wav", pcm_wave(speech));
    if (c.existing_output) write_file(dir / "a.vox", bytes(300, 0x11));
    const run_result run = run_shell(dir.path, signal_during_linkat("Sorvel a.wav", traces / "trace", c.linkat_calls, "TERM"));
    EXPECT_EQ(run.out, "143\n") << "ended by SIGTERM; trace:\n" << as_text(read_file(traces / "trace")) << run.err;
    EXPECT_EQ(read_file(dir / "a.vox"), reference_vox(speech));
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.vox", "a.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Outputs, SignalDuringTheLinkStep,
                         ::testing::Values(link_step_case{"new_output", false, 1},
                                           link_step_case{"existing_output_first_link", true, 1},
                                           link_step_case{"existing_output_hidden_link", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// kill -9 while the hidden name exists leaves it behind; the next run that
// writes the same output removes it, and only it: a temporary of a process
// that still runs and a look-alike for another output stay.
TEST(Leftovers, AKilledRunsHiddenFileIsRemovedByTheNextRunForThatOutput) {
    const std::string problem = strace_problem();
    if (!problem.empty()) GTEST_SKIP() << problem;
    temp_dir dir;
    temp_dir traces;
    const std::vector<std::int16_t> first = speech_like(3000, 4);
    const std::vector<std::int16_t> second = speech_like(4000, 5);
    write_file(dir / "a.wav", pcm_wave(first));
    write_file(dir / "a.vox", bytes(300, 0x11));
    const run_result killed = run_shell(dir.path, signal_during_linkat("Sorvel a.wav", traces / "trace", 2, "KILL"));
    EXPECT_EQ(killed.out, "137\n");
    const std::vector<std::string> left = hidden_entries(dir.path);
    ASSERT_EQ(left.size(), 1u) << "kill -9 during the hidden link leaves its name";
    const std::string leftover = left[0];
    ASSERT_EQ(leftover.rfind(".a.vox~", 0), 0u) << leftover;
    EXPECT_EQ(read_file(dir / "a.vox"), bytes(300, 0x11));

    // The same name with this test's own process id, which is running, and
    // one that looks the same but names another output.
    const std::size_t pid_start = leftover.rfind('.', leftover.rfind('-')) + 1;
    const std::string alive = leftover.substr(0, pid_start) + std::to_string(getpid()) +
                              leftover.substr(leftover.rfind('-'));
    const std::string other = ".b.vox~" + leftover.substr(std::string(".a.vox~").size());
    write_file(dir / alive, bytes{'l', 'i', 'v', 'e'});
    write_file(dir / other, bytes{'o', 't', 'h', 'e', 'r'});

    write_file(dir / "a.wav", pcm_wave(second));
    const run_result next = run_shell(dir.path, "Sorvel a.wav");
    EXPECT_EQ(next.out, banner + converted("a.wav", "a.vox", 4000));
    EXPECT_EQ(read_file(dir / "a.vox"), reference_vox(second));
    std::vector<std::string> expected = {"a.vox", "a.wav", alive, other};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directory_entries(dir.path), expected);
}

// An output written out with its writeback started (as a worker leaves it
// for the thread that commits), then perhaps written again before its
// commit: the run records it as it is when put in place, so a later output
// of the run to the same name is refused.
struct late_write_case {
    const char* name;
    void (*write)(output_stream& out);
};

void PrintTo(const late_write_case& c, std::ostream* os) { *os << c.name; }

// a.wav and an earlier a.vox in `dir`, and an output opened over a.vox
// while a.wav is read.
void open_over_earlier_output(const temp_dir& dir, input_stream& in, output_stream& out) {
    write_file(dir / "a.wav", pcm_wave(speech_like(100, 1)));
    write_file(dir / "a.vox", bytes(10, 0x11));
    ASSERT_TRUE(input_open(in, (dir / "a.wav").c_str()));
    ASSERT_EQ(output_open(out, (dir / "a.vox").c_str(), in), output_open_status::ok);
}

class RecordedOutputs : public ::testing::TestWithParam<late_write_case> {};

TEST_P(RecordedOutputs, AreRecordedAsPutInPlace) {
    temp_dir dir;
    write_file(dir / "b.wav", pcm_wave(speech_like(100, 2)));
    const std::string output = dir / "a.vox";
    {
        input_stream in;
        output_stream out;
        ASSERT_NO_FATAL_FAILURE(open_over_earlier_output(dir, in, out));
        const bytes first(1000, 0x22);
        ASSERT_TRUE(output_write(out, first.data(), first.size()));
        ASSERT_TRUE(output_flush(out, true));
        GetParam().write(out);
        ASSERT_TRUE(output_commit(out));
    }
    input_stream other;
    output_stream again;
    ASSERT_TRUE(input_open(other, (dir / "b.wav").c_str()));
    EXPECT_EQ(output_open(again, output.c_str(), other), output_open_status::written_by_this_run);
    output_discard(again);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.vox", "a.wav", "b.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RecordedOutputs,
    ::testing::Values(late_write_case{"nothing_after", [](output_stream&) {}},
                      late_write_case{"appended_after",
                                      [](output_stream& out) {
                                          const bytes more(100, 0x33);
                                          ASSERT_TRUE(output_write(out, more.data(), more.size()));
                                      }},
                      // The same length, later: past the coarse clock the
                      // file system stamps writes with.
                      late_write_case{"rewritten_after",
                                      [](output_stream& out) {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                          const bytes start(4, 0x44);
                                          ASSERT_TRUE(output_write_at(out, 0, start.data(), start.size()));
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// The look at an output's name just before its commit, after the name has
// changed (or not) since the output was opened: a file it may replace, as
// output_open would judge it now.
struct name_change_case {
    const char* name;
    void (*change)(const std::string& output);
    bool replaceable;
};

void PrintTo(const name_change_case& c, std::ostream* os) { *os << c.name; }

class StillReplaceable : public ::testing::TestWithParam<name_change_case> {};

TEST_P(StillReplaceable, JudgesTheNameAsItIsNow) {
    const name_change_case& c = GetParam();
    temp_dir dir;
    input_stream in;
    output_stream out;
    ASSERT_NO_FATAL_FAILURE(open_over_earlier_output(dir, in, out));
    c.change(dir / "a.vox");
    EXPECT_EQ(output_still_replaceable(out, in), c.replaceable);
    output_discard(out);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, StillReplaceable,
    ::testing::Values(
        name_change_case{"unchanged", [](const std::string&) {}, true},
        name_change_case{"made_read_only", [](const std::string& output) { chmod(output.c_str(), 0444); }, false},
        name_change_case{"removed", [](const std::string& output) { unlink(output.c_str()); }, true},
        name_change_case{"replaced_by_a_read_only_file",
                         [](const std::string& output) {
                             unlink(output.c_str());
                             write_file(output, bytes(10, 0x22));
                             chmod(output.c_str(), 0444);
                         },
                         false},
        name_change_case{"replaced_by_a_directory",
                         [](const std::string& output) {
                             unlink(output.c_str());
                             mkdir(output.c_str(), 0777);
                         },
                         false},
        name_change_case{"a_link_to_nothing",
                         [](const std::string& output) {
                             unlink(output.c_str());
                             symlink("nowhere", output.c_str());
                         },
                         false}),
    [](const auto& info) { return std::string(info.param.name); });

// Names as long as the file system allows: the hidden name of the temporary
// has a bounded length whatever the output's.
TEST(LongNames, OutputNamesOf255BytesWorkForBothPrograms) {
    temp_dir dir;
    if (pathconf(dir.path.c_str(), _PC_NAME_MAX) < 255) GTEST_SKIP() << "names here are shorter than 255 bytes";
    const std::string base(251, 'n');  // + ".wav" or ".vox": 255 bytes
    const std::vector<std::int16_t> first = speech_like(3000, 6);
    const std::vector<std::int16_t> second = speech_like(2000, 7);
    write_file(dir / (base + ".wav"), pcm_wave(first));
    EXPECT_EQ(run_shell(dir.path, "Sorvel " + base + ".wav").out,
              banner + converted(base + ".wav", base + ".vox", 3000));
    EXPECT_EQ(read_file(dir / (base + ".vox")), reference_vox(first)) << "a new output";
    write_file(dir / (base + ".wav"), pcm_wave(second));
    EXPECT_EQ(run_shell(dir.path, "Sorvel " + base + ".wav").out,
              banner + converted(base + ".wav", base + ".vox", 2000));
    EXPECT_EQ(read_file(dir / (base + ".vox")), reference_vox(second)) << "a replaced output";

    const std::string wave(255, 'w');
    const run_result decoded = run_shell(dir.path, decoder + " " + base + ".vox " + wave);
    EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
    EXPECT_EQ(read_file(dir / wave).size(), 44u + 4000u);
    write_file(dir / "x.vox", bytes(10, 0x80));
    const run_result replaced = run_shell(dir.path, decoder + " -f x.vox " + wave);
    EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
    EXPECT_EQ(read_file(dir / wave).size(), 44u + 40u);
    EXPECT_EQ(hidden_entries(dir.path), std::vector<std::string>{});

    // One byte more is refused for what it is.
    const run_result too_long = run_shell(dir.path, decoder + " x.vox " + wave + "w");
    EXPECT_EQ(too_long.exit_status, 1);
    EXPECT_EQ(too_long.err, "Sorvel-decode: '" + wave + "w': the name is too long for the file system\n");
}

// ---- another user ----

constexpr int OTHER_USER = 54321;

std::string as_other_user(const std::string& command) {
    const std::string id = std::to_string(OTHER_USER);
    return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups " + command;
}

// An existing output that has a write bit but belongs to someone else, in a
// directory the user owns, is refused by both programs; so is a new output
// in a directory the user may not write, whose message says so.
TEST(AnotherUser, OutputsThisUserMayNotWriteAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    if (!command_exists("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
    temp_dir top;
    ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
    const std::string dir = top / "home";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const run_result probe = run_shell(dir, as_other_user("Sorvel"));
    if (probe.out.rfind("Sorvel ", 0) != 0)
        GTEST_SKIP() << "the built programs cannot be run by another user here: " << probe.err;

    const bytes wave = pcm_wave(speech_like(2000, 8));
    const bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    write_file(dir + "/a.wav", wave);
    write_file(dir + "/in.vox", bytes(100, 0x80));
    write_file(dir + "/a.vox", theirs);    // root's, 0644
    write_file(dir + "/out.wav", theirs);  // root's, 0644
    ASSERT_EQ(mkdir((dir + "/locked").c_str(), 0555), 0);
    write_file(dir + "/locked/b.wav", wave);
    for (const char* name : {"", "/a.wav", "/in.vox", "/locked", "/locked/b.wav"})
        ASSERT_EQ(chown((dir + name).c_str(), OTHER_USER, OTHER_USER), 0) << name;

    const run_result sorvel = run_shell(dir, as_other_user("Sorvel a.wav locked/b.wav"));
    EXPECT_EQ(sorvel.out, banner + "a.wav -> a.vox : \nOpen 'a.vox' is failed!\a\n" +
                              "locked/b.wav -> locked/b.vox : \nOpen 'locked/b.vox' is failed!\a\n");
    const run_result replace = run_shell(dir, as_other_user(decoder + " -f in.vox out.wav"));
    EXPECT_EQ(replace.exit_status, 1);
    EXPECT_EQ(replace.err, "Sorvel-decode: 'out.wav': cannot be replaced: no permission to write it\n");
    const run_result create = run_shell(dir, as_other_user(decoder + " in.vox locked/new.wav"));
    EXPECT_EQ(create.exit_status, 1);
    EXPECT_EQ(create.err,
              "Sorvel-decode: 'locked/new.wav': cannot be created: no permission to create files in its directory\n");

    EXPECT_EQ(read_file(dir + "/a.vox"), theirs);
    EXPECT_EQ(read_file(dir + "/out.wav"), theirs);
    EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"a.vox", "a.wav", "in.vox", "locked", "out.wav"}));
    EXPECT_EQ(directory_entries(dir + "/locked"), (std::vector<std::string>{"b.wav"}));
}

// ---- FAT ----

// A FAT image mounted through FUSE for the time of a test. `problem` says why
// it could not be mounted.
struct fat_mount {
    temp_dir place;
    std::string path = place / "mnt";
    std::string problem;

    fat_mount() {
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            problem = "/dev/fuse is missing or unusable: FUSE file systems cannot be mounted here";
            return;
        }
        if (!command_exists("fusefat") || !command_exists("mkfs.vfat") || !command_exists("fusermount")) {
            problem = "fusefat, mkfs.vfat or fusermount is missing (scripts/deps.sh test installs them)";
            return;
        }
        std::filesystem::create_directory(path);
        const run_result made = run_shell(place.path, "mkfs.vfat -C image.fat 8192 && fusefat -o rw+ image.fat mnt");
        if (made.exit_status != 0) problem = "the FAT image could not be made or mounted: " + made.err;
    }
    ~fat_mount() {
        if (problem.empty()) run_shell(place.path, "fusermount -u mnt || fusermount -uz mnt");
    }
    fat_mount(const fat_mount&) = delete;
    fat_mount& operator=(const fat_mount&) = delete;
};

// FAT has no hard links and no permission bits: outputs are still created,
// replaced and refused as anywhere else, with nothing hidden left behind.
TEST(FatFileSystem, NewAndReplacedOutputsOfBothPrograms) {
    const fat_mount fat;
    if (!fat.problem.empty()) GTEST_SKIP() << fat.problem;
    const std::string& dir = fat.path;
    const std::vector<std::int16_t> first = speech_like(3000, 9);
    const std::vector<std::int16_t> second = speech_like(2000, 10);
    // Files are written once each: fusefat cannot grow a file that exists.
    write_file(dir + "/a.wav", pcm_wave(first));
    write_file(dir + "/a", pcm_wave(second));
    EXPECT_EQ(run_shell(dir, "Sorvel a.wav").out, banner + converted("a.wav", "a.vox", 3000));
    EXPECT_EQ(read_file(dir + "/a.vox"), reference_vox(first)) << "a new output";
    EXPECT_EQ(run_shell(dir, "Sorvel a").out, banner + converted("a", "a.vox", 2000));
    EXPECT_EQ(read_file(dir + "/a.vox"), reference_vox(second)) << "a replaced output";

    // What the decoder writes, made off the FAT image.
    temp_dir local;
    write_file(local / "a.vox", reference_vox(second));
    write_file(local / "b.vox", reference_vox(first));
    ASSERT_EQ(run_shell(local.path, decoder + " a.vox a.wav && " + decoder + " b.vox b.wav").exit_status, 0);
    write_file(dir + "/b.vox", reference_vox(first));

    const run_result created = run_shell(dir, decoder + " a.vox out.wav");
    EXPECT_EQ(created.exit_status, 0) << created.err;
    EXPECT_EQ(read_file(dir + "/out.wav"), read_file(local / "a.wav"));
    const run_result refused = run_shell(dir, decoder + " b.vox out.wav");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "Sorvel-decode: 'out.wav': already exists (give -f to replace it)\n");
    EXPECT_EQ(read_file(dir + "/out.wav"), read_file(local / "a.wav"));
    const run_result replaced = run_shell(dir, decoder + " -f b.vox out.wav");
    EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
    EXPECT_EQ(read_file(dir + "/out.wav"), read_file(local / "b.wav"));

    EXPECT_EQ(directory_entries(dir), (std::vector<std::string>{"a", "a.vox", "a.wav", "b.vox", "out.wav"}));
}

// ---- closed standard descriptors ----

// With /dev hidden under an empty file system (in a mount namespace of the
// test's own), a closed standard descriptor cannot be filled with the null
// device: neither program opens anything, and both end with status 1.
TEST(ClosedDescriptors, WithoutANullDeviceNothingIsWritten) {
    if (geteuid() != 0 || !command_exists("unshare")) GTEST_SKIP() << "needs root and unshare (util-linux)";
    temp_dir dir;
    const run_result probe = run_shell(dir.path, "unshare -m sh -c 'mount -t tmpfs sorvel-test /dev'");
    if (probe.exit_status != 0) GTEST_SKIP() << "cannot mount in a namespace of its own here: " << probe.err;
    const bytes wave = pcm_wave(speech_like(2000, 11));
    const bytes earlier = {'k', 'e', 'e', 'p'};
    write_file(dir / "a.wav", wave);
    write_file(dir / "in.vox", bytes(100, 0x80));
    write_file(dir / "out.wav", earlier);
    const std::string sorvel = shell_quote(sorvel_path());
    const auto in_namespace = [&](const std::string& commands) {
        return run_shell(dir.path, "unshare -m sh -c " + shell_quote("mount -t tmpfs sorvel-test /dev || exit 99\n" + commands));
    };
    const run_result closed = in_namespace(sorvel + " a.wav <&-; echo \"sorvel $?\"\n" + decoder +
                                           " -f in.vox out.wav <&-; echo \"decoder $?\"");
    EXPECT_EQ(closed.out, "sorvel 1\ndecoder 1\n");
    EXPECT_EQ(closed.err,
              "Sorvel-decode: a standard input, output or error is closed, and the null device cannot be opened in "
              "its place: nothing is decoded\n");
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.wav", "in.vox", "out.wav"}));
    EXPECT_EQ(read_file(dir / "out.wav"), earlier);

    // With every descriptor open, the same runs there write their outputs.
    const run_result open = in_namespace(sorvel + " a.wav && " + decoder + " -f in.vox out.wav");
    EXPECT_EQ(open.exit_status, 0) << open.err;
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.vox", "a.wav", "in.vox", "out.wav"}));
    EXPECT_EQ(read_file(dir / "out.wav").size(), 44u + 400u);
}

}  // namespace
