// The 32-bit Windows program, run under Wine as a user would run it at a
// command prompt: the same outputs byte for byte as the Linux build, plus
// what only Windows does (CR LF line ends, case-insensitive matching, hidden
// and system files, names that differ only in case).
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm.h"
#include "adpcm_reference.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

// The Windows build and the Wine that runs it, as `scripts/windows.sh test`
// sets them up in the environment (build/wine.env); the Windows tests are
// skipped without them.
std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
const std::string windows_build = from_environment("SORVEL_WINDOWS_BUILD");
const std::string wine_loader = from_environment("SORVEL_WINE_LOADER");
const std::string wine_prefix = from_environment("SORVEL_WINEPREFIX");
const std::string windows_exe = windows_build.empty() ? "" : windows_build + "/Sorvel.exe";

// "\n" becomes "\r\n", as the program's text-mode output writes it.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const std::string banner =
    crlf("Sorvel 16-bit PCM WAV to Dialogic VOX ADPCM converter, Copyright (C) 2026 the Sorvel developers\n");

std::string converted(const std::string& in, const std::string& out, int blocks) {
    return crlf(in + " -> " + out + " : \n" + std::string(static_cast<std::size_t>(blocks), '.') + " OK.\n");
}

class WindowsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (windows_exe.empty() || wine_loader.empty() || wine_prefix.empty())
            GTEST_SKIP() << "no Windows program and Wine set up: run scripts/windows.sh test";
    }

    // Each run is bounded: a Wine that cannot start under an emulator can
    // stall for minutes instead of failing. --foreground keeps the program in
    // the caller's process group, so that on a terminal it still owns it.
    static std::string wine() {
        return "export WINEDEBUG=-all WINELOADER=" + shell_quote(wine_loader) + " WINEPREFIX=" +
               shell_quote(wine_prefix) + "; timeout --foreground 120 " + shell_quote(wine_loader) + " ";
    }

    // Runs the Windows program under Wine in `directory` with these
    // arguments, as typed at a Windows prompt.
    static run_result run_windows(const std::string& directory, const std::string& arguments) {
        return run_shell(directory, wine() + shell_quote(windows_exe) + " " + arguments);
    }

    // The Windows attrib command, to set the read-only, hidden or system bit.
    static void attrib(const std::string& directory, const std::string& arguments) {
        run_shell(directory, wine() + "cmd /c attrib " + arguments);
    }
};


TEST_F(WindowsProgram, NoArgumentPrintsUsageWithCrLf) {
    temp_dir dir;
    const run_result run = run_windows(dir.path, "");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, banner + crlf("\aUsage: Sorvel filename\nExample: Sorvel *.wav\n"));
}

// The same files give the same bytes as the Linux program.
TEST_F(WindowsProgram, OutputsMatchTheLinuxProgramByteForByte) {
    temp_dir windows;
    temp_dir linux;
    const std::vector<std::int16_t> speech = speech_like(5001, 8);
    const std::vector<std::pair<std::string, bytes>> files = {
        {"a18.wav", pcm_wave(speech, 18)},
        {"b16.wav", pcm_wave(speech, 16)},
        {"c-list.wav", riff_file({{"fmt ", format_body(1, 2, 8000, 16)},
                                  {"LIST", bytes(9, 'i')},
                                  {"data", sample_bytes(speech)},
                                  {"id3 ", bytes(30, 0)}})},
        {"d-stream.wav", riff_file({{"fmt ", format_body(1, 1, 8000, 16)}, {"data", sample_bytes(speech), 0xFFFFFFFFu}})},
    };
    for (const auto& [name, content] : files) {
        write_file(windows / name, content);
        write_file(linux / name, content);
    }
    const run_result on_windows = run_windows(windows.path, "*.wav");
    const run_result on_linux = run_shell(linux.path, "Sorvel '*.wav'");
    EXPECT_EQ(on_windows.exit_status, 0);
    EXPECT_EQ(on_windows.err, "");
    EXPECT_EQ(on_windows.out, crlf(on_linux.out));
    for (const auto& [name, content] : files) {
        const std::string vox = name.substr(0, name.size() - 4) + ".vox";
        EXPECT_EQ(read_file(windows / vox), read_file(linux / vox)) << vox;
        EXPECT_EQ(read_file(windows / name), content) << name;
    }
    EXPECT_EQ(read_file(windows / "a18.vox"), reference_vox(speech));
}

TEST_F(WindowsProgram, MatchingIgnoresCaseAndTheExtensionBecomesLowerCase) {
    temp_dir dir;
    write_file(dir / "TRACK01.WAV", pcm_wave(sine_1000hz(1000)));
    const run_result run = run_windows(dir.path, "*.wav");
    EXPECT_EQ(run.out, banner + converted("TRACK01.WAV", "TRACK01.vox", 1));
    EXPECT_EQ(read_file(dir / "TRACK01.vox").size(), 500u);
}

TEST_F(WindowsProgram, HiddenAndSystemFilesArePassedOverEvenWhenNamed) {
    temp_dir dir;
    write_file(dir / "hidden.wav", pcm_wave(sine_1000hz(1000)));
    write_file(dir / "system.wav", pcm_wave(sine_1000hz(1000)));
    write_file(dir / "plain.wav", pcm_wave(sine_1000hz(1000)));
    attrib(dir.path, "+h hidden.wav");
    attrib(dir.path, "+s system.wav");
    const run_result run = run_windows(dir.path, "*.wav hidden.wav system.wav");
    EXPECT_EQ(run.out, banner + converted("plain.wav", "plain.vox", 1));
    struct stat info;
    EXPECT_NE(stat((dir / "hidden.vox").c_str(), &info), 0);
    EXPECT_NE(stat((dir / "system.vox").c_str(), &info), 0);
}

TEST_F(WindowsProgram, InputNamedVoxInAnyCaseIsRefusedAsTheSameFile) {
    temp_dir dir;
    const bytes wave = pcm_wave(sine_1000hz(2000));
    write_file(dir / "x.VOX", wave);
    const run_result run = run_windows(dir.path, "x.VOX");
    EXPECT_EQ(run.out, banner + crlf("x.VOX -> x.vox : \nOpen 'x.vox' is failed!\a\n"));
    EXPECT_EQ(read_file(dir / "x.VOX"), wave);
}

TEST_F(WindowsProgram, RefusalsLeaveEverythingAsItWas) {
    temp_dir dir;
    const bytes wave = pcm_wave(sine_1000hz(2000));
    write_file(dir / "1-locked.wav", wave);
    write_file(dir / "1-locked.vox", bytes{'o', 'l', 'd'});
    attrib(dir.path, "+r 1-locked.vox");
    write_file(dir / "2-text.wav", bytes(64, 'x'));
    write_file(dir / "3-float.wav", riff_file({{"fmt ", format_body(3, 1, 8000, 16)}, {"data", bytes(8, 0)}}));
    mkdir((dir / "4-folder.wav").c_str(), 0755);
    write_file(dir / "5-good.wav", wave);
    const run_result run = run_windows(dir.path, "*.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + crlf("1-locked.wav -> 1-locked.vox : \nOpen '1-locked.vox' is failed!\a\n"
                                     "2-text.wav -> 2-text.vox : \nNo wave file.\n"
                                     "3-float.wav -> 3-float.vox : \nWave file is not PCM format.\n") +
                           converted("5-good.wav", "5-good.vox", 2));
    EXPECT_EQ(read_file(dir / "1-locked.vox"), (bytes{'o', 'l', 'd'}));
    EXPECT_EQ(read_file(dir / "1-locked.wav"), wave);
}

// The pattern's directory goes in front of both paths, with either slash.
TEST_F(WindowsProgram, PatternWithDirectoryKeepsOutputsBesideInputs) {
    temp_dir dir;
    mkdir((dir / "sub").c_str(), 0755);
    write_file(dir / "sub/a.wav", pcm_wave(sine_1000hz(1000)));
    write_file(dir / "sub/b.wav", pcm_wave(sine_1000hz(1000)));
    write_file(dir / "sub/c.wav", pcm_wave(sine_1000hz(1000)));
    // Wine shows the Linux root as drive Z:.
    std::string drive_pattern = "Z:" + dir.path + "/sub/c*.wav";
    for (char& c : drive_pattern)
        if (c == '/') c = '\\';
    const std::string drive_directory = drive_pattern.substr(0, drive_pattern.size() - 6);
    const run_result run =
        run_windows(dir.path, "'sub\\a*.wav' 'sub/b*.wav' " + shell_quote(drive_pattern));
    EXPECT_EQ(run.out, banner + converted("sub\\a.wav", "sub\\a.vox", 1) + converted("sub/b.wav", "sub/b.vox", 1) +
                           converted(drive_directory + "c.wav", drive_directory + "c.vox", 1));
    EXPECT_EQ(read_file(dir / "sub/a.vox").size(), 500u);
    EXPECT_EQ(read_file(dir / "sub/b.vox").size(), 500u);
    EXPECT_EQ(read_file(dir / "sub/c.vox").size(), 500u);
}

// A file-size limit makes the writes fail: reported after the marks, the
// partial output removed, the next file converted.
TEST_F(WindowsProgram, WriteFailureIsReportedAndLeavesNoPartialOutput) {
    temp_dir dir;
    write_file(dir / "a-long.wav", pcm_wave(speech_like(400000)));
    write_file(dir / "b-short.wav", pcm_wave(sine_1000hz(2000)));
    const run_result run = run_shell(dir.path, "trap '' XFSZ; ulimit -f 100 && " + wine() +
                                                   shell_quote(windows_exe) + " *.wav");
    EXPECT_EQ(run.exit_status, 0);
    const marks_then_rest printed = split_after_marks(run.out, banner + crlf("a-long.wav -> a-long.vox : \n"));
    EXPECT_GT(printed.marks, 0u);
    EXPECT_EQ(printed.rest, crlf("Write 'a-long.vox' is failed!\a\n") + converted("b-short.wav", "b-short.vox", 2));
    struct stat info;
    EXPECT_NE(stat((dir / "a-long.vox").c_str(), &info), 0);
    EXPECT_EQ(read_file(dir / "b-short.vox").size(), 1000u);
}

}  // namespace
