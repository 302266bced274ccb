// The two-stream variant of the coder (adpcm_streams.cpp). Long calls may be
// shared between two interleaved streams, the second starting from a guessed
// state and repaired where the guess was wrong. None of that may show: the
// same bytes and state as the reference coder, for any call, signal and plan,
// and each way a segment can end is reached on purpose.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/adpcm.h"
#include "adpcm_reference.h"
#include "codec/adpcm_streams.h"
#include "coder_checks.h"
#include "signals.h"

using namespace sorvel::codec;

namespace {

// The calls a conversion makes once it hands the coder longer runs, and more.
TEST(CoderTwoStreams, LongCallsOnEverySignalMatchReference) {
    for (const long_signal& signal : long_signals()) {
        for (const std::size_t call : {4096u, 24000u, 24001u, 64000u, 150002u, 300000u}) {
            adpcm_state state = FILE_START;
            for (std::size_t at = 0; at + call <= signal.samples.size(); at += call) {
                const samples_t part(signal.samples.begin() + static_cast<std::ptrdiff_t>(at),
                                     signal.samples.begin() + static_cast<std::ptrdiff_t>(at + call));
                ASSERT_TRUE(matches_reference(part, state, &state))
                    << signal.name << " call " << call << " at " << at;
            }
        }
    }
}

// Random lengths, starting states, places in the signal and splits, with the
// kept-state capacity and the trial segment shrunk so that short calls are
// cut into many segments.
TEST(CoderTwoStreams, RandomCallsStatesAndSplitsMatchReference) {
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t limit) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % limit);
    };
    const auto& signals = long_signals();
    for (int round = 0; round < 300; ++round) {
        const long_signal& signal = signals[static_cast<std::size_t>(round) % signals.size()];
        const int count = next(round % 3 == 0 ? 70000 : 6000);
        const int offset = next(static_cast<std::uint32_t>(signal.samples.size()) - 70000);
        const samples_t part(signal.samples.begin() + offset, signal.samples.begin() + offset + count);
        const segment_plan plan{next(600), next(3000), 1 + next(round % 2 ? 8 : MAX_KEPT_STATES)};
        // Mostly states a conversion reaches, sometimes one past the safe range.
        const adpcm_state start = round % 10 == 9 ? adpcm_state{next(60000) - 30000, next(49)}
                                                  : adpcm_state{next(4484) - 2242, next(49)};
        ASSERT_TRUE(matches_reference(part, start, plan))
            << signal.name << " round " << round << " count " << count << " plan " << plan.min_count << "/"
            << plan.first_segment << "/" << plan.kept_states;
    }
}

// Each way a segment's second stream can end, reached on purpose: its guess
// was right, its state met a kept one after a repair, or never met one (on a
// tone, and on speech once the kept states are too few to reach the meeting
// point). The bytes stay exact on every path.
struct repair_case {
    const char* name;
    samples_t (*make_samples)();  // made when the test runs
    segment_plan plan;
    settle_outcome path;
};

void PrintTo(const repair_case& c, std::ostream* os) { *os << c.name; }

class CoderRepairPaths : public ::testing::TestWithParam<repair_case> {};

TEST_P(CoderRepairPaths, PathIsReachedAndBytesMatchReference) {
    if (!ADPCM_TWO_STREAMS) GTEST_SKIP() << "this build codes one stream";
    const repair_case& c = GetParam();
    settle_counts counts{};
    ASSERT_TRUE(matches_reference(c.make_samples(), FILE_START, c.plan, &counts)) << c.name;
    EXPECT_GT(counts[c.path], 0) << "exact " << counts[settle_outcome::start_was_true] << ", met "
                                 << counts[settle_outcome::met_after_repair] << ", never "
                                 << counts[settle_outcome::never_met];
}

INSTANTIATE_TEST_SUITE_P(
    TwoStreams, CoderRepairPaths,
    ::testing::Values(repair_case{"guess_exact_on_silence", [] { return samples_t(64000, 0); }, SEGMENT_PLAN,
                                  settle_outcome::start_was_true},
                      repair_case{"met_after_repair_on_speech", [] { return speech_like(64000, 31); },
                                  SEGMENT_PLAN, settle_outcome::met_after_repair},
                      repair_case{"met_after_repair_in_short_segments", [] { return speech_like(64000, 1); },
                                  {4096, 2048, 32}, settle_outcome::met_after_repair},
                      repair_case{"never_met_on_a_tone", [] { return sine_1000hz(64000); }, SEGMENT_PLAN,
                                  settle_outcome::never_met},
                      repair_case{"never_met_on_speech_with_one_kept_state", [] { return speech_with_clicks(64000); },
                                  {4096, 2048, 1}, settle_outcome::never_met}),
    [](const auto& info) { return std::string(info.param.name); });

// Once a segment's states never meet, the rest of the call goes as one
// stream: a steady tone costs one short trial segment, not a whole call.
TEST(CoderTwoStreams, ToneGoesToOneStreamAfterTheTrialSegment) {
    if (!ADPCM_TWO_STREAMS) GTEST_SKIP() << "this build codes one stream";
    settle_counts counts{};
    ASSERT_TRUE(matches_reference(sine_1000hz(64000), FILE_START, SEGMENT_PLAN, &counts));
    EXPECT_EQ(counts[settle_outcome::never_met], 1);
    EXPECT_EQ(counts[settle_outcome::start_was_true] + counts[settle_outcome::met_after_repair], 0);
}

}  // namespace

// Every variant of the coder this machine runs (the plain table coder, two
// streams, AVX2 and AVX-512 lanes), forced by name rather than left to the
// processor's choice, codes every signal in the calls a conversion makes and
// longer ones into the reference coder's bytes and state.
TEST(CoderVariants, EveryVariantOnEverySignalMatchesReference) {
    for (const coder_variant variant : variants_here()) {
        for (const long_signal& signal : long_signals()) {
            for (const std::size_t call : {4096u, 24001u, 64000u, 300000u}) {
                adpcm_state state = FILE_START;
                for (std::size_t at = 0; at + call <= signal.samples.size(); at += call) {
                    const samples_t part(signal.samples.begin() + static_cast<std::ptrdiff_t>(at),
                                         signal.samples.begin() + static_cast<std::ptrdiff_t>(at + call));
                    ASSERT_TRUE(matches_reference(part, state, adpcm_plan_of(variant), nullptr, variant))
                        << adpcm_variant_name(variant) << " " << signal.name << " call " << call << " at " << at;
                    state = run_coder(reference_encode, part, state).state;
                }
            }
        }
    }
}

// Random lengths, starts (sometimes outside the safe range), places and
// plans, with few kept states so that calls are cut into many segments of
// every length, for each variant that runs here.
TEST(CoderVariants, RandomCallsStatesAndPlansMatchReference) {
    std::uint32_t seed = 4242;
    auto next = [&seed](std::uint32_t limit) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % limit);
    };
    const auto& signals = long_signals();
    for (const coder_variant variant : variants_here()) {
        for (int round = 0; round < 200; ++round) {
            const long_signal& signal = signals[static_cast<std::size_t>(round) % signals.size()];
            const int count = next(round % 3 == 0 ? 70000 : 9000);
            const int offset = next(static_cast<std::uint32_t>(signal.samples.size()) - 70000);
            const samples_t part(signal.samples.begin() + offset, signal.samples.begin() + offset + count);
            const segment_plan plan{next(600), next(6000), 1 + next(round % 2 ? 8 : MAX_KEPT_STATES)};
            const adpcm_state start = round % 10 == 9 ? adpcm_state{next(60000) - 30000, next(49)}
                                                      : adpcm_state{next(4484) - 2242, next(49)};
            ASSERT_TRUE(matches_reference(part, start, plan, nullptr, variant))
                << adpcm_variant_name(variant) << " " << signal.name << " round " << round << " count " << count
                << " plan " << plan.min_count << "/" << plan.first_segment << "/" << plan.kept_states;
        }
    }
}

// In lanes, each way a part can settle is reached, and a tone still costs
// one trial segment before the rest of the call goes as one stream: two
// streams' where they run, else the lanes'.
TEST(CoderVariants, LanesReachEverySettlingAndFallBackOnATone) {
    for (const coder_variant variant : variants_here()) {
        if (adpcm_lanes_of(variant) < 4) continue;
        const segment_plan& plan = adpcm_plan_of(variant);
        settle_counts silence{};
        ASSERT_TRUE(matches_reference(samples_t(64000, 0), FILE_START, plan, &silence, variant));
        EXPECT_GT(silence[settle_outcome::start_was_true], 0) << adpcm_variant_name(variant);
        settle_counts speech{};
        ASSERT_TRUE(matches_reference(speech_like(64000, 31), FILE_START, plan, &speech, variant));
        EXPECT_GT(speech[settle_outcome::met_after_repair], 0) << adpcm_variant_name(variant);
        settle_counts tone{};
        ASSERT_TRUE(matches_reference(sine_1000hz(64000), FILE_START, plan, &tone, variant));
        EXPECT_GT(tone[settle_outcome::never_met], 0) << adpcm_variant_name(variant);
        // Only the parts of the first segment were tried.
        const int trial_parts = ADPCM_TWO_STREAMS ? 1 : adpcm_lanes_of(variant) - 1;
        EXPECT_EQ(tone[settle_outcome::start_was_true] + tone[settle_outcome::met_after_repair] +
                      tone[settle_outcome::never_met],
                  trial_parts)
            << adpcm_variant_name(variant);
    }
}
