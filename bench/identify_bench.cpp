// Helpers for bench/identify_accuracy.sh:
//   identify_bench signals DIR tuning|held-out|fresh
//       writes the project's test signals as 8 kHz wave files into DIR, one
//       and three seconds of each, for the labelled sets: for the tuning set
//       those of the tests (speech-like sound, the 1 kHz tone, the sawtooth
//       ramp, the slow ramp over the whole range), for the held-out set the
//       same kinds with other parameters (another seed, a 700 Hz tone at
//       another level, a faster and quieter sawtooth, a faster slow ramp),
//       for the fresh set others again (a third seed, a quieter 1300 Hz
//       tone, a slower and louder sawtooth, a slower slow ramp);
//   identify_bench score LIST [-v]
//       identifies every file LIST names (one a line: path, kind, start step
//       index or -, rate, source, speech or signal) and prints a table of how
//       often each guess is right; -v prints every file's row as well;
//   identify_bench speed DIR THREADS RUNS
//       identifies every file in DIR on THREADS threads, reading each whole,
//       and prints the median files per second over RUNS runs.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "identify/identify.h"
#include "sorvel-decode/report_format.h"
#include "signals.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

std::vector<std::uint8_t> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The held-out and fresh sets' signals: the same kinds as the tests' with
// other parameters.
samples_t tone(std::size_t n, double hz, double amplitude) {
    samples_t out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * 3.14159265358979 * hz * i / 8000.0)));
    return out;
}

// Rising by `step` a sample from -span/2, back there at +span/2; the slow
// ramp over the whole range is the one with span 65536.
samples_t sawtooth(std::size_t n, std::size_t step, std::size_t span) {
    samples_t out(n);
    const int half = static_cast<int>(span / 2);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(static_cast<int>((i * step) % span) - half);
    return out;
}

int write_signals(const std::string& dir, const std::string& set) {
    using maker = std::pair<const char*, samples_t (*)(std::size_t)>;
    const maker tuning[] = {
        {"speech_like", [](std::size_t n) { return speech_like(n, 7); }},
        {"sine_1000hz", sine_1000hz},
        {"ramp", ramp},
        {"slow_ramp", slow_ramp},
    };
    const maker held_out[] = {
        {"speech_like", [](std::size_t n) { return speech_like(n, 29); }},
        {"sine_700hz", [](std::size_t n) { return tone(n, 700, 12000); }},
        {"ramp", [](std::size_t n) { return sawtooth(n, 53, 16000); }},
        {"slow_ramp", [](std::size_t n) { return sawtooth(n, 5, 65536); }},
    };
    const maker fresh[] = {
        {"speech_like", [](std::size_t n) { return speech_like(n, 53); }},
        {"sine_1300hz", [](std::size_t n) { return tone(n, 1300, 6000); }},
        {"ramp", [](std::size_t n) { return sawtooth(n, 29, 24000); }},
        {"slow_ramp", [](std::size_t n) { return sawtooth(n, 2, 65536); }},
    };
    if (set != "tuning" && set != "held-out" && set != "fresh") return 2;
    for (const auto& [name, make] : set == "tuning" ? tuning : set == "held-out" ? held_out : fresh) {
        for (const int seconds : {1, 3}) {
            const samples_t samples = make(static_cast<std::size_t>(8000 * seconds));
            write_file(dir + "/" + name + "_" + std::to_string(seconds) + "s.wav", pcm_wave(samples));
        }
    }
    return 0;
}

struct labelled {
    std::string path;
    std::string kind;
    int index = -1;
    int rate = 0;
    std::string source;
    bool speech = false;
};

struct tally {
    int files = 0;
    int right = 0;
    int unsure = 0;
    int wrong = 0;
};

std::string percent(const tally& t, int part) {
    if (t.files == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * part / t.files);
    return text;
}

int score(const std::string& list, bool verbose) {
    std::ifstream in(list);
    std::string line;
    std::map<std::string, tally> kinds;       // by source: kind, arithmetic and start index right
    std::map<std::string, tally> rates;       // by source and rate: speech of 3 s or more
    tally all_kinds;
    tally all_rates;
    std::map<std::string, int> confusions;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        labelled l;
        std::string index;
        std::string what;
        if (!(fields >> l.path >> l.kind >> index >> l.rate >> l.source >> what)) continue;
        l.index = index == "-" ? -1 : std::atoi(index.c_str());
        l.speech = what == "speech";
        const std::vector<std::uint8_t> data = read_whole(l.path);
        identify_evidence e;
        const identification found = identify_vox(data.data(), data.size(), data.size(), &e);
        const double seconds = static_cast<double>(vox_samples_in(
            l.kind == "ulaw" || l.kind == "alaw" || l.kind == "pcm8" ? vox_encoding::mulaw
            : l.kind == "pcm16"                                       ? vox_encoding::pcm16
                                                                      : vox_encoding::adpcm,
            data.size())) / l.rate;
        const bool kind_right = l.kind == vox_kind_name(found.kind) && found.start_step_index == l.index;
        if (verbose) {
            std::printf("%s truth %s/%d/%d: %s  [pitch %.0f centroid %.0f] gain %.1f %.1f %.1f %.1f "
                        "drift %.0f %.0f %.0f %.0f share %.2f+-%.2f index %.1f %.3f jumps %.5f %.5f %.5f %.5f rev %.3f %.3f %.3f %.3f\n",
                        l.source.c_str(), l.kind.c_str(), l.index, l.rate, identification_row(l.path, found).c_str(),
                        found.pitch_hz, found.centroid_hz, e.byte_gain[0], e.byte_gain[1], e.byte_gain[2],
                        e.byte_gain[3], e.adpcm_drift[0], e.adpcm_drift[1], e.adpcm_drift[2], e.adpcm_drift[3], e.dialogic_share, e.dialogic_share_error,
                        e.index_mean, e.index_top_share, e.byte_jumps[0], e.byte_jumps[1], e.byte_jumps[2], e.byte_jumps[3],
                        e.byte_reversals[0], e.byte_reversals[1], e.byte_reversals[2], e.byte_reversals[3]);
        }
        if (seconds >= 1.0) {
            for (tally* t : {&kinds[l.source + (l.speech ? ", speech" : ", test signals")], &all_kinds}) {
                ++t->files;
                if (kind_right) ++t->right;
                else if (found.kind == vox_kind::unsure) ++t->unsure;
                else ++t->wrong;
            }
            if (!kind_right)
                ++confusions[l.kind + "/" + std::to_string(l.index) + " -> " + vox_kind_name(found.kind) + "/" +
                             std::to_string(found.start_step_index)];
        }
        if (l.speech && seconds >= 3.0 && kind_right) {
            for (tally* t : {&rates[l.source + " at " + std::to_string(l.rate)], &all_rates}) {
                ++t->files;
                if (found.rate == l.rate) ++t->right;
                else ++t->wrong;
                if (found.rate_unsure) ++t->unsure;
            }
        }
    }
    std::printf("Kind (encoding, arithmetic, start index), files of one second or more:\n\n");
    std::printf("| source | files | right | unsure | wrong |\n|---|---|---|---|---|\n");
    for (const auto& [source, t] : kinds)
        std::printf("| %s | %d | %s | %s | %s |\n", source.c_str(), t.files, percent(t, t.right).c_str(),
                    percent(t, t.unsure).c_str(), percent(t, t.wrong).c_str());
    std::printf("| all | %d | %s | %s | %s |\n", all_kinds.files, percent(all_kinds, all_kinds.right).c_str(),
                percent(all_kinds, all_kinds.unsure).c_str(), percent(all_kinds, all_kinds.wrong).c_str());
    std::printf("\nRate, speech files of three seconds or more whose kind was right:\n\n");
    std::printf("| source | files | right | wrong | of them marked unsure |\n|---|---|---|---|---|\n");
    for (const auto& [source, t] : rates)
        std::printf("| %s | %d | %s | %s | %s |\n", source.c_str(), t.files, percent(t, t.right).c_str(),
                    percent(t, t.wrong).c_str(), percent(t, t.unsure).c_str());
    std::printf("| all | %d | %s | %s | %s |\n", all_rates.files, percent(all_rates, all_rates.right).c_str(),
                percent(all_rates, all_rates.wrong).c_str(), percent(all_rates, all_rates.unsure).c_str());
    if (!confusions.empty()) {
        std::printf("\nMisses (truth -> answer, count):\n");
        for (const auto& [what, count] : confusions) std::printf("  %s: %d\n", what.c_str(), count);
    }
    return 0;
}

int speed(const std::string& dir, int threads, int runs) {
    std::vector<std::string> paths;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d))
            if (entry->d_name[0] != '.') paths.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    if (paths.empty() || threads < 1 || runs < 1) return 1;
    std::vector<double> rates;
    std::vector<double> processor;
    std::atomic<long> checksum{0};
    for (int run = 0; run < runs; ++run) {
        std::atomic<std::size_t> next{0};
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t processor_start = std::clock();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                for (std::size_t i = next++; i < paths.size(); i = next++) {
                    const std::vector<std::uint8_t> data = read_whole(paths[i]);
                    checksum += static_cast<long>(identify_vox(data.data(), data.size()).kind);
                }
            });
        }
        for (std::thread& t : pool) t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rates.push_back(static_cast<double>(paths.size()) / seconds);
        processor.push_back(static_cast<double>(std::clock() - processor_start) / CLOCKS_PER_SEC /
                            static_cast<double>(paths.size()));
    }
    std::sort(rates.begin(), rates.end());
    std::sort(processor.begin(), processor.end());
    // Files per second of wall time, and milliseconds of processor time per file.
    std::printf("%zu %.0f %.2f\n", paths.size(), rates[rates.size() / 2], 1000 * processor[processor.size() / 2]);
    return checksum < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "signals" && argc == 4) return write_signals(argv[2], argv[3]);
    if (what == "score" && (argc == 3 || argc == 4)) return score(argv[2], argc == 4);
    if (what == "speed" && argc == 5) return speed(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    std::fprintf(stderr, "usage: identify_bench signals DIR tuning|held-out|fresh | score LIST [-v] | speed DIR THREADS RUNS\n");
    return 2;
}
