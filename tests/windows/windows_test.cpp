// The 32-bit Windows program, run under Wine as a user would run it at a
// command prompt: the same outputs byte for byte as the Linux build, plus
// what only Windows does (CR LF line ends, case-insensitive matching, hidden
// and system files, names that differ only in case).
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/adpcm.h"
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

const std::string banner = crlf(sorvel_output::banner);

std::string converted(const std::string& in, const std::string& out, std::size_t samples) {
    return crlf(sorvel_output::converted(in, out, samples));
}

// Every entry under a directory with what it holds (directory_snapshot):
// enough to show that nothing but the expected outputs appeared or changed.
using directory_contents = std::map<std::string, std::string>;

directory_contents with(directory_contents entries, const std::vector<std::pair<std::string, bytes>>& files) {
    for (const auto& [name, content] : files) entries[name] = as_text(content);
    return entries;
}

// A wave file and the VOX file that converting it must give, told apart by
// their seed.
struct sample_file {
    bytes wave;
    bytes vox;
};

sample_file sample_file_for(std::uint32_t seed, std::size_t samples = 3000) {
    const std::vector<std::int16_t> signal = speech_like(samples, seed);
    return {pcm_wave(signal), reference_vox(signal)};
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

    // The same file in a folder for each program, and each run on it.
    struct side_by_side {
        temp_dir windows_dir;
        temp_dir linux_dir;
        run_result windows;
        run_result native;
    };

    // Writes `file` as `name` into both folders, then runs the Windows
    // program there with `windows_arguments` and Sorvel with
    // `linux_arguments`.
    static void run_side_by_side(side_by_side& runs, const bytes& file, const std::string& name,
                                 const std::string& windows_arguments, const std::string& linux_arguments) {
        write_file(runs.windows_dir / name, file);
        write_file(runs.linux_dir / name, file);
        runs.windows = run_windows(runs.windows_dir.path, windows_arguments);
        runs.native = run_shell(runs.linux_dir.path, "Sorvel " + linux_arguments);
    }

    // The same, with Wine started under `locale` (which sets its ANSI code
    // page) and, if given, with locales taken from `locale_directory`.
    static run_result run_windows_in_locale(const std::string& directory, const std::string& locale,
                                            const std::string& arguments, const std::string& locale_directory = "") {
        std::string environment = "export LC_ALL=" + shell_quote(locale);
        if (!locale_directory.empty()) environment += " LOCPATH=" + shell_quote(locale_directory);
        return run_shell(directory, environment + "; " + wine() + shell_quote(windows_exe) + " " + arguments);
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
    EXPECT_EQ(run.out, banner + converted("TRACK01.WAV", "TRACK01.vox", 1000));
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
    EXPECT_EQ(run.out, banner + converted("plain.wav", "plain.vox", 1000));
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
    EXPECT_EQ(run.out, banner +
                           crlf("1-locked.wav -> 1-locked.vox : \nOpen '1-locked.vox' is failed!\a\n"
                                "2-text.wav -> 2-text.vox : \nNo wave file.\n"
                                "3-float.wav -> 3-float.vox : \nWave file is not PCM format.\n") +
                           converted("5-good.wav", "5-good.vox", 2000));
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
    EXPECT_EQ(run.out, banner + converted("sub\\a.wav", "sub\\a.vox", 1000) +
                           converted("sub/b.wav", "sub/b.vox", 1000) +
                           converted(drive_directory + "c.wav", drive_directory + "c.vox", 1000));
    EXPECT_EQ(read_file(dir / "sub/a.vox").size(), 500u);
    EXPECT_EQ(read_file(dir / "sub/b.vox").size(), 500u);
    EXPECT_EQ(read_file(dir / "sub/c.vox").size(), 500u);
}

// ---- names: each converts exactly the file named, beside itself ----

// Typed names in scripts the ANSI code page cannot hold reach the program
// whole, not as "??????.wav" (a pattern that matches other files) nor as the
// best-fit "Abc.wav". Redirected output shows them with "?" for what code
// page 1252 cannot hold.
TEST_F(WindowsProgram, TypedNamesInAnyScriptConvertExactlyThatFile) {
    temp_dir dir;
    const sample_file cyrillic = sample_file_for(1);
    const sample_file japanese = sample_file_for(2);
    const sample_file other = sample_file_for(3);
    write_file(dir / "Привет.wav", cyrillic.wave);
    write_file(dir / "表山.wav", japanese.wave);
    for (const char* name : {"abcdef.wav", "report.wav", "Abc.wav"}) write_file(dir / name, other.wave);
    write_file(dir / "report.vox", bytes{'m', 'i', 'n', 'e'});
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows_in_locale(dir.path, "C.UTF-8", "'Привет.wav' 'Ābc.wav' '表山.wav'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner + converted("??????.wav", "??????.vox", 3000) + converted("??.wav", "??.vox", 3000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"Привет.vox", cyrillic.vox}, {"表山.vox", japanese.vox}}));
}

// Full-width dots, backslash and slash are characters of the name, not the
// "..\" and "\" that their best-fit forms would make of it.
TEST_F(WindowsProgram, FullWidthDotsAndSlashesStayPartOfTheName) {
    temp_dir dir;
    mkdir((dir / "folder").c_str(), 0755);
    mkdir((dir / "folder/a").c_str(), 0755);
    const sample_file victim = sample_file_for(4);
    const sample_file slash = sample_file_for(5);
    const sample_file decoy = sample_file_for(6);
    write_file(dir / "folder/．．＼victim.wav", victim.wave);
    write_file(dir / "folder/a／b.wav", slash.wave);
    write_file(dir / "folder/a/b.wav", decoy.wave);
    write_file(dir / "victim.wav", decoy.wave);
    write_file(dir / "victim.vox", bytes{'k', 'e', 'e', 'p'});
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows_in_locale(dir / "folder", "C.UTF-8", "'*victim.wav' 'a*b.wav'");
    EXPECT_EQ(run.out,
              banner + converted("???victim.wav", "???victim.vox", 3000) + converted("a?b.wav", "a?b.vox", 3000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"folder/．．＼victim.vox", victim.vox}, {"folder/a／b.vox", slash.vox}}));
}

// The Win32 path rules would strip the trailing space and open the namesake
// without it, even a hidden one.
TEST_F(WindowsProgram, NameWithATrailingSpaceOpensThatFile) {
    temp_dir dir;
    const sample_file plain = sample_file_for(7);
    const sample_file spaced = sample_file_for(8);
    const sample_file hidden = sample_file_for(9);
    const sample_file visible = sample_file_for(10, 5000);
    write_file(dir / "take.wav", plain.wave);
    write_file(dir / "take.wav ", spaced.wave);
    write_file(dir / "secret.wav", hidden.wave);
    write_file(dir / "secret.wav ", visible.wave);
    attrib(dir.path, "+h secret.wav");
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows_in_locale(dir.path, "C.UTF-8", "'take.wav?' 'secret.wav?'");
    EXPECT_EQ(run.out,
              banner + converted("take.wav ", "take.vox", 3000) + converted("secret.wav ", "secret.vox", 5000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"take.vox", spaced.vox}, {"secret.vox", visible.vox}}));
}

// Names the search finds are files, though the Win32 path rules would take
// "nul.wav" and "con.vox" for the null device and the console.
TEST_F(WindowsProgram, DeviceNamesFoundOnDiskAreFiles) {
    temp_dir dir;
    const sample_file null_named = sample_file_for(18);
    const sample_file console_named = sample_file_for(19);
    write_file(dir / "nul.wav", null_named.wave);
    write_file(dir / "con.wav", console_named.wave);
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows(dir.path, "'n*.wav' 'c*.wav'");
    EXPECT_EQ(run.out, banner + converted("nul.wav", "nul.vox", 3000) + converted("con.wav", "con.vox", 3000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"nul.vox", null_named.vox}, {"con.vox", console_named.vox}}));
}

// In code page 932 (Shift-JIS) the second byte of 表 and of ソ is 0x5C, a
// backslash, and 山 holds 0x5C in UTF-16: names, the pattern's directory and
// the output names all come out whole, printed in that code page.
TEST_F(WindowsProgram, ShiftJisCodePageKeepsNamesWhoseBytesHoldABackslash) {
    if (!command_exists("localedef")) GTEST_SKIP() << "localedef is missing: Wine cannot be started in code page 932";
    // Wine takes its ANSI code page from the locale, which must exist for
    // file names to stay UTF-8 on the Linux side; one is built for the test.
    temp_dir locales;
    // A path with a slash: a bare name would install the locale system-wide.
    run_shell(locales.path, "localedef -i ja_JP -f UTF-8 ./ja_JP.UTF-8");
    if (read_file(locales / "ja_JP.UTF-8/LC_CTYPE").empty()) GTEST_SKIP() << "localedef could not build ja_JP.UTF-8";
    temp_dir dir;
    mkdir((dir / "表").c_str(), 0755);
    const sample_file top = sample_file_for(11);
    const sample_file inner = sample_file_for(12, 2000);
    write_file(dir / "表山.wav", top.wave);
    write_file(dir / "表/ソ山.wav", inner.wave);
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows_in_locale(dir.path, "ja_JP.UTF-8", "'表山.wav' '表\\ソ*.wav'", locales.path);
    const std::string hyou_yama = "\x95\x5C\x8E\x52";  // 表山 in code page 932
    const std::string so_yama = "\x83\x5C\x8E\x52";    // ソ山
    const std::string in_folder = "\x95\x5C\\" + so_yama;
    EXPECT_EQ(run.out, banner + converted(hyou_yama + ".wav", hyou_yama + ".vox", 3000) +
                           converted(in_folder + ".wav", in_folder + ".vox", 2000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"表山.vox", top.vox}, {"表/ソ山.vox", inner.vox}}));
}

// Long enough that the arrow line is longer than the program's usual
// formatting buffer, too.
TEST_F(WindowsProgram, PathsLongerThan260CharactersWork) {
    temp_dir dir;
    std::string folders;
    for (int level = 1; level <= 10; ++level)
        folders += "level-" + std::to_string(level) + "-" + std::string(50, 'x') + "/";
    std::filesystem::create_directories(dir / folders);
    const sample_file prompt = sample_file_for(13);
    write_file(dir / (folders + "a prompt.wav"), prompt.wave);
    ASSERT_GT(folders.size(), 520u);
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows(dir.path, shell_quote(folders + "*.wav"));
    EXPECT_EQ(run.out, banner + converted(folders + "a prompt.wav", folders + "a prompt.vox", 3000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{folders + "a prompt.vox", prompt.vox}}));
}

// Wine gives a program on a terminal a console, which shows what the program
// hands it in UTF-16 in the terminal's UTF-8, between its own control
// sequences.
TEST_F(WindowsProgram, ConsoleShowsNamesAsTyped) {
    if (!command_exists("script")) GTEST_SKIP() << "script (util-linux) is missing: no terminal to run on";
    temp_dir dir;
    const sample_file cyrillic = sample_file_for(14);
    write_file(dir / "Привет.wav", cyrillic.wave);
    const run_result run =
        run_shell(dir.path, "export LC_ALL=C.UTF-8; script -qec " +
                                shell_quote(wine() + shell_quote(windows_exe) + " 'Привет.wav'") + " /dev/null");
    std::string shown;
    for (std::size_t i = 0; i < run.out.size(); ++i) {
        if (run.out[i] != '\x1b') {
            shown += run.out[i];
        } else if (i + 1 < run.out.size() && run.out[i + 1] == '[') {
            i += 2;
            while (i < run.out.size() && (run.out[i] < 0x40 || run.out[i] > 0x7E)) ++i;
        }
    }
    EXPECT_NE(shown.find("Привет.wav -> Привет.vox :"), std::string::npos) << shown;
    EXPECT_NE(shown.find("... OK."), std::string::npos) << shown;
    EXPECT_EQ(read_file(dir / "Привет.vox"), cyrillic.vox);
}

// A name the search returns that holds a backslash or a colon (a Unix name,
// made here from the Linux side) would be split as a path: leading two
// folders up, or onto drive C:. Such names are passed over.
TEST_F(WindowsProgram, FoundNamesWithSeparatorsOrAColonArePassedOver) {
    temp_dir dir;
    std::filesystem::create_directories(dir / "a/b");
    const sample_file plain = sample_file_for(21);
    const sample_file other = sample_file_for(22);
    write_file(dir / "a/b/b\\..\\..\\evil.wav", other.wave);
    write_file(dir / "a/b/c:cfile.wav", other.wave);
    write_file(dir / "a/b/plain.wav", plain.wave);
    write_file(dir / "evil.wav", other.wave);
    write_file(dir / "evil.vox", bytes{'k', 'e', 'e', 'p'});
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows(dir / "a/b", "*.wav");
    EXPECT_EQ(run.out, banner + converted("plain.wav", "plain.vox", 3000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"a/b/plain.vox", plain.vox}}));
    for (const char* on_drive_c : {"/drive_c/cfile.vox", "/drive_c/windows/cfile.vox", "/drive_c/windows/system32/cfile.vox"})
        EXPECT_FALSE(std::filesystem::exists(wine_prefix + on_drive_c)) << on_drive_c;
}

// The search answers "nul.wav", "con.wav" and "nul.wav.wav" with the device's
// name, which is here also the name of a file: a found name that the typed
// one does not name is not converted.
TEST_F(WindowsProgram, TypedDeviceNamesDoNotConvertAFileOfTheDevicesName) {
    temp_dir dir;
    const sample_file named_nul = sample_file_for(23);
    write_file(dir / "nul", named_nul.wave);
    write_file(dir / "con", named_nul.wave);
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows(dir.path, "nul.wav con.wav nul.wav.wav");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, banner);
    EXPECT_EQ(directory_snapshot(dir.path), before);
}

// A typed name that ends in a space or a dot names that file, not the one the
// path rules would make of it by stripping the end: nothing when it does not
// exist, that file when it does.
TEST_F(WindowsProgram, TypedNamesEndingInASpaceOrADotNameThatFile) {
    temp_dir dir;
    const sample_file plain = sample_file_for(24);
    const sample_file spaced = sample_file_for(25, 2000);
    write_file(dir / "take.wav", plain.wave);
    write_file(dir / "dot.wav", plain.wave);
    const directory_contents before = directory_snapshot(dir.path);
    const run_result alone = run_windows_in_locale(dir.path, "C.UTF-8", "'take.wav ' 'dot.wav.'");
    EXPECT_EQ(alone.out, banner);
    EXPECT_EQ(directory_snapshot(dir.path), before);

    write_file(dir / "take.wav ", spaced.wave);
    const run_result both = run_windows_in_locale(dir.path, "C.UTF-8", "'take.wav '");
    EXPECT_EQ(both.out, banner + converted("take.wav ", "take.vox", 2000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"take.wav ", spaced.wave}, {"take.vox", spaced.vox}}));
}

// ---- outputs: whole or not at all, one per run ----

// The same output from a second match of this run, by another name or the
// same one, is refused; the first one's output stays.
TEST_F(WindowsProgram, SecondMatchForAnOutputOfThisRunIsRefused) {
    temp_dir dir;
    const sample_file first = sample_file_for(15);
    const sample_file second = sample_file_for(16);
    write_file(dir / "take.wav", first.wave);
    write_file(dir / "take.wav ", second.wave);
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows_in_locale(dir.path, "C.UTF-8", "take.wav 'take.wav?' take.wav");
    EXPECT_EQ(run.out, banner + converted("take.wav", "take.vox", 3000) +
                           crlf("take.wav  -> take.vox : \n'take.vox' is already the output of 'take.wav': give one "
                                "of them its own -o DIR.\a\n"
                                "take.wav -> take.vox : \nOpen 'take.vox' is failed!\a\n"));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"take.vox", first.vox}}));
}

// 'lib\**\*.wav' into -o out: each output under its input's folders below
// lib, made as needed, in the order of the paths, case aside; a hidden
// folder and one whose name begins with a dot are passed over.
TEST_F(WindowsProgram, RecursivePatternKeepsTheFoldersBelowItsFixedOnes) {
    temp_dir dir;
    run_shell(dir.path, "mkdir -p lib/En/deep lib/.dot lib/secret out");
    write_file(dir / "lib/b.wav", pcm_wave(sine_1000hz(1000)));
    write_file(dir / "lib/En/a.wav", pcm_wave(sine_1000hz(2000)));
    write_file(dir / "lib/En/deep/a.wav", pcm_wave(sine_1000hz(3000)));
    write_file(dir / "lib/.dot/a.wav", pcm_wave(sine_1000hz(1000)));
    write_file(dir / "lib/secret/a.wav", pcm_wave(sine_1000hz(1000)));
    attrib(dir / "lib", "+h secret");
    const run_result run = run_windows(dir.path, "-o out 'lib\\**\\*.wav'");
    EXPECT_EQ(run.out, banner + converted("lib\\b.wav", "out\\b.vox", 1000) +
                           converted("lib\\En\\a.wav", "out\\En\\a.vox", 2000) +
                           converted("lib\\En\\deep\\a.wav", "out\\En\\deep\\a.vox", 3000));
    EXPECT_EQ(read_file(dir / "out/b.vox").size(), 500u);
    EXPECT_EQ(read_file(dir / "out/En/a.vox").size(), 1000u);
    EXPECT_EQ(read_file(dir / "out/En/deep/a.vox").size(), 1500u);
    EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"En", "b.vox"}));
}

// Two inputs with one output: the second's refusal names the other input
// and says what keeps them apart.
TEST_F(WindowsProgram, TwoInputsWithOneOutputAreNamedWithAdvice) {
    temp_dir dir;
    run_shell(dir.path, "mkdir x y out");
    const sample_file first = sample_file_for(21);
    write_file(dir / "x/a.wav", first.wave);
    write_file(dir / "y/a.wav", sample_file_for(22).wave);
    const run_result run = run_windows(dir.path, "-o out 'x\\a.wav' 'y\\a.wav'");
    EXPECT_EQ(run.out, banner + converted("x\\a.wav", "out\\a.vox", 3000) +
                           crlf("y\\a.wav -> out\\a.vox : \n'out\\a.vox' is already the output of 'x\\a.wav': a "
                                "'**' pattern keeps their folders apart, or give each folder its own -o DIR.\a\n"));
    EXPECT_EQ(read_file(dir / "out/a.vox"), first.vox);
}

TEST_F(WindowsProgram, EarlierOutputIsReplacedWholeWithNoTemporaryLeft) {
    temp_dir dir;
    const sample_file prompt = sample_file_for(17);
    const sample_file other = sample_file_for(20);
    write_file(dir / "a.wav", prompt.wave);
    write_file(dir / "a.vox", bytes(100000, 'o'));
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_windows(dir.path, "a.wav");
    EXPECT_EQ(run.out, banner + converted("a.wav", "a.vox", 3000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"a.vox", prompt.vox}}));
    // The temporary was hidden; the output it became is not, and the next run
    // replaces it like any earlier output.
    write_file(dir / "a.wav", other.wave);
    const run_result again = run_windows(dir.path, "a.wav");
    EXPECT_EQ(again.out, banner + converted("a.wav", "a.vox", 3000));
    EXPECT_EQ(directory_snapshot(dir.path), with(before, {{"a.wav", other.wave}, {"a.vox", other.vox}}));
}

// A file-size limit makes the writes fail: the failure is reported after the
// marks, no partial output is left and an earlier output stays as it was; a
// file after it is converted as usual.
struct write_failure_case {
    const char* name;
    bool earlier_output;  // long.vox exists before the run
    bool file_after;      // short.wav follows long.wav
};

void PrintTo(const write_failure_case& c, std::ostream* os) { *os << c.name; }

class WindowsWriteFailure : public WindowsProgram, public ::testing::WithParamInterface<write_failure_case> {};

TEST_P(WindowsWriteFailure, IsReportedAfterTheMarksAndLeavesNoPartialOutput) {
    const write_failure_case& c = GetParam();
    temp_dir dir;
    const std::vector<std::int16_t> short_signal = sine_1000hz(2000);
    write_file(dir / "long.wav", pcm_wave(speech_like(400000)));
    if (c.earlier_output) write_file(dir / "long.vox", bytes{'o', 'l', 'd'});
    if (c.file_after) write_file(dir / "short.wav", pcm_wave(short_signal));
    const directory_contents before = directory_snapshot(dir.path);
    const run_result run = run_shell(dir.path, "trap '' XFSZ; ulimit -f 100 && " + wine() +
                                                   shell_quote(windows_exe) + " *.wav");
    EXPECT_EQ(run.exit_status, 0);
    const marks_then_rest printed = split_after_marks(run.out, banner + crlf("long.wav -> long.vox : \n"));
    EXPECT_GT(printed.marks, 0u);
    EXPECT_EQ(printed.rest, crlf("Write 'long.vox' is failed!\a\n") +
                                (c.file_after ? converted("short.wav", "short.vox", 2000) : ""));
    EXPECT_EQ(directory_snapshot(dir.path),
              c.file_after ? with(before, {{"short.vox", reference_vox(short_signal)}}) : before);
}

// No prefix: each test's name starts with its suite's, Windows..., by which
// the scripts run the Windows tests apart from the others.
INSTANTIATE_TEST_SUITE_P(
    , WindowsWriteFailure,
    ::testing::Values(write_failure_case{"no_earlier_output_and_a_file_after", false, true},
                      write_failure_case{"earlier_output", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Wine turns SIGINT into the console's Ctrl+C event. The run is interrupted
// once a new entry (its temporary) appears, that is, in the middle of the
// file.
TEST_F(WindowsProgram, CtrlCKeepsTheEarlierOutputAndLeavesNoTemporary) {
    temp_dir dir;
    temp_dir records;
    write_file(dir / "long.wav", pcm_wave(random_samples(12000000)));
    write_file(dir / "long.vox", bytes{'o', 'l', 'd'});
    const directory_contents before = directory_snapshot(dir.path);
    const std::string during = records / "during";
    run_shell(dir.path, wine() + shell_quote(windows_exe) + " long.wav >/dev/null & pid=$!; i=0; "
                        "while [ $i -lt 400 ] && [ \"$(ls -A | wc -l)\" -le 2 ]; do sleep 0.05; i=$((i+1)); done; "
                        "ls -a > " + shell_quote(during) + "; kill -INT $pid; wait $pid");
    ASSERT_GT(as_text(read_file(during)).size(), std::string(".\n..\nlong.vox\nlong.wav\n").size())
        << "the run was not caught with its temporary: " << as_text(read_file(during));
    EXPECT_EQ(directory_snapshot(dir.path), before);
}

// Several threads print the same text in the same order and write the same
// files as one: every outcome, a second match for an output of this run, and
// a long file coded in segments.
TEST_F(WindowsProgram, SeveralThreadsGiveTheSameTextAndFilesAsOne) {
    const auto lay_out = [](const temp_dir& dir) {
        for (int i = 1; i <= 8; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%02d-prompt.wav", i);
            write_file(dir / name, sample_file_for(30 + static_cast<std::uint32_t>(i)).wave);
        }
        write_file(dir / "09-text.wav", bytes(64, 'x'));
        write_file(dir / "10-float.wav", riff_file({{"fmt ", format_body(3, 1, 8000, 16)}, {"data", bytes(8, 0)}}));
        write_file(dir / "11-long.wav", pcm_wave(speech_like(400001, 11)));
        write_file(dir / "12-a.wav", sample_file_for(12).wave);
    };
    temp_dir one;
    lay_out(one);
    const run_result alone = run_shell(one.path, "export SORVEL_THREADS=1; " + wine() + shell_quote(windows_exe) + " '*.wav' 12-a.WAV");
    EXPECT_EQ(count_of(alone.out, crlf(" OK.\n")), 10u) << alone.out;
    EXPECT_EQ(read_file(one / "11-long.vox"), reference_vox(speech_like(400001, 11)));
    temp_dir several;
    lay_out(several);
    const run_result run = run_shell(several.path, "export SORVEL_THREADS=3; " + wine() + shell_quote(windows_exe) + " '*.wav' 12-a.WAV");
    EXPECT_EQ(run.out, alone.out);
    EXPECT_EQ(directory_snapshot(several.path), directory_snapshot(one.path));
}

// Ctrl+C while three outputs are being written at once (four threads: three
// workers on the long files) removes every temporary and leaves the earlier
// outputs as they were.
TEST_F(WindowsProgram, CtrlCInAParallelBatchLeavesNoTemporary) {
    temp_dir dir;
    temp_dir records;
    for (const char* name : {"a", "b", "c"}) {
        write_file(dir / (std::string(name) + ".wav"), pcm_wave(random_samples(6000000, static_cast<std::uint32_t>(name[0]))));
        write_file(dir / (std::string(name) + ".vox"), bytes{'o', 'l', 'd', static_cast<std::uint8_t>(name[0])});
    }
    const directory_contents before = directory_snapshot(dir.path);
    const std::string during = records / "during";
    run_shell(dir.path, "export SORVEL_THREADS=4; " + wine() + shell_quote(windows_exe) + " '*.wav' >/dev/null & pid=$!; i=0; "
                        "while [ $i -lt 400 ] && [ \"$(ls -A | wc -l)\" -le 8 ]; do sleep 0.05; i=$((i+1)); done; "
                        "ls -a > " + shell_quote(during) + "; kill -INT $pid; wait $pid");
    ASSERT_GE(count_of(as_text(read_file(during)), ".tmp"), 3u)
        << "the run was not caught with its temporaries: " << as_text(read_file(during));
    EXPECT_EQ(directory_snapshot(dir.path), before);
}

// A process ended by force (here kill -9 on Wine's process) leaves its hidden
// temporary; the next run that writes the same output removes it.
TEST_F(WindowsProgram, TheNextRunRemovesTheTemporaryOfAProcessEndedByForce) {
    temp_dir dir;
    temp_dir records;
    const sample_file prompt = sample_file_for(26);
    write_file(dir / "long.wav", pcm_wave(random_samples(12000000)));
    write_file(dir / "long.vox", bytes{'o', 'l', 'd'});
    const std::string during = records / "during";
    run_shell(dir.path, wine() + shell_quote(windows_exe) + " long.wav >/dev/null & pid=$!; i=0; "
                        "while [ $i -lt 400 ] && [ \"$(ls -A | wc -l)\" -le 2 ]; do sleep 0.05; i=$((i+1)); done; "
                        "kill -KILL $pid; wait $pid; ls -A > " + shell_quote(during));
    const std::string left = as_text(read_file(during));
    ASSERT_NE(left.find(".long.vox~"), std::string::npos) << "no temporary was left: " << left;
    EXPECT_EQ(read_file(dir / "long.vox"), (bytes{'o', 'l', 'd'}));

    write_file(dir / "long.wav", prompt.wave);
    const run_result next = run_windows(dir.path, "long.wav");
    EXPECT_EQ(next.out, banner + converted("long.wav", "long.vox", 3000));
    EXPECT_EQ(directory_snapshot(dir.path), with({}, {{"long.wav", prompt.wave}, {"long.vox", prompt.vox}}));
}

// ---- Sorvel-decode.exe ----

const std::string windows_decode_exe = windows_build.empty() ? "" : windows_build + "/Sorvel-decode.exe";

class WindowsDecoder : public WindowsProgram {
protected:
    static run_result run_decoder(const std::string& directory, const std::string& arguments) {
        return run_shell(directory, wine() + shell_quote(windows_decode_exe) + " " + arguments);
    }
};

// The same wave file as the Linux program, to a file and through standard
// output, which must carry the samples unchanged (no LF turned into CR LF).
TEST_F(WindowsDecoder, RoundTripMatchesTheLinuxProgramByteForByte) {
    temp_dir dir;
    write_file(dir / "speech.vox", reference_vox(speech_like(20000, 6)));
    const run_result on_linux = run_shell(dir.path, shell_quote(SORVEL_DECODE_EXE) + " speech.vox linux.wav");
    ASSERT_EQ(on_linux.exit_status, 0);
    const run_result to_file = run_decoder(dir.path, "-r 8000 speech.vox windows.wav");
    EXPECT_EQ(to_file.exit_status, 0);
    EXPECT_EQ(to_file.err, "");
    const run_result to_pipe = run_decoder(dir.path, "speech.vox - > piped.wav");
    EXPECT_EQ(to_pipe.exit_status, 0);
    EXPECT_EQ(to_pipe.err, "");
    const bytes expected = read_file(dir / "linux.wav");
    ASSERT_EQ(expected.size(), 44u + 40000u);
    EXPECT_EQ(read_file(dir / "windows.wav"), expected);
    EXPECT_EQ(read_file(dir / "piped.wav"), expected);
}

// Its names are read and looked at as the converter's are: in UTF-16, so a
// name the code page cannot hold is that file, and an existing one is seen.
TEST_F(WindowsDecoder, NamesInAnyScriptAreTheFilesNamed) {
    temp_dir dir;
    const bytes vox = reference_vox(speech_like(2000, 6));
    write_file(dir / "Привет.vox", vox);
    write_file(dir / "表山.wav", bytes{'o', 'l', 'd'});
    const run_result run = run_decoder(dir.path, "'Привет.vox' 'Привет.wav'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir / "Привет.wav").size(), 44u + 4000u);
    const run_result refused = run_decoder(dir.path, "'Привет.vox' '表山.wav'");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(read_file(dir / "表山.wav"), (bytes{'o', 'l', 'd'}));
}

// Standard output opened on the input itself, by a Unix shell: Wine cannot
// say which volume that handle is on, so whether it is the input cannot be
// established, and the decoder refuses rather than overwrite it.
TEST_F(WindowsDecoder, StandardOutputOnTheInputIsRefused) {
    temp_dir dir;
    const bytes vox = reference_vox(speech_like(2000, 6));
    write_file(dir / "in.vox", vox);
    for (const char* redirection : {"1<> in.vox", ">> in.vox"}) {
        const run_result run = run_decoder(dir.path, std::string("in.vox - ") + redirection);
        EXPECT_EQ(run.exit_status, 1) << redirection;
        EXPECT_EQ(run.err.rfind("Sorvel-decode: 'in.vox': ", 0), 0u) << run.err;
        EXPECT_EQ(read_file(dir / "in.vox"), vox) << redirection;
    }
}

// Windows takes these names for devices in any folder: such an OUTPUT would
// be a file hard to delete, or the device itself. Standard output is "-".
TEST_F(WindowsDecoder, DeviceNamesAsOutputAreRefused) {
    temp_dir dir;
    write_file(dir / "in.vox", reference_vox(speech_like(2000, 6)));
    const directory_contents before = directory_snapshot(dir.path);
    for (const char* device : {"NUL", "con", "COM1", "CONIN$", "nul.wav", "Lpt2 .wav"}) {
        const run_result run = run_decoder(dir.path, std::string("in.vox ") + shell_quote(device));
        EXPECT_EQ(run.exit_status, 1) << device;
        EXPECT_EQ(run.err, crlf(std::string("Sorvel-decode: '") + device +
                                "': is a device name on Windows, not a file: give another name, or - for "
                                "standard output\n"));
    }
    EXPECT_EQ(directory_snapshot(dir.path), before);
}

TEST_F(WindowsDecoder, ExistingOutputIsRefusedWithoutF) {
    temp_dir dir;
    const bytes vox = reference_vox(speech_like(2000, 6));
    write_file(dir / "in.vox", vox);
    write_file(dir / "out.wav", bytes{'o', 'l', 'd'});
    const run_result run = run_decoder(dir.path, "in.vox out.wav");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, crlf("Sorvel-decode: 'out.wav': already exists (give -f to replace it)\n"));
    EXPECT_EQ(read_file(dir / "out.wav"), (bytes{'o', 'l', 'd'}));
    EXPECT_EQ(read_file(dir / "in.vox"), vox);
}

// A batch by a pattern, matched as Windows matches names (in any case),
// decoded into mu-law wave files: a line per file, the summary, and the
// Linux program's files byte for byte; a name that matches nothing fails the
// run.
TEST_F(WindowsDecoder, BatchByAPatternGivesTheLinuxProgramsFiles) {
    temp_dir dir;
    run_shell(dir.path, "mkdir in out linux");
    write_file(dir / "in/A.VOX", reference_vox(speech_like(3000, 7)));
    write_file(dir / "in/b.vox", reference_vox(speech_like(2000, 8)));
    write_file(dir / "in/c.txt", bytes{'n', 'o'});
    const run_result native = run_shell(dir.path, shell_quote(SORVEL_DECODE_EXE) + " -t ulaw.wav -o linux in/A.VOX in/b.vox");
    ASSERT_EQ(native.exit_status, 0) << native.err;
    const run_result run = run_decoder(dir.path, "-t ulaw.wav -o out 'in\\*.vox'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    // The search yields names in the directory's order.
    const std::string a_line = crlf("Sorvel-decode: 'in\\A.VOX' -> 'out\\A.ulaw.wav'\n");
    const std::string b_line = crlf("Sorvel-decode: 'in\\b.vox' -> 'out\\b.ulaw.wav'\n");
    const std::string summary = crlf("2 decoded, 0 failed\n");
    EXPECT_TRUE(run.err == a_line + b_line + summary || run.err == b_line + a_line + summary) << run.err;
    EXPECT_EQ(read_file(dir / "out/A.ulaw.wav"), read_file(dir / "linux/A.ulaw.wav"));
    EXPECT_EQ(read_file(dir / "out/b.ulaw.wav"), read_file(dir / "linux/b.ulaw.wav"));
    EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"A.ulaw.wav", "b.ulaw.wav"}));
    const run_result none = run_decoder(dir.path, "-o out 'in\\*.wav'");
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.err, crlf("Sorvel-decode: 'in\\*.wav': no file matches\n0 decoded, 1 failed\n"));
}

// 'lib\**\*.vox' into -o out gives the Linux program's files under the
// same folders; a master that the pattern also matches is never replaced,
// whichever order the folder lists them in.
TEST_F(WindowsDecoder, RecursivePatternGivesTheLinuxProgramsFilesAndKeepsInputs) {
    temp_dir dir;
    run_shell(dir.path, "mkdir -p lib/en/deep out linux");
    write_file(dir / "lib/en/a.vox", reference_vox(speech_like(3000, 7)));
    write_file(dir / "lib/en/deep/b.vox", reference_vox(speech_like(2000, 8)));
    const run_result native = run_shell(dir.path, shell_quote(SORVEL_DECODE_EXE) + " -t ulaw.wav -o linux 'lib/**/*.vox'");
    ASSERT_EQ(native.exit_status, 0) << native.err;
    const run_result run = run_decoder(dir.path, "-t ulaw.wav -o out 'lib\\**\\*.vox'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, crlf("Sorvel-decode: 'lib\\en\\a.vox' -> 'out\\en\\a.ulaw.wav'\n"
                            "Sorvel-decode: 'lib\\en\\deep\\b.vox' -> 'out\\en\\deep\\b.ulaw.wav'\n"
                            "2 decoded, 0 failed\n"));
    EXPECT_EQ(read_file(dir / "out/en/a.ulaw.wav"), read_file(dir / "linux/en/a.ulaw.wav"));
    EXPECT_EQ(read_file(dir / "out/en/deep/b.ulaw.wav"), read_file(dir / "linux/en/deep/b.ulaw.wav"));

    const bytes master = pcm_wave(speech_like(1000, 9));
    write_file(dir / "lib/en/a.wav", master);
    const run_result kept = run_decoder(dir.path, "-f -e ulaw -o 'lib\\en' 'lib\\en\\*'");
    EXPECT_EQ(kept.exit_status, 1);
    EXPECT_NE(kept.err.find(crlf("Sorvel-decode: 'lib\\en\\a.wav': is an input of this run: not replaced\n")),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(read_file(dir / "lib/en/a.wav"), master);
}

// An identification report by a pattern: the Linux program's rows, with the
// names as the search spells them and CR LF line ends, in the directory's
// order; the rate's confidence aside, whose last digit the two builds'
// floating point may round apart. The CSV holds the same files.
TEST_F(WindowsDecoder, IdentificationReportMatchesTheLinuxProgram) {
    temp_dir dir;
    run_shell(dir.path, "mkdir in");
    write_file(dir / "in/a.vox", reference_vox(speech_like(16000, 7)));
    write_file(dir / "in/b.vox", reference_multiply_vox(speech_like(16000, 8)));
    const run_result native = run_shell(dir.path, shell_quote(SORVEL_DECODE_EXE) + " --identify in/a.vox in/b.vox");
    ASSERT_EQ(native.exit_status, 0) << native.err;
    const run_result run = run_decoder(dir.path, "--identify --csv report.csv 'in\\*.vox'");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, crlf("2 identified, 0 failed\n"));
    const std::regex confidence(R"(\(\d+%)");
    auto rows_of = [&](const std::string& text) {
        std::vector<std::string> rows;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            rows.push_back(std::regex_replace(text.substr(start, end - start), confidence, "(%"));
            start = end + 1;
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    std::string expected = native.out;
    for (std::size_t at = expected.find("in/"); at != std::string::npos; at = expected.find("in/", at))
        expected.replace(at, 3, "in\\");
    expected = crlf(expected);
    EXPECT_EQ(rows_of(run.out), rows_of(expected));
    const std::string csv = as_text(read_file(dir / "report.csv"));
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF" "file,kind,likeliest,", 0), 0u) << csv;
    EXPECT_NE(csv.find("\r\nin\\a.vox,dialogic-adpcm,dialogic-adpcm,16,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\nin\\b.vox,multiply-adpcm,multiply-adpcm,0,"), std::string::npos) << csv;
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in", "report.csv"}));
}

// G.711 outputs, raw and in a wave file, and a file sox's arithmetic made,
// the same bytes as the Linux program's; the libsoxr stage of sln16 gives as
// many samples and the same sound (its arithmetic may differ in the last bit
// between the two builds).
TEST_F(WindowsDecoder, OutputTypesMatchTheLinuxProgram) {
    temp_dir dir;
    write_file(dir / "in.vox", reference_vox(speech_like(8000, 9)));
    const std::string linux_decoder = shell_quote(SORVEL_DECODE_EXE);
    for (const char* options : {"-t alaw.wav", "-t ulaw", "-a multiply -t wav"}) {
        const run_result native = run_shell(dir.path, linux_decoder + " -f " + options + " in.vox linux.out");
        ASSERT_EQ(native.exit_status, 0) << options;
        const run_result run = run_decoder(dir.path, std::string("-f ") + options + " in.vox windows.out");
        EXPECT_EQ(run.exit_status, 0) << options;
        EXPECT_EQ(run.err, "") << options;
        EXPECT_EQ(read_file(dir / "windows.out"), read_file(dir / "linux.out")) << options;
    }
    ASSERT_EQ(run_shell(dir.path, linux_decoder + " -t sln16 in.vox linux.sln16").exit_status, 0);
    const run_result run = run_decoder(dir.path, "-t sln16 in.vox windows.sln16");
    EXPECT_EQ(run.exit_status, 0);
    const bytes windows_sln = read_file(dir / "windows.sln16");
    const bytes linux_sln = read_file(dir / "linux.sln16");
    ASSERT_EQ(windows_sln.size(), linux_sln.size());
    EXPECT_GT(snr_db(samples_from_bytes(linux_sln.data(), linux_sln.size()),
                     samples_from_bytes(windows_sln.data(), windows_sln.size())),
              60.0);
}

// Preparing a prompt for a board: a 44.1 kHz stereo 24-bit file resampled
// with -r 8000 by the libsoxr linked into Sorvel.exe, against the Linux
// program on the same file.
constexpr double PI = 3.14159265358979323846;

// A 44.1 kHz stereo 24-bit file: a tone in the left channel, a lower one at
// another level in the right.
bytes stereo_24_bit_file(double seconds) {
    bytes data;
    const auto frames = static_cast<std::size_t>(44100 * seconds);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100;
        for (const double value : {3.0e6 * std::sin(2 * PI * 1000 * t), 1.5e6 * std::sin(2 * PI * 440 * t)}) {
            const auto sample = static_cast<std::int32_t>(std::lround(value));
            const auto bits = static_cast<std::uint32_t>(sample);
            for (int b = 0; b < 3; ++b) data.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
        }
    }
    return riff_file({{"fmt ", format_body(1, 2, 44100, 24, 18)}, {"data", data}});
}

std::vector<std::int16_t> mixed_tone_at_8k(double seconds) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < static_cast<std::size_t>(8000 * seconds); ++i) {
        const double t = static_cast<double>(i) / 8000;
        samples.push_back(static_cast<std::int16_t>(
            std::lround((3.0e6 * std::sin(2 * PI * 1000 * t) + 1.5e6 * std::sin(2 * PI * 440 * t)) / 2 / 256)));
    }
    return samples;
}

class WindowsPreparedPrompt : public WindowsProgram {};

TEST_F(WindowsPreparedPrompt, StereoTwentyFourBitAt44k1ToEightKilohertz) {
    const double seconds = 2.0;
    const bytes wave = stereo_24_bit_file(seconds);
    side_by_side runs;
    run_side_by_side(runs, wave, "master.wav", "-r 8000 master.wav", "-r 8000 master.wav");
    const temp_dir& windows_dir = runs.windows_dir;
    const temp_dir& linux_dir = runs.linux_dir;
    const run_result& windows = runs.windows;
    const run_result& native = runs.native;
    ASSERT_EQ(native.exit_status, 0);
    EXPECT_EQ(windows.exit_status, 0);
    EXPECT_EQ(windows.out, crlf(native.out));
    EXPECT_EQ(read_file(windows_dir / "master.wav"), wave);

    // The same number of samples; libsoxr's arithmetic may differ in the
    // last bit between the two builds, so the sound is compared, not the
    // bytes: both are as close to the mixed tone as the coder gets.
    const bytes windows_vox = read_file(windows_dir / "master.vox");
    const bytes linux_vox = read_file(linux_dir / "master.vox");
    ASSERT_EQ(linux_vox.size(), 8000u);
    ASSERT_EQ(windows_vox.size(), linux_vox.size());
    const std::vector<std::int16_t> expected = mixed_tone_at_8k(seconds);
    const double coder_alone = snr_db(expected, reference_decode_vox(reference_vox(expected)));
    EXPECT_GT(snr_db(expected, reference_decode_vox(windows_vox)), coder_alone - 1.0);
    EXPECT_GT(snr_db(expected, reference_decode_vox(linux_vox)), coder_alone - 1.0);
    std::cout << "Windows and Linux outputs " << (windows_vox == linux_vox ? "are" : "are not")
              << " the same bytes\n";
}

// A prompt filtered to the telephone band, brought to -19 dBm0 and trimmed:
// the same lines as the Linux program (the levels, the cut), the same
// length, and as loud; from standard input, the bytes of the file's
// conversion. The first pass's samples go through an unnamed temporary file,
// which is gone afterwards.
std::vector<std::int16_t> bursts_in_silence() {
    std::vector<std::int16_t> samples(8000, 0);
    for (int burst = 0; burst < 3; ++burst) {
        for (int i = 0; i < 4000; ++i)
            samples.push_back(static_cast<std::int16_t>(std::lround(
                (1500.0 + 700.0 * burst) * std::sin(2 * PI * (300.0 + 200.0 * burst) * i / 8000.0) + 900.0)));
        samples.insert(samples.end(), 3000, 0);
    }
    samples.insert(samples.end(), 9000, 0);
    return samples;
}

TEST_F(WindowsPreparedPrompt, TelephoneBandLevelAndTrimAsOnLinux) {
    side_by_side runs;
    run_side_by_side(runs, pcm_wave(bursts_in_silence()), "prompt.wav", "-b -l -19 -t -v prompt.wav",
                     "-b -l -19 -t -v prompt.wav");
    const temp_dir& windows_dir = runs.windows_dir;
    const temp_dir& linux_dir = runs.linux_dir;
    const run_result& windows = runs.windows;
    const run_result& native = runs.native;
    ASSERT_EQ(native.exit_status, 0);
    EXPECT_EQ(windows.exit_status, 0);
    EXPECT_EQ(windows.out, crlf(native.out));
    EXPECT_NE(native.out.find("band 300-3400 Hz, speech at "), std::string::npos) << native.out;
    const bytes windows_vox = read_file(windows_dir / "prompt.vox");
    const bytes linux_vox = read_file(linux_dir / "prompt.vox");
    ASSERT_EQ(windows_vox.size(), linux_vox.size());
    const std::vector<std::int16_t> on_windows = reference_decode_vox(windows_vox);
    const std::vector<std::int16_t> on_linux = reference_decode_vox(linux_vox);
    EXPECT_GT(snr_db(on_linux, on_windows), 30.0);
    EXPECT_EQ(directory_entries(windows_dir.path), (std::vector<std::string>{"prompt.vox", "prompt.wav"}));

    const run_result piped = run_shell(windows_dir.path, "cat prompt.wav | { " + wine() + shell_quote(windows_exe) +
                                                             " -b -l -19 -t - > piped.vox; }");
    EXPECT_EQ(piped.exit_status, 0);
    EXPECT_EQ(read_file(windows_dir / "piped.vox"), windows_vox);
}

// The new options' usage errors, as on Linux.
TEST_F(WindowsPreparedPrompt, LevelAndPeakTogetherIsAUsageError) {
    temp_dir dir;
    write_file(dir / "a.wav", sample_file_for(44).wave);
    const run_result windows = run_windows(dir.path, "-n -l -19 a.wav");
    const run_result native = run_shell(dir.path, "Sorvel -n -l -19 a.wav");
    EXPECT_EQ(windows.exit_status, 2);
    // The help's patterns are written for cmd on Windows, for a POSIX shell
    // on Linux; everything else is the same.
    std::string native_help = native.out;
    for (const auto& [posix, cmd] : {std::pair<std::string, std::string>{"'lib/**/*.wav'", "lib\\**\\*.wav"},
                                     {"'masters/*.wav'", "masters\\*.wav"}}) {
        const std::size_t at = native_help.find(posix);
        ASSERT_NE(at, std::string::npos) << posix;
        native_help.replace(at, posix.size(), cmd);
    }
    EXPECT_EQ(windows.out, crlf(native_help));
    EXPECT_NE(native.out.find("Option '-l' does not go with '-n': each sets the level."), std::string::npos);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.wav"}));
}

// ---- in scripts and pipelines ----

class WindowsScripts : public WindowsProgram {};

// -s: a line for the name that matched nothing, the summary, status 1.
TEST_F(WindowsScripts, StrictModeSaysWhatWasNotConverted) {
    temp_dir dir;
    const sample_file a = sample_file_for(41);
    write_file(dir / "a.wav", a.wave);
    write_file(dir / "b.wav", bytes(64, 'x'));
    const run_result run = run_windows(dir.path, "-s a.wav b.wav x.wav");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, banner + converted("a.wav", "a.vox", 3000) +
                           crlf("b.wav -> b.vox : \nNo wave file.\nNo file matches 'x.wav'.\n"
                                "1 converted, 1 failed, 1 name matched nothing.\n"));
    EXPECT_EQ(read_file(dir / "a.vox"), a.vox);
    const run_result plain = run_windows(dir.path, "b.wav x.wav");
    EXPECT_EQ(plain.exit_status, 0);
    EXPECT_EQ(plain.out, banner + crlf("b.wav -> b.vox : \nNo wave file.\n"));
}

// A wave file piped into "Sorvel.exe -", as a streaming writer sends it
// (data size 0xFFFFFFFF): the VOX bytes on standard output, unchanged (no
// CR LF), the text on standard error.
TEST_F(WindowsScripts, PipeIntoStandardInput) {
    temp_dir dir;
    const sample_file a = sample_file_for(42, 5000);
    bytes streamed = a.wave;
    put_le32(streamed, 4, 0xFFFFFFFFu);
    put_le32(streamed, 42, 0xFFFFFFFFu);
    write_file(dir / "a.wav", streamed);
    const run_result run =
        run_shell(dir.path, "cat a.wav | { " + wine() + shell_quote(windows_exe) + " - > out.vox; }");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, banner + converted("standard input", "standard output", 5000));
    EXPECT_EQ(read_file(dir / "out.vox"), a.vox);
}

// Options after the names are options, as on Linux.
TEST_F(WindowsScripts, OptionsAfterTheNames) {
    side_by_side runs;
    run_side_by_side(runs, stereo_24_bit_file(0.5), "take.wav", "take.wav -r 8000", "-r 8000 take.wav");
    EXPECT_EQ(runs.windows.exit_status, 0);
    EXPECT_EQ(runs.windows.out, crlf(runs.native.out));
    EXPECT_EQ(read_file(runs.windows_dir / "take.vox").size(), 2000u);
}

// -e and -w: every encoding, headerless and in a wave file, gives the Linux
// program's bytes; a resampled wave file's header, written again in the
// temporary once its length is known, states that length; a wave output
// named as its input is refused with the same line, and the input kept.
TEST_F(WindowsScripts, EncodingsAndWaveFilesMatchTheLinuxProgram) {
    temp_dir windows_dir;
    temp_dir linux_dir;
    const std::vector<std::int16_t> speech = speech_like(3001, 44);
    for (const temp_dir* dir : {&windows_dir, &linux_dir}) {
        write_file(*dir / "a.pcm", pcm_wave(speech));
        write_file(*dir / "b.wav", pcm_wave(speech));
    }
    for (const char* options : {"-e ulaw", "-e alaw", "-e pcm8", "-e pcm16", "-w", "-w -e ulaw", "-w -e pcm8",
                                "-w -e pcm16"}) {
        const std::string arguments = std::string(options) + " a.pcm";
        const run_result windows = run_windows(windows_dir.path, arguments);
        const run_result native = run_shell(linux_dir.path, "Sorvel " + arguments);
        EXPECT_EQ(windows.exit_status, 0) << options;
        EXPECT_EQ(windows.out, crlf(native.out)) << options;
        const std::string output = std::string(options).find("-w") == 0 ? "a.wav" : "a.vox";
        EXPECT_EQ(read_file(windows_dir / output), read_file(linux_dir / output)) << options;
    }

    const bytes stereo = stereo_24_bit_file(0.5);
    write_file(windows_dir / "m.pcm", stereo);
    const run_result resampled = run_windows(windows_dir.path, "-w -e alaw -r 8000 m.pcm");
    EXPECT_EQ(resampled.exit_status, 0);
    const bytes file = read_file(windows_dir / "m.wav");
    ASSERT_EQ(file.size(), 58u + 4000u);
    EXPECT_EQ(le32_at(file.data() + 4), 50u + 4000u);
    EXPECT_EQ(le32_at(file.data() + 46), 4000u);
    EXPECT_EQ(le32_at(file.data() + 54), 4000u);

    const run_result refused = run_windows(windows_dir.path, "-w b.wav");
    EXPECT_EQ(refused.exit_status, 0);
    EXPECT_EQ(refused.out, banner + crlf("b.wav -> b.wav : \n'b.wav' is the input itself: give -o DIR to write "
                                         "the wave file elsewhere.\a\n"));
    EXPECT_EQ(read_file(windows_dir / "b.wav"), pcm_wave(speech));
}

// Started from a console (cmd, which shares it), the program ends without
// asking for a key.
TEST_F(WindowsScripts, NoWaitForAKeyWhenStartedFromAConsole) {
    temp_dir dir;
    write_file(dir / "a.wav", sample_file_for(43).wave);
    const run_result run = run_shell(dir.path, wine() + "cmd /c " + shell_quote(windows_exe) + " a.wav < /dev/null");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out.find("Press any key"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(crlf("a.wav -> a.vox : \n")), std::string::npos) << run.out;
}

// ---- started as Explorer, a scheduled task or a service starts it ----

const std::string windows_launch_exe = windows_build.empty() ? "" : windows_build + "/launch.exe";

// The display that scripts/windows.sh started for Wine (Xvfb), on which a
// console of its own gets a window; none where Xvfb is missing.
const std::string wine_display = from_environment("SORVEL_WINE_DISPLAY");

class WindowsStarted : public WindowsDecoder {
protected:
    // The Windows path of a file, as Explorer hands a dropped file over.
    static std::string windows_path(const std::string& directory, const std::string& path) {
        const run_result run = run_shell(directory, wine() + "winepath -w " + shell_quote(path));
        return run.out.substr(0, run.out.find_first_of("\r\n"));
    }

    // Starts `program` with `arguments` in `directory` through launch.exe,
    // with CREATE_NO_WINDOW ("no-window") or CREATE_NEW_CONSOLE
    // ("new-console", on Wine's display): "ended STATUS", or "waiting" once
    // `file` has been there for three seconds with the program still running
    // (or after two minutes).
    static std::string launched(const std::string& directory, const std::string& how, const std::string& program,
                                const std::string& arguments, const std::string& file = "") {
        std::string command_line = "\"";
        command_line.append(windows_path(directory, program)).append("\"");
        if (!arguments.empty()) command_line.append(" ").append(arguments);
        const std::string display = wine_display.empty() ? "" : "export DISPLAY=" + shell_quote(wine_display) + "; ";
        const run_result run =
            run_shell(directory, display + wine() + shell_quote(windows_launch_exe) + " " + how + " 120000 " +
                                     shell_quote(command_line) + (file.empty() ? "" : " " + shell_quote(file)));
        return run.out.substr(0, run.out.find_first_of("\r\n"));
    }
};

// Without a window nobody can press a key: every run ends by itself, with -s
// (the mode for scripts) and without, with no arguments at all, files
// converted and decoded as at a prompt.
TEST_F(WindowsStarted, WithoutAWindowEveryRunEndsByItself) {
    temp_dir dir;
    run_shell(dir.path, "mkdir out");
    const sample_file take = sample_file_for(61);
    write_file(dir / "take.wav", take.wave);
    write_file(dir / "prompt.vox", reference_vox(speech_like(2000, 62)));
    struct start {
        const std::string& program;
        const char* arguments;
        const char* expected;
    };
    const start starts[] = {
        {windows_exe, "-s -r 8000 -o out take.wav", "ended 0"},
        {windows_exe, "take.wav", "ended 0"},
        {windows_exe, "", "ended 0"},
        {windows_exe, "-x", "ended 2"},
        {windows_decode_exe, "prompt.vox out\\prompt.wav", "ended 0"},
        {windows_decode_exe, "prompt.vox", "ended 2"},
        {windows_decode_exe, "", "ended 2"},
    };
    for (const start& each : starts)
        EXPECT_EQ(launched(dir.path, "no-window", each.program, each.arguments), each.expected)
            << each.program << " " << each.arguments;
    EXPECT_EQ(read_file(dir / "out/take.vox"), take.vox);
    EXPECT_EQ(read_file(dir / "take.vox"), take.vox);
    EXPECT_EQ(read_file(dir / "out/prompt.wav").size(), 44u + 4000u);
}

// A console of its own, as Explorer makes for files dropped on a program:
// with -s the run ends by itself. Where Wine shows the console's window (on
// the display scripts/windows.sh starts), a run without -s does its work and
// then waits for a key, and a .vox dropped on the decoder is decoded beside
// it first.
TEST_F(WindowsStarted, OwnConsoleWaitsOnlyWhereAPersonCanAnswer) {
    temp_dir dir;
    const sample_file take = sample_file_for(63);
    write_file(dir / "take.wav", take.wave);
    write_file(dir / "prompt.vox", reference_vox(speech_like(2000, 64)));
    EXPECT_EQ(launched(dir.path, "new-console", windows_exe, "-s take.wav"), "ended 0");
    EXPECT_EQ(read_file(dir / "take.vox"), take.vox);
    if (wine_display.empty()) GTEST_SKIP() << "no display for Wine (Xvfb is missing): no console window to wait in";
    write_file(dir / "other.wav", take.wave);
    EXPECT_EQ(launched(dir.path, "new-console", windows_exe, "other.wav", "other.vox"), "waiting");
    EXPECT_EQ(read_file(dir / "other.vox"), take.vox);
    const std::string dropped = "\"" + windows_path(dir.path, dir / "prompt.vox") + "\"";
    EXPECT_EQ(launched(dir.path, "new-console", windows_decode_exe, dropped, "prompt.wav"), "waiting");
    EXPECT_EQ(read_file(dir / "prompt.wav").size(), 44u + 4000u);
}

// Sorvel-decode shows and writes names as Sorvel does: redirected, in the
// ANSI code page, with "?" for what it cannot hold; on a console (a
// terminal, under Wine), as typed.
TEST_F(WindowsStarted, DecoderShowsNamesAsTheConverterDoes) {
    temp_dir dir;
    const std::vector<std::string> names = {"Café ulaw", "приветствие", "日本"};
    run_shell(dir.path, "mkdir out");
    for (const std::string& name : names) {
        write_file(dir / (name + ".wav"), sample_file_for(65).wave);
        write_file(dir / (name + ".vox"), reference_vox(speech_like(2000, 66)));
    }
    std::string typed;
    for (const std::string& name : names) typed.append(" ").append(shell_quote(name + ".wav"));
    const run_result converter = run_windows(dir.path, typed);
    typed.clear();
    for (const std::string& name : names) typed.append(" ").append(shell_quote(name + ".vox"));
    const run_result decoder = run_decoder(dir.path, "-o out" + typed);
    EXPECT_EQ(decoder.exit_status, 0);
    // Each name as the converter wrote it, then looked for in the decoder's.
    std::size_t line_start = banner.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t end = converter.out.find(".wav -> ", line_start);
        ASSERT_NE(end, std::string::npos) << converter.out;
        const std::string shown = converter.out.substr(line_start, end - line_start);
        EXPECT_NE(decoder.err.find("Sorvel-decode: '" + shown + ".vox' -> 'out\\" + shown + ".wav'"),
                  std::string::npos)
            << shown << "\n" << decoder.err;
        line_start = converter.out.find(crlf(" OK.\n"), end) + crlf(" OK.\n").size();
    }
    // The .vox files are the converter's outputs by now, of 3000 samples.
    for (const std::string& name : names) EXPECT_EQ(read_file(dir / ("out/" + name + ".wav")).size(), 44u + 6000u);

    if (!command_exists("script")) GTEST_SKIP() << "script (util-linux) is missing: no terminal to run on";
    const run_result on_console =
        run_shell(dir.path, "export LC_ALL=C.UTF-8; script -qec " +
                                shell_quote(wine() + shell_quote(windows_decode_exe) + " -f -o out" + typed) +
                                " /dev/null");
    for (const std::string& name : names)
        EXPECT_NE(on_console.out.find("'" + name + ".vox' -> 'out\\" + name + ".wav'"), std::string::npos)
            << name << "\n" << on_console.out;
}

// The CSV opens in Excel with its names intact: UTF-8 after a byte-order
// mark (without one Excel reads the ANSI code page), whatever the code page.
TEST_F(WindowsDecoder, CsvStartsWithAByteOrderMarkAndHoldsNamesInUtf8) {
    temp_dir dir;
    write_file(dir / "Café.vox", reference_vox(speech_like(16000, 71)));
    write_file(dir / "日本.vox", reference_vox(speech_like(16000, 72)));
    const run_result report = run_decoder(dir.path, "--identify --csv plan.csv 'Café.vox' '日本.vox'");
    EXPECT_EQ(report.exit_status, 0) << report.err;
    const std::string csv = as_text(read_file(dir / "plan.csv"));
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF" "file,kind,", 0), 0u) << csv;
    EXPECT_NE(csv.find("\r\nCaf\xC3\xA9.vox,dialogic-adpcm,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n\xE6\x97\xA5\xE6\x9C\xAC.vox,dialogic-adpcm,"), std::string::npos) << csv;
}

// Names that Windows' path rules take for devices, typed, mean the files of
// those names, as "*.wav" finds them: converted, identified and decoded.
TEST_F(WindowsDecoder, TypedDeviceNamesOfFilesOnDiskAreThoseFiles) {
    temp_dir dir;
    const std::vector<std::string> devices = {"aux", "con", "nul", "com1"};
    std::string typed;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        write_file(dir / (devices[i] + ".wav"), sample_file_for(72 + static_cast<std::uint32_t>(i)).wave);
        typed += " " + devices[i] + ".wav";
    }
    const run_result run = run_windows(dir.path, "-s" + typed);
    EXPECT_EQ(run.exit_status, 0);
    std::string expected = banner;
    for (const std::string& device : devices) expected += converted(device + ".wav", device + ".vox", 3000);
    EXPECT_EQ(run.out, expected + crlf("4 converted, 0 failed.\n"));
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(read_file(dir / (devices[i] + ".vox")), sample_file_for(72 + static_cast<std::uint32_t>(i)).vox);

    const run_result identified = run_decoder(dir.path, "--identify aux.vox");
    EXPECT_EQ(identified.exit_status, 0) << identified.err;
    EXPECT_EQ(identified.out.rfind("aux.vox", 0), 0u) << identified.out;
    const run_result decoded = run_decoder(dir.path, "aux.vox decoded.wav");
    EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
    EXPECT_EQ(read_file(dir / "decoded.wav").size(), 44u + 6000u);
}

// The level meter, the band filter and the trim give the Linux program's
// bytes: 16-bit PCM outputs show a one-step difference that an ADPCM output
// may hide. Through libsoxr (-r, -R, -t sln16) the samples are as many and
// at most one step apart: the C runtime's sine and cosine, with which
// libsoxr designs its filters, are not glibc's; how many differ is printed.
TEST_F(WindowsDecoder, PreparedOutputsAreTheLinuxBytesAndResampledOnesOneStepApart) {
    struct row {
        const char* options;
        const char* output;
        bool resampled;      // through libsoxr: one step apart at most
        std::size_t header;  // bytes before the samples
    };
    const row rows[] = {
        {"-l -19 -e pcm16 b.pcm", "b.vox", false, 0},
        {"-b -e pcm16 b.pcm", "b.vox", false, 0},
        {"-t -e pcm16 b.pcm", "b.vox", false, 0},
        {"-b -l -19 -t -e pcm16 b.pcm", "b.vox", false, 0},
        {"-b -l -19 -t b.pcm", "b.vox", false, 0},
        {"-r 8000 -e pcm16 m.pcm", "m.vox", true, 0},
        {"-r 6000 -w -e pcm16 m.pcm", "m.wav", true, 44},
        {"-r 8000 -b -l -19 -t -e pcm16 m.pcm", "m.vox", true, 0},
    };
    temp_dir windows_dir;
    temp_dir linux_dir;
    for (const temp_dir* dir : {&windows_dir, &linux_dir}) {
        write_file(*dir / "m.pcm", stereo_24_bit_file(1.0));
        write_file(*dir / "b.pcm", pcm_wave(bursts_in_silence()));
        write_file(*dir / "in.vox", reference_vox(speech_like(8000, 73)));
    }
    auto one_step_apart = [](const bytes& windows, const bytes& native, std::size_t header, const std::string& what) {
        ASSERT_EQ(windows.size(), native.size()) << what;
        std::size_t differing = 0;
        for (std::size_t at = header; at + 1 < native.size(); at += 2) {
            const int a = static_cast<std::int16_t>(windows[at] | windows[at + 1] << 8);
            const int b = static_cast<std::int16_t>(native[at] | native[at + 1] << 8);
            EXPECT_LE(std::abs(a - b), 1) << what << " at byte " << at;
            if (a != b) ++differing;
        }
        std::cout << what << ": " << differing << " of " << (native.size() - header) / 2 << " samples differ\n";
    };
    for (const row& each : rows) {
        const run_result windows = run_windows(windows_dir.path, std::string("-s ") + each.options);
        const run_result native = run_shell(linux_dir.path, std::string("Sorvel -s ") + each.options);
        EXPECT_EQ(windows.exit_status, 0) << each.options;
        EXPECT_EQ(windows.out, crlf(native.out)) << each.options;
        const bytes on_windows = read_file(windows_dir / each.output);
        const bytes on_linux = read_file(linux_dir / each.output);
        if (each.resampled)
            one_step_apart(on_windows, on_linux, each.header, each.options);
        else
            EXPECT_EQ(on_windows, on_linux) << each.options;
    }
    const std::string linux_decoder = shell_quote(SORVEL_DECODE_EXE);
    for (const char* options : {"-t sln16", "-R 11025"}) {
        const std::string arguments = std::string("-f ") + options + " in.vox out.raw";
        ASSERT_EQ(run_shell(linux_dir.path, linux_decoder + " " + arguments).exit_status, 0) << options;
        const run_result windows = run_decoder(windows_dir.path, arguments);
        EXPECT_EQ(windows.exit_status, 0) << options << windows.err;
        one_step_apart(read_file(windows_dir / "out.raw"), read_file(linux_dir / "out.raw"),
                       std::string(options) == "-t sln16" ? 0 : 44, options);
    }
}

// The help's examples are typed at cmd as they stand: no quotes (cmd would
// hand them on), backslashes, no aplay; Sorvel's example and the decoder's
// first pattern example do their work when cmd runs them.
TEST_F(WindowsDecoder, HelpExamplesWorkInCmd) {
    temp_dir dir;
    const run_result help = run_windows(dir.path, "-h");
    const run_result decoder_help = run_decoder(dir.path, "-h");
    const std::regex quoted_pattern(R"('[^' ]*[*?/][^' ]*')");
    for (const std::string* text : {&help.out, &decoder_help.out}) {
        EXPECT_FALSE(std::regex_search(*text, quoted_pattern)) << *text;
        EXPECT_EQ(text->find("aplay"), std::string::npos) << *text;
        EXPECT_EQ(text->find("/*"), std::string::npos) << *text;
    }
    auto line_after = [](const std::string& text, const std::string& start) {
        const std::size_t at = text.find(start);
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + start.size();
        return text.substr(from, text.find_first_of("\r\n", from) - from);
    };
    const std::string example = line_after(help.out, "Example: Sorvel ");
    EXPECT_EQ(example, "-r 8000 -o vox masters\\*.wav");
    const std::string decoder_example = line_after(decoder_help.out, "  Sorvel-decode -t ulaw.wav ");
    EXPECT_EQ(decoder_example, "-o wav prompts\\*.vox");
    run_shell(dir.path, "mkdir masters vox prompts wav");
    const sample_file take = sample_file_for(74);
    write_file(dir / "masters/a.wav", take.wave);
    write_file(dir / "prompts/p.vox", reference_vox(speech_like(2000, 75)));
    // Each word apart, as cmd splits the line.
    auto words = [](const std::string& line) {
        std::string quoted;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t end = std::min(line.find(' ', at), line.size());
            quoted.append(" ").append(shell_quote(line.substr(at, end - at)));
            at = end + 1;
        }
        return quoted;
    };
    run_shell(dir.path, wine() + "cmd /c " + shell_quote(windows_exe) + words(example));
    run_shell(dir.path, wine() + "cmd /c " + shell_quote(windows_decode_exe) + " -t ulaw.wav" + words(decoder_example));
    EXPECT_EQ(read_file(dir / "vox/a.vox"), take.vox);
    EXPECT_EQ(read_file(dir / "wav/p.ulaw.wav").size(), 58u + 2000u);
}

}  // namespace
