// One stream coded as segments apart, as the threads of a long conversion
// code it (adpcm_segments.cpp): each segment from a start guessed from the
// samples before it, in pairs or alone and in any order, then settled in
// order. Whatever the signal and wherever the cuts fall, the bytes and the
// state are the reference coder's, and each way of settling is reached on
// purpose.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/adpcm.h"
#include "codec/adpcm_segments.h"
#include "coder_checks.h"
#include "signals.h"

using namespace sorvel::codec;

namespace {

struct segmented {
    coded result;
    settle_counts settled;
};

// Cuts the samples at `cuts` (ascending, even) and codes each segment apart,
// the first from `start` and every other from a start guessed from the
// samples before it, in pairs or alone, the last first, as threads may; then
// settles them in order.
segmented code_in_segments(const samples_t& samples, adpcm_state start, const std::vector<int>& cuts,
                           bool in_pairs, coder_variant variant = coder_variant::two_streams) {
    std::vector<int> edges{0};
    edges.insert(edges.end(), cuts.begin(), cuts.end());
    edges.push_back(static_cast<int>(samples.size()));
    const int count = static_cast<int>(edges.size()) - 1;
    const std::size_t stored = (samples.size() + 1) / 2;
    bytes out(stored + 8, 0xA5);
    const auto segments = std::make_unique<adpcm_segment[]>(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        adpcm_segment& segment = segments[static_cast<std::size_t>(k)];
        segment.samples = samples.data() + edges[static_cast<std::size_t>(k)];
        segment.out = out.data() + edges[static_cast<std::size_t>(k)] / 2;
        segment.count = edges[static_cast<std::size_t>(k) + 1] - edges[static_cast<std::size_t>(k)];
        if (k == 0)
            segment.start = start;
        else
            adpcm_guess_start(segment, segment.samples, edges[static_cast<std::size_t>(k)]);
    }
    const int step = in_pairs ? adpcm_lanes_of(variant) : 1;
    for (int k = (count - 1) / step * step; k >= 0; k -= step) {
        adpcm_segment* group[MAX_LANES];
        const int members = count - k < step ? count - k : step;
        for (int m = 0; m < members; ++m) group[m] = &segments[static_cast<std::size_t>(k + m)];
        adpcm_code_segment_group(group, members, variant);
    }
    segmented run;
    adpcm_state state = start;
    for (int k = 0; k < count; ++k) ++run.settled[adpcm_settle_segment(segments[static_cast<std::size_t>(k)], &state)];
    for (std::size_t i = stored; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "byte " << i << " written";
    out.resize(stored);
    run.result = {out, state};
    return run;
}

::testing::AssertionResult segments_match_reference(const samples_t& samples, adpcm_state start,
                                                    const std::vector<int>& cuts, bool in_pairs,
                                                    segmented* run = nullptr,
                                                    coder_variant variant = coder_variant::two_streams) {
    const segmented shipped = code_in_segments(samples, start, cuts, in_pairs, variant);
    if (run != nullptr) *run = shipped;
    return same_as_reference(shipped.result, samples, start);
}

// Cuts where the conversion makes them (pieces of 24,000), and where nothing
// lines up: next to the start (less warm-up than a guess wants), on and
// beside interval and warm-up lengths, an empty segment, the longest ones, an
// odd last one.
struct cut_layout {
    const char* name;
    std::vector<int> cuts;
    int length;  // samples of the signal used
};

const std::vector<cut_layout>& cut_layouts() {
    static const std::vector<cut_layout> layouts = {
        {"pieces_of_24000", {24000, 48000, 72000, 96000, 120000, 144000, 168000, 192000, 216000, 240000, 264000}, 288000},
        {"awkward",
         {2, 64, 66, 256, 258, 514, 1000, 1002, 4098, 32768, 32768, 32768 + MAX_SEGMENT_SAMPLES,
          32770 + MAX_SEGMENT_SAMPLES, 32770 + 2 * MAX_SEGMENT_SAMPLES - 64, 32770 + 3 * MAX_SEGMENT_SAMPLES - 64,
          32770 + 4 * MAX_SEGMENT_SAMPLES - 64},
         32770 + 5 * MAX_SEGMENT_SAMPLES - 65},
        {"one_short_segment_after_a_long_one", {MAX_SEGMENT_SAMPLES}, MAX_SEGMENT_SAMPLES + 63},
    };
    return layouts;
}

TEST(CoderSegments, EverySignalAndCutLayoutMatchesReference) {
    for (const long_signal& signal : long_signals()) {
        for (const cut_layout& layout : cut_layouts()) {
            const samples_t part(signal.samples.begin(), signal.samples.begin() + layout.length);
            for (const bool in_pairs : {true, false})
                ASSERT_TRUE(segments_match_reference(part, FILE_START, layout.cuts, in_pairs))
                    << signal.name << " " << layout.name << (in_pairs ? " in pairs" : " alone");
        }
    }
}

// Groups of as many segments as each variant codes at once (two streams, 4
// or 8 lanes, or one by one), the last group first, with the same cuts: a
// group may be short, hold an empty or an odd segment, or segments of
// different lengths, and its first member may start outside the safe range.
TEST(CoderSegments, EveryVariantInGroupsMatchesReference) {
    for (const coder_variant variant : variants_here()) {
        for (const long_signal& signal : long_signals()) {
            for (const cut_layout& layout : cut_layouts()) {
                const samples_t part(signal.samples.begin(), signal.samples.begin() + layout.length);
                ASSERT_TRUE(segments_match_reference(part, FILE_START, layout.cuts, true, nullptr, variant))
                    << adpcm_variant_name(variant) << " " << signal.name << " " << layout.name;
            }
        }
        const samples_t speech = speech_like(50000, 41);
        for (const adpcm_state start : {adpcm_state{30000, 48}, adpcm_state{2241, 47}, adpcm_state{0x12345, 99}})
            ASSERT_TRUE(segments_match_reference(speech, start, {6000, 12000, 18000, 24000, 30000, 36000, 42000},
                                                 true, nullptr, variant))
                << adpcm_variant_name(variant) << " start " << start.predictor << "/" << start.step_index;
    }
}

// A stream that starts or is settled from a state the coder never reaches
// (the predictor far outside the 12-bit range) takes the algorithm's 16-bit
// arithmetic, as the plain coder does.
TEST(CoderSegments, StartsOutsideTheReachableRangeMatchReference) {
    const samples_t speech = speech_like(50000, 41);
    for (const adpcm_state start : {adpcm_state{30000, 48}, adpcm_state{-30000, 0}, adpcm_state{2241, 47},
                                    adpcm_state{-2242, 47}, adpcm_state{0x12345, 99}}) {
        ASSERT_TRUE(segments_match_reference(speech, start, {20000, 20002, 40000}, true))
            << "start " << start.predictor << "/" << start.step_index;
    }
}

struct settle_case {
    const char* name;
    samples_t (*make_samples)();  // made when the test runs
    settle_outcome path;
};

void PrintTo(const settle_case& c, std::ostream* os) { *os << c.name; }

class CoderSettlePaths : public ::testing::TestWithParam<settle_case> {};

// Each way of settling a segment is reached, and its bytes are right.
TEST_P(CoderSettlePaths, PathIsReachedAndBytesMatchReference) {
    const settle_case& c = GetParam();
    segmented run;
    ASSERT_TRUE(segments_match_reference(c.make_samples(), FILE_START, {24000, 48000, 72000}, true, &run));
    EXPECT_GE(run.settled[c.path], 1) << "exact " << run.settled[settle_outcome::start_was_true] << ", met "
                                      << run.settled[settle_outcome::met_after_repair] << ", never "
                                      << run.settled[settle_outcome::never_met];
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CoderSettlePaths,
    ::testing::Values(
        settle_case{"start_true_on_silence", [] { return samples_t(96000, 0); }, settle_outcome::start_was_true},
        settle_case{"met_on_noise", [] { return random_samples(96000, 77); }, settle_outcome::met_after_repair},
        settle_case{"never_met_on_a_tone", [] { return sine_1000hz(96000); }, settle_outcome::never_met}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
