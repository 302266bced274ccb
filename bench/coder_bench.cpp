// Samples per second of the shipped coder and of the step-by-step reference
// coder, on the same inputs in the same run, and their ratio. Run with
// --benchmark_repetitions=5 for medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "adpcm.h"
#include "adpcm_reference.h"
#include "signals.h"

namespace {

constexpr std::size_t SIGNAL_SAMPLES = 1 << 20;
constexpr int BLOCK = 1000;

using coder_function = void (*)(const std::int16_t*, std::uint8_t*, int, adpcm_state*);

const std::vector<std::int16_t>& signal(const std::string& kind) {
    static const std::map<std::string, std::vector<std::int16_t>> signals = {
        {"speech", speech_like(SIGNAL_SAMPLES, 5)},
        {"random", random_samples(SIGNAL_SAMPLES, 5)},
        {"silence", std::vector<std::int16_t>(SIGNAL_SAMPLES, 0)},
    };
    return signals.at(kind);
}

// Codes the whole signal in blocks of 1000 samples, as a conversion does.
void run_coder(benchmark::State& state, coder_function coder, const std::string& kind) {
    const std::vector<std::int16_t>& samples = signal(kind);
    std::uint8_t codes[BLOCK / 2];
    for (auto _ : state) {
        adpcm_state coder_state{0, INITIAL_STEP_INDEX};
        for (std::size_t at = 0; at + BLOCK <= samples.size(); at += BLOCK) {
            coder(samples.data() + at, codes, BLOCK, &coder_state);
            benchmark::DoNotOptimize(codes);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(samples.size() / BLOCK * BLOCK));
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

}  // namespace

int main(int argc, char** argv) {
    for (const std::string kind : {"speech", "random", "silence"}) {
        benchmark::RegisterBenchmark(("shipped/" + kind).c_str(), run_coder, adpcm_encode, kind);
        benchmark::RegisterBenchmark(("reference/" + kind).c_str(), run_coder, reference_encode, kind);
    }
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-10s %16s %16s %8s\n", "input", "shipped Ms/s", "reference Ms/s", "ratio");
    for (const std::string kind : {"speech", "random", "silence"}) {
        const double shipped = reporter.rates["shipped/" + kind];
        const double reference = reporter.rates["reference/" + kind];
        if (shipped > 0 && reference > 0)
            std::printf("%-10s %16.1f %16.1f %8.2f\n", kind.c_str(), shipped / 1e6, reference / 1e6,
                        shipped / reference);
    }
    return 0;
}
