// The pipeline's pass: every sample a source gives reaches the take, at the
// output's rate and in its place in time, the converter's last samples
// included; the counting pass agrees with the pass that writes; a source's
// failure and a failed write end the pass with their own outcome.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/pipeline.h"

namespace {

enum class test_outcome { ok, read_failed, input_changed, write_failed };

// A source of `length` samples: 0 up to `step_at`, then 10000; given in
// blocks of uneven sizes, and failing with `failure` when asked for more
// once `fail_after` or more are given.
struct step_source {
    std::size_t length = 0;
    std::size_t step_at = 0;
    std::size_t given = 0;
    std::size_t fail_after = SIZE_MAX;
    test_outcome failure = test_outcome::ok;
    int calls = 0;

    test_outcome operator()(double* block, std::size_t room, std::size_t& count) {
        count = 0;
        if (given >= fail_after) return failure;
        const std::size_t uneven = 300 + static_cast<std::size_t>(calls++ % 7) * 211;
        while (count < room && count < uneven && given < length) block[count++] = given++ < step_at ? 0.0 : 10000.0;
        return test_outcome::ok;
    }
};

struct pass_case {
    std::uint32_t input_rate;
    std::uint32_t output_rate;
};

class PipelinePass : public testing::TestWithParam<pass_case> {};

TEST_P(PipelinePass, EverySampleArrivesInItsPlaceAndTheCountAgrees) {
    const pass_case c = GetParam();
    const std::size_t length = 3 * c.input_rate + 123;  // a little over 3 seconds
    double block[2048];
    std::vector<double> taken;
    rate_stage stage;
    ASSERT_TRUE(rate_stage_open(stage, c.input_rate, c.output_rate));
    step_source source{length, length / 2};
    const test_outcome outcome = run_pass<test_outcome>(stage, block, 2048, source, [&](double* s, std::size_t n) {
        taken.insert(taken.end(), s, s + n);
        return true;
    });
    ASSERT_EQ(outcome, test_outcome::ok);

    // The length at the new rate: the converter's delay drained at the end,
    // none of it left at the start.
    const double ratio = static_cast<double>(c.output_rate) / c.input_rate;
    const double expected_length = static_cast<double>(length) * ratio;
    EXPECT_NEAR(static_cast<double>(taken.size()), expected_length, 2.0);
    // The step half-way is half-way still.
    std::size_t crossing = 0;
    while (crossing < taken.size() && taken[crossing] < 5000.0) ++crossing;
    EXPECT_NEAR(static_cast<double>(crossing), static_cast<double>(length / 2) * ratio, 2.0);
    if (c.input_rate == c.output_rate) {
        for (std::size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(taken[i], i < length / 2 ? 0.0 : 10000.0) << "at " << i;
    }

    std::uint64_t counted = 0;
    rate_stage again;
    ASSERT_TRUE(rate_stage_open(again, c.input_rate, c.output_rate));
    step_source same{length, length / 2};
    EXPECT_EQ(count_samples<test_outcome>(
                  [&](auto&& take) { return run_pass<test_outcome>(again, block, 2048, same, take); }, counted),
              test_outcome::ok);
    EXPECT_EQ(counted, taken.size());
}

INSTANTIATE_TEST_SUITE_P(Rates, PipelinePass,
                         testing::Values(pass_case{8000, 8000}, pass_case{16000, 8000}, pass_case{44100, 8000},
                                         pass_case{8000, 11025}, pass_case{48000, 6000}),
                         [](const testing::TestParamInfo<pass_case>& info) {
                             return std::to_string(info.param.input_rate) + "_to_" +
                                    std::to_string(info.param.output_rate);
                         });

TEST(PipelinePassEnds, TheSourcesFailureIsThePasssOutcome) {
    for (const std::uint32_t output_rate : {8000u, 6000u}) {
        for (const test_outcome failure : {test_outcome::read_failed, test_outcome::input_changed}) {
            double block[1024];
            rate_stage stage;
            ASSERT_TRUE(rate_stage_open(stage, 8000, output_rate));
            step_source source{100000, 0, 0, 5000, failure};
            std::size_t taken = 0;
            const test_outcome outcome =
                run_pass<test_outcome>(stage, block, 1024, source, [&](double*, std::size_t n) {
                    taken += n;
                    return true;
                });
            EXPECT_EQ(outcome, failure) << output_rate;
            if (output_rate == 8000) {
                EXPECT_EQ(taken, source.given) << "every sample before the failure";
            }
        }
    }
}

TEST(PipelinePassEnds, AFailedWriteStopsThePassAtOnce) {
    for (const std::uint32_t output_rate : {8000u, 11025u}) {
        double block[1024];
        rate_stage stage;
        ASSERT_TRUE(rate_stage_open(stage, 8000, output_rate));
        step_source source{100000, 50000};
        int takes = 0;
        const test_outcome outcome =
            run_pass<test_outcome>(stage, block, 1024, source, [&](double*, std::size_t) { return ++takes < 3; });
        EXPECT_EQ(outcome, test_outcome::write_failed) << output_rate;
        EXPECT_EQ(takes, 3) << "no take after the one that failed";
        EXPECT_LT(source.given, 100000u) << "the source is not read to its end";
    }
}

}  // namespace
