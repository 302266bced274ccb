// The coder (adpcm_encode): known vectors, the tables' definition, calls of
// any size as one stream, what an independent decoder hears, and the shipped
// coder side by side with the step-by-step reference coder.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "codec/adpcm.h"
#include "coder_checks.h"
#include "coder_vectors.h"
#include "signals.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

class CoderVectors : public ::testing::TestWithParam<coder_vector> {};

TEST_P(CoderVectors, StoresKnownBytesAndState) {
    const coder_vector& c = GetParam();
    const adpcm_state start{c.start_predictor, c.start_step_index};
    const coded shipped = encode(c.samples, start);
    EXPECT_EQ(hex(shipped.stored), c.stored);
    EXPECT_EQ(shipped.state.predictor, c.end_predictor);
    EXPECT_EQ(shipped.state.step_index, c.end_step_index);

    const coded oracle = run_coder(reference_encode, c.samples, start);
    EXPECT_EQ(hex(oracle.stored), c.stored) << "reference coder";
    EXPECT_EQ(oracle.state.predictor, c.end_predictor) << "reference coder";
    EXPECT_EQ(oracle.state.step_index, c.end_step_index) << "reference coder";
}

const auto vector_name = [](const auto& info) { return info.param.name; };

INSTANTIATE_TEST_SUITE_P(Dialogic, CoderVectors, ::testing::ValuesIn(coder_vectors()), vector_name);

// States that only the codec's own callers can give (the C library refuses
// them): fields read as their low 16 bits, sign-extended, and a step index
// outside 0..48 clamped.
INSTANTIATE_TEST_SUITE_P(
    StateFields, CoderVectors,
    ::testing::Values(coder_vector{"empty_narrows_state", {}, 0x10000 + 5, 0x30000 + 20, "", 5, 20},
                      coder_vector{"empty_sign_extends_state", {}, 0xFFF0, 0x10007, "", -16, 7},
                      coder_vector{"index_above_range_clamped", {0}, 0, 1000, "00", 194, 47},
                      coder_vector{"index_below_range_clamped", {0}, 0, -7, "00", 2, 0}),
    vector_name);

TEST(CoderSine, ThousandHertzBlockMatchesKnownCrcAndCarriesState) {
    const samples_t block = sine_1000hz(1000);
    const coded first = encode(block);
    ASSERT_EQ(first.stored.size(), 500u);
    EXPECT_EQ(hex(bytes(first.stored.begin(), first.stored.begin() + 16)),
              "07 78 db 91 52 19 bd 80 42 19 bc 91 43 19 cc 91");
    EXPECT_EQ(hex(bytes(first.stored.end() - 8, first.stored.end())), "43 19 da 91 35 19 cb 81");
    EXPECT_EQ(crc32(first.stored), 0x89d863c2u);
    EXPECT_EQ(first.state.predictor, -320);
    EXPECT_EQ(first.state.step_index, 32);

    const coded second = encode(block, first.state);
    EXPECT_EQ(hex(bytes(second.stored.begin(), second.stored.begin() + 8)), "34 19 cb 91 53 1a cb 91");
    EXPECT_EQ(crc32(second.stored), 0x8adc0069u);
    EXPECT_EQ(second.state.predictor, -388);
    EXPECT_EQ(second.state.step_index, 31);
}

TEST(CoderTables, StepSizesFollowTheirDefinition) {
    for (int i = 0; i <= MAX_STEP_INDEX; ++i)
        EXPECT_EQ(step_sizes[i], static_cast<std::int32_t>(std::floor(16.0 * std::pow(1.1, i)))) << i;
}

// Splitting a stream into calls of any even size must not change a byte.
TEST(CoderStream, EvenCallSizesCodeOneContinuousStream) {
    const samples_t signal = speech_like(6000, 3);
    const coded whole = encode(signal);
    for (std::size_t call : {2u, 10u, 998u, 1000u}) {
        bytes joined;
        adpcm_state state = FILE_START;
        for (std::size_t at = 0; at < signal.size(); at += call) {
            const std::size_t n = std::min(call, signal.size() - at);
            const coded part = encode(samples_t(signal.begin() + at, signal.begin() + at + n), state);
            joined.insert(joined.end(), part.stored.begin(), part.stored.end());
            state = part.state;
        }
        EXPECT_EQ(joined, whole.stored) << "calls of " << call;
        EXPECT_EQ(state.predictor, whole.state.predictor);
        EXPECT_EQ(state.step_index, whole.state.step_index);
    }
}

// An independent decoder hears the speech back: a wrong table entry, a wrong
// threshold or a swapped nibble order would drown it in noise.
TEST(CoderQuality, SpeechComesBackThroughTheDecoderAboveTwentyDecibels) {
    const samples_t speech = speech_like(80000, 11);
    const coded codes = encode(speech);
    const samples_t decoded = reference_decode_vox(codes.stored);
    ASSERT_EQ(decoded.size(), speech.size());
    EXPECT_GE(snr_db(speech, decoded), 20.0);

    bytes swapped = codes.stored;
    for (auto& byte : swapped) byte = static_cast<std::uint8_t>(byte << 4 | byte >> 4);
    EXPECT_LT(snr_db(speech, reference_decode_vox(swapped)), 10.0) << "a swapped nibble order must be audible";
}


// ---- side by side with the reference coder ----

struct differential_signal {
    const char* name;
    samples_t samples;
};

const std::vector<differential_signal>& differential_signals() {
    static const std::vector<differential_signal> signals = {
        {"random", random_samples(1 << 20, 99)},
        {"square_1", square_wave(1 << 18, 1)},
        {"square_3", square_wave(1 << 18, 3)},
        {"square_50", square_wave(1 << 18, 50)},
        {"silence", samples_t(1 << 18, 0)},
        {"slow_ramp", slow_ramp(1 << 18)},
        {"speech", speech_like(1 << 19, 21)},
    };
    return signals;
}

// Whole signals in blocks of 1000, as a conversion codes them.
TEST(CoderDifferential, WholeSignalsInBlocksMatchReference) {
    for (const differential_signal& signal : differential_signals()) {
        adpcm_state state = FILE_START;
        for (std::size_t at = 0; at + 1000 <= signal.samples.size(); at += 1000) {
            const samples_t block(signal.samples.begin() + static_cast<std::ptrdiff_t>(at),
                                  signal.samples.begin() + static_cast<std::ptrdiff_t>(at + 1000));
            ASSERT_TRUE(matches_reference(block, state, &state)) << signal.name << " block at " << at;
        }
    }
}

// Every step index with predictors across the whole reachable range, in the
// block sizes that exercise the pairing and the pending half byte.
TEST(CoderDifferential, EveryStartingStateAndBlockSizeMatchesReference) {
    const auto& signals = differential_signals();
    std::size_t turn = 0;
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) {
        for (std::int32_t predictor = -2242; predictor <= 2241; predictor += 59) {
            for (const int size : {0, 1, 2, 3, 999, 1000}) {
                const samples_t& source = signals[turn % signals.size()].samples;
                const std::size_t offset = (turn * 7919) % (source.size() - 1000);
                ++turn;
                const samples_t block(source.begin() + static_cast<std::ptrdiff_t>(offset),
                                      source.begin() + static_cast<std::ptrdiff_t>(offset) + size);
                ASSERT_TRUE(matches_reference(block, {predictor, index}))
                    << "index " << index << " predictor " << predictor << " size " << size;
            }
        }
    }
}

// States no conversion produces: predictors past the reachable range, where
// 16-bit values wrap, and fields with bits above the low 16.
TEST(CoderDifferential, StatesOutsideTheReachableRangeMatchReference) {
    const samples_t& noise = differential_signals()[0].samples;
    const samples_t& square = differential_signals()[1].samples;
    const adpcm_state states[] = {{32767, 48},  {-32768, 48}, {-32768, 0},  {2242, 0},
                                  {-2243, 30},  {20000, 16},  {-20000, 47}, {0x12345678, 0x7FFF0010},
                                  {-1, -1},     {0, 49},      {0, 32767},   {0, -32768}};
    for (const adpcm_state& start : states) {
        for (const samples_t* source : {&noise, &square}) {
            const samples_t block(source->begin(), source->begin() + 4001);
            ASSERT_TRUE(matches_reference(block, start)) << "state " << start.predictor << "/" << start.step_index;
        }
    }
}

}  // namespace
