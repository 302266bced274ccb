// Helpers for bench/run.sh: makes the inputs, times the coder alone on a
// file's samples and the decoder alone on a VOX file's codes, copies a file
// as the floor, runs a command several times reporting its median wall time
// and peak resident memory, and times two commands in turn.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/adpcm.h"
#include "signals.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

constexpr std::uint32_t RATE = 8000;
constexpr std::size_t PATTERN_SECONDS = 60;

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bytes wave_header(std::uint64_t data_bytes) {
    bytes header = riff_file({{"fmt ", format_body(1, 1, RATE, 16, 18)}});
    put_le32(header, 4,
             static_cast<std::uint32_t>(std::min<std::uint64_t>(header.size() - 8 + 8 + data_bytes, 0xFFFFFFFFu)));
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    append_le32(header, static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes, 0xFFFFFFFFu)));
    return header;
}

// A wave file of `total_samples`, the minute of `pattern_samples` repeated.
int make_wave(const char* path, const std::vector<std::int16_t>& pattern_samples, std::uint64_t total_samples) {
    const bytes pattern = sample_bytes(pattern_samples);
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 1;
    const bytes header = wave_header(total_samples * 2);
    std::fwrite(header.data(), 1, header.size(), file);
    std::uint64_t left = total_samples * 2;
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, pattern.size()));
        std::fwrite(pattern.data(), 1, n, file);
        left -= n;
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

// A studio master as the resampling benchmark takes it: `seconds` of 48 kHz
// stereo 16-bit speech-like sound, the 8 kHz speech-like signal stretched to
// 48 kHz by linear interpolation, the right channel a little later and
// quieter than the left; a minute of it repeated.
int make_master(const char* path, std::uint64_t seconds) {
    constexpr std::uint32_t MASTER_RATE = 48000;
    constexpr std::size_t STRETCH = MASTER_RATE / RATE;
    const std::vector<std::int16_t> voice = speech_like(RATE * PATTERN_SECONDS, 17);
    std::vector<std::int16_t> pattern;
    pattern.reserve(voice.size() * STRETCH * 2);
    for (std::size_t i = 0; i < voice.size() * STRETCH; ++i) {
        auto at = [&](std::size_t k) {
            const std::size_t j = k / STRETCH;
            const double next = j + 1 < voice.size() ? voice[j + 1] : 0.0;
            return voice[j] + (next - voice[j]) * static_cast<double>(k % STRETCH) / STRETCH;
        };
        pattern.push_back(static_cast<std::int16_t>(at(i)));
        pattern.push_back(static_cast<std::int16_t>(0.8 * (i >= 30 ? at(i - 30) : 0.0)));
    }
    const std::uint64_t data_bytes = seconds * MASTER_RATE * 4;
    bytes header = riff_file({{"fmt ", format_body(1, 2, MASTER_RATE, 16, 16)}});
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    append_le32(header, static_cast<std::uint32_t>(data_bytes));
    const auto riff_size = static_cast<std::uint32_t>(header.size() - 8 + data_bytes);
    for (int b = 0; b < 4; ++b)
        header[4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(riff_size >> (8 * b));
    const bytes pattern_bytes = sample_bytes(pattern);
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 1;
    std::fwrite(header.data(), 1, header.size(), file);
    for (std::uint64_t left = data_bytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, pattern_bytes.size()));
        std::fwrite(pattern_bytes.data(), 1, n, file);
        left -= n;
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

int make_prompts(const std::string& directory, int count, std::size_t samples) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/prompt%04d.wav", i);
        write_file(directory + name, pcm_wave(speech_like(samples, static_cast<std::uint32_t>(i + 1))));
    }
    return 0;
}

// Seconds to code the file's samples (after its 46-byte header) in calls of
// 64 blocks of 1000, as the conversion makes them, with everything already in
// memory: the coder alone.
constexpr std::size_t CALL_SAMPLES = 64 * 1000;

int coder_time(const char* path, int runs) {
    const bytes file = read_file(path);
    if (file.size() < 46) return 1;
    const std::vector<std::int16_t> samples = samples_from_bytes(file.data() + 46, file.size() - 46);
    std::vector<std::uint8_t> codes(samples.size() / 2 + 1);
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = clock_type::now();
        adpcm_state state{0, INITIAL_STEP_INDEX};
        for (std::size_t at = 0; at < samples.size(); at += CALL_SAMPLES) {
            const int n = static_cast<int>(std::min<std::size_t>(CALL_SAMPLES, samples.size() - at));
            adpcm_encode(samples.data() + at, codes.data() + at / 2, n, &state);
        }
        seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
    }
    // Printing a byte of the result keeps the compiler from dropping the work.
    std::printf("%.6f %u\n", median(seconds), static_cast<unsigned>(codes[codes.size() / 2]));
    return 0;
}

// Seconds to decode a VOX file's bytes in blocks of 8192 with everything
// already in memory: the decoder alone.
int decoder_time(const char* path, int runs) {
    const bytes codes = read_file(path);
    std::vector<std::int16_t> samples(8192 * 2);
    std::vector<double> seconds;
    long long sum = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = clock_type::now();
        adpcm_state state{0, INITIAL_STEP_INDEX};
        for (std::size_t at = 0; at < codes.size(); at += 8192) {
            const int n = static_cast<int>(std::min<std::size_t>(8192, codes.size() - at));
            adpcm_decode(codes.data() + at, samples.data(), 2 * n, &state);
            sum += samples[0];
        }
        seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
    }
    // Printing a sum of the results keeps the compiler from dropping the work.
    std::printf("%.6f %lld\n", median(seconds), sum);
    return 0;
}

// Copies with 64 KiB reads and writes: the floor any converter must pay.
int copy_file(const char* from, const char* to) {
    const int in = open(from, O_RDONLY);
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) return 1;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got <= 0) break;
        if (write(out, buffer.data(), static_cast<std::size_t>(got)) != got) return 1;
    }
    close(in);
    return close(out) == 0 ? 0 : 1;
}

// In a child: its output discarded, runs the command. Leading NAME=VALUE
// words are set in its environment first, as env(1) would set them, but
// without env's own start-up in the time measured.
[[noreturn]] void run_command(char** command) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (; *command != nullptr && std::strchr(*command, '=') != nullptr && **command != '='; ++command)
        putenv(*command);
    if (*command != nullptr) execvp(command[0], command);
    _exit(127);
}

// Runs the command `runs` times with its output discarded; prints the median
// wall seconds and the largest peak resident set in KiB.
int measure(int runs, char** command) {
    std::vector<double> seconds;
    long peak_kib = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = clock_type::now();
        const pid_t child = fork();
        if (child == 0) run_command(command);
        int status = 0;
        struct rusage usage {};
        wait4(child, &status, 0, &usage);
        seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
        peak_kib = std::max(peak_kib, usage.ru_maxrss);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    std::printf("%.6f %ld\n", median(seconds), peak_kib);
    return 0;
}

// Runs two commands or more `runs` times each, one after the other in turn,
// so that a neighbour's load falls on all alike; prints each one's median
// wall seconds, or with `fastest` each one's shortest. The commands are
// separated by "---". With `warm`, each timed run comes right after an
// untimed run of the same command: on a virtual machine a processor left
// idle by the command before (one thread after all cores) takes a while to
// come back up to speed, which would fall on the command after it alone.
int alternate(int runs, char** commands, bool fastest, bool warm = false) {
    std::vector<char**> each{commands};
    for (char** at = commands; *at != nullptr; ++at) {
        if (std::string(*at) != "---") continue;
        *at = nullptr;
        each.push_back(at + 1);
    }
    if (each.size() < 2) return 2;
    for (char** command : each)
        if (*command == nullptr) return 2;
    std::vector<std::vector<double>> seconds(each.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t k = 0; k < each.size(); ++k) {
            char** command = each[k];
            for (int pass = warm ? 0 : 1; pass < 2; ++pass) {
                const auto start = clock_type::now();
                const pid_t child = fork();
                if (child == 0) run_command(command);
                int status = 0;
                waitpid(child, &status, 0);
                if (pass == 1) seconds[k].push_back(std::chrono::duration<double>(clock_type::now() - start).count());
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
            }
        }
    }
    for (std::size_t k = 0; k < each.size(); ++k)
        std::printf("%s%.6f", k > 0 ? " " : "",
                    fastest ? *std::min_element(seconds[k].begin(), seconds[k].end()) : median(seconds[k]));
    std::printf("\n");
    return 0;
}

int usage() {
    std::puts(
        "usage: bench_tool speech|tone FILE SAMPLES | master FILE SECONDS | prompts DIR COUNT SAMPLES |"
        " coder FILE RUNS |"
        " decoder FILE RUNS | copy FROM TO | measure RUNS COMMAND... |"
        " alternate|fastest|warm-alternate RUNS COMMAND... --- COMMAND... [--- COMMAND...]\n"
        "a COMMAND may begin with NAME=VALUE words, set in its environment");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string what = argv[1];
    if (what == "speech" && argc == 4)
        return make_wave(argv[2], speech_like(RATE * PATTERN_SECONDS, 17), std::strtoull(argv[3], nullptr, 10));
    if (what == "tone" && argc == 4)
        return make_wave(argv[2], sine_1000hz(RATE * PATTERN_SECONDS), std::strtoull(argv[3], nullptr, 10));
    if (what == "master" && argc == 4) return make_master(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (what == "prompts" && argc == 5)
        return make_prompts(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
    if (what == "coder" && argc == 4) return coder_time(argv[2], std::atoi(argv[3]));
    if (what == "decoder" && argc == 4) return decoder_time(argv[2], std::atoi(argv[3]));
    if (what == "copy" && argc == 4) return copy_file(argv[2], argv[3]);
    if (what == "measure" && argc >= 4) return measure(std::atoi(argv[2]), argv + 3);
    if (what == "alternate" && argc >= 6) return alternate(std::atoi(argv[2]), argv + 3, false);
    if (what == "fastest" && argc >= 6) return alternate(std::atoi(argv[2]), argv + 3, true);
    if (what == "warm-alternate" && argc >= 6) return alternate(std::atoi(argv[2]), argv + 3, false, true);
    return usage();
}
