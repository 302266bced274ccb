// Samples per second of the coder on several kinds of input, and ratios:
// - in calls of 1000 samples (one conversion block), the shipped coder
//   against the step-by-step reference coder;
// - in calls of 24,000 samples (a three-second prompt), 64,000 and the whole
//   signal at once, the shipped coder (two streams where it gains) against
//   the same coder held to one stream;
// - in calls of 64,000, each variant of the coder that runs here (scalar, two
//   streams, AVX2 lanes, AVX-512 lanes) on speech, a tone, square waves and
//   noise, against the scalar one.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// for medians. Real speech comes from espeak-ng, resampled to 8 kHz by sox,
// when both are installed; otherwise its rows are skipped with a message.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "adpcm_reference.h"
#include "codec/adpcm.h"
#include "codec/adpcm_streams.h"
#include "signals.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

constexpr std::size_t SIGNAL_SAMPLES = 1 << 20;

// Repeats `source` up to `count` samples.
samples_t tiled(const samples_t& source, std::size_t count) {
    samples_t out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = source[i % source.size()];
    return out;
}

constexpr const char* SPOKEN_TEXT =
    "Thank you for calling. Your call is important to us. Please listen carefully, as our menu options "
    "have changed. For account balances and recent payments, press one. To report a lost or stolen card, "
    "press two. For help with online banking, press three. To speak with a customer service "
    "representative, please stay on the line. Calls may be recorded for quality and training purposes. "
    "The office is open from eight in the morning until six in the evening, Monday to Friday.";

// Speech from espeak-ng in two voices, as 16-bit samples at 8 kHz; empty when
// espeak-ng or sox is missing.
samples_t espeak_speech() {
    if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0) return {};
    bytes speech;
    for (const char* voice : {"en -s 165", "en-us -s 140 -p 35"}) {
        const std::string command = std::string("espeak-ng -v ") + voice + " --stdout \"" + SPOKEN_TEXT +
                                    "\" 2>/dev/null | sox -q -t wav - -t raw -r 8000 -e signed-integer -b 16 "
                                    "-c 1 -L - 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return {};
        unsigned char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) speech.insert(speech.end(), chunk, chunk + got);
        if (pclose(pipe) != 0) return {};
        speech.resize(speech.size() / 2 * 2);  // whole samples of each voice
    }
    return samples_from_bytes(speech.data(), speech.size());
}

std::map<std::string, samples_t>& signals() {
    static std::map<std::string, samples_t> all;
    return all;
}

void make_signals() {
    auto& all = signals();
    all["speech"] = speech_like(SIGNAL_SAMPLES, 5);
    const samples_t spoken = espeak_speech();
    if (spoken.empty())
        std::printf("espeak-ng or sox not found: skipping the espeak speech rows\n");
    else
        all["espeak"] = tiled(spoken, SIGNAL_SAMPLES);
    all["tone_1khz"] = sine_1000hz(SIGNAL_SAMPLES);
    all["square_4"] = square_wave(SIGNAL_SAMPLES, 4);
    all["square_20"] = square_wave(SIGNAL_SAMPLES, 20);
    all["noise"] = random_samples(SIGNAL_SAMPLES, 5);
    all["silence"] = samples_t(SIGNAL_SAMPLES, 0);
}

using coder_function = void (*)(const std::int16_t*, std::uint8_t*, int, adpcm_state*);

void one_stream(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state) {
    adpcm_encode_planned(samples, out, count, state, ONE_STREAM_PLAN, nullptr);
}

template <coder_variant Variant>
void as_variant(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state) {
    adpcm_encode_variant(samples, out, count, state, Variant);
}

struct variant_row {
    coder_variant variant;
    coder_function coder;
};

constexpr variant_row VARIANT_ROWS[] = {
    {coder_variant::scalar, as_variant<coder_variant::scalar>},
    {coder_variant::two_streams, as_variant<coder_variant::two_streams>},
    {coder_variant::avx2_lanes, as_variant<coder_variant::avx2_lanes>},
    {coder_variant::avx512_lanes, as_variant<coder_variant::avx512_lanes>},
};

// The variants are timed on these, in the conversion's calls of 64,000.
constexpr const char* VARIANT_KINDS[] = {"speech", "espeak", "tone_1khz", "square_4", "square_20", "noise"};
constexpr std::size_t VARIANT_CALL = 64000;

// Codes the whole signal in calls of `call` samples, carrying the state.
void run_coder(benchmark::State& state, coder_function coder, const std::string& kind, std::size_t call) {
    const samples_t& samples = signals().at(kind);
    const std::size_t whole = samples.size() / call * call;
    std::vector<std::uint8_t> codes(call / 2 + 1);
    for (auto _ : state) {
        adpcm_state coder_state{0, INITIAL_STEP_INDEX};
        for (std::size_t at = 0; at < whole; at += call) {
            coder(samples.data() + at, codes.data(), static_cast<int>(call), &coder_state);
            benchmark::DoNotOptimize(codes.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(whole));
}

// Remembers samples per second by benchmark name, to print ratios at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto found = run.counters.find("items_per_second");
            if (found == run.counters.end()) continue;
            // With repetitions, the median stands for the name.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                rates[run.run_name.str()] = found->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

struct call_size {
    const char* name;
    std::size_t samples;
};

constexpr call_size TWO_STREAM_CALLS[] = {{"24000", 24000}, {"64000", 64000}, {"whole", SIGNAL_SAMPLES}};

void print_ratio(const char* label, double rate, double base, const char* base_label) {
    if (rate > 0 && base > 0)
        std::printf("%-26s %10.1f %10.1f %8.2f   (%s)\n", label, rate / 1e6, base / 1e6, rate / base, base_label);
}

}  // namespace

int main(int argc, char** argv) {
    make_signals();
    std::vector<std::string> kinds;
    for (const auto& [kind, samples] : signals()) kinds.push_back(kind);

    for (const std::string& kind : kinds) {
        benchmark::RegisterBenchmark(("shipped/" + kind + "/1000").c_str(), run_coder, adpcm_encode, kind, 1000);
        benchmark::RegisterBenchmark(("reference/" + kind + "/1000").c_str(), run_coder, reference_encode, kind, 1000);
        for (const call_size& call : TWO_STREAM_CALLS) {
            const std::string suffix = kind + "/" + call.name;
            benchmark::RegisterBenchmark(("one_stream/" + suffix).c_str(), run_coder, one_stream, kind, call.samples);
            benchmark::RegisterBenchmark(("shipped/" + suffix).c_str(), run_coder, adpcm_encode, kind, call.samples);
        }
    }
    for (const char* kind : VARIANT_KINDS) {
        if (signals().count(kind) == 0) continue;
        for (const variant_row& row : VARIANT_ROWS) {
            if (!adpcm_variant_runs(row.variant)) continue;
            benchmark::RegisterBenchmark(
                ("variant/" + std::string(adpcm_variant_name(row.variant)) + "/" + kind + "/64000").c_str(),
                run_coder, row.coder, kind, VARIANT_CALL);
        }
    }
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto& rates = reporter.rates;
    std::printf("\n%-26s %10s %10s %8s\n", "input/call", "Ms/s", "base Ms/s", "ratio");
    for (const std::string& kind : kinds) {
        const std::string block = kind + "/1000";
        print_ratio(("shipped/" + block).c_str(), rates["shipped/" + block], rates["reference/" + block],
                    "reference");
        for (const call_size& call : TWO_STREAM_CALLS) {
            const std::string suffix = kind + "/" + call.name;
            print_ratio(("shipped/" + suffix).c_str(), rates["shipped/" + suffix], rates["one_stream/" + suffix],
                        "one stream");
        }
    }
    std::printf("\nvariants in calls of 64,000 (shipped here: %s); M samples/s and the ratio to scalar\n%-12s",
                adpcm_variant_name(adpcm_best_variant()), "input");
    for (const variant_row& row : VARIANT_ROWS)
        if (adpcm_variant_runs(row.variant)) std::printf(" %18s", adpcm_variant_name(row.variant));
    std::printf("\n");
    for (const char* kind : VARIANT_KINDS) {
        if (signals().count(kind) == 0) continue;
        const double scalar = rates["variant/scalar/" + std::string(kind) + "/64000"];
        std::printf("%-12s", kind);
        for (const variant_row& row : VARIANT_ROWS) {
            if (!adpcm_variant_runs(row.variant)) continue;
            const double rate = rates["variant/" + std::string(adpcm_variant_name(row.variant)) + "/" + kind + "/64000"];
            std::printf(" %10.1f (%5.2f)", rate / 1e6, scalar > 0 ? rate / scalar : 0.0);
        }
        std::printf("\n");
    }
    return 0;
}
