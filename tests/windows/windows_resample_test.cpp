// The 32-bit Windows program preparing a prompt for a board under Wine: a
// 44.1 kHz stereo 24-bit file resampled with -r 8000 by the libsoxr linked
// into Sorvel.exe, against the Linux program on the same file.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// "\n" becomes "\r\n", as the program's text-mode output writes it.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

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

TEST(WindowsPreparedPrompt, StereoTwentyFourBitAt44k1ToEightKilohertz) {
    const std::string windows_build = from_environment("SORVEL_WINDOWS_BUILD");
    const std::string wine_loader = from_environment("SORVEL_WINE_LOADER");
    const std::string wine_prefix = from_environment("SORVEL_WINEPREFIX");
    if (windows_build.empty() || wine_loader.empty() || wine_prefix.empty())
        GTEST_SKIP() << "no Windows program and Wine set up: run scripts/windows.sh test";
    const double seconds = 2.0;
    const bytes wave = stereo_24_bit_file(seconds);
    temp_dir windows_dir;
    temp_dir linux_dir;
    write_file(windows_dir / "master.wav", wave);
    write_file(linux_dir / "master.wav", wave);

    const run_result windows = run_shell(
        windows_dir.path, "export WINEDEBUG=-all WINELOADER=" + shell_quote(wine_loader) + " WINEPREFIX=" +
                              shell_quote(wine_prefix) + "; timeout --foreground 120 " + shell_quote(wine_loader) +
                              " " + shell_quote(windows_build + "/Sorvel.exe") + " -r 8000 master.wav");
    const run_result native = run_shell(linux_dir.path, "Sorvel -r 8000 master.wav");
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

}  // namespace
