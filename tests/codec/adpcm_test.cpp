#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/adpcm.h"
#include "adpcm_reference.h"
#include "codec/adpcm_segments.h"
#include "codec/adpcm_streams.h"
#include "signals.h"
#include "wave_builder.h"

namespace {

using samples_t = std::vector<std::int16_t>;

struct coded {
    bytes stored;
    adpcm_state state;
};

// Runs a coder on one call's worth of samples and returns every byte it
// stored, (count + 1) / 2 of them, and the state it left. Bytes past that are
// checked to be untouched.
template <typename Coder>
coded run_coder(Coder coder, const samples_t& samples, adpcm_state start) {
    const int count = static_cast<int>(samples.size());
    const std::size_t stored = count > 0 ? (static_cast<std::size_t>(count) + 1) / 2 : 0;
    bytes out(stored + 8, 0xA5);
    adpcm_state state = start;
    coder(samples.data(), out.data(), count, &state);
    for (std::size_t i = stored; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "byte " << i << " written";
    out.resize(stored);
    return {out, state};
}

// Every file starts from predictor 0 and step index 16; written out here so
// that a wrong starting index in the coder's header cannot hide.
constexpr adpcm_state FILE_START{0, 16};

coded encode(const samples_t& samples, adpcm_state start = FILE_START) {
    return run_coder(adpcm_encode, samples, start);
}

std::string hex(const bytes& data) {
    std::string text;
    char pair[4];
    for (std::uint8_t byte : data) {
        std::snprintf(pair, sizeof pair, "%02x ", byte);
        text += pair;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

samples_t repeat(std::int16_t value, std::size_t count) { return samples_t(count, value); }

struct vector_case {
    const char* name;
    samples_t samples;
    adpcm_state start;
    std::string stored;  // every byte stored, in hex
    adpcm_state end;
};

void PrintTo(const vector_case& c, std::ostream* os) { *os << c.name; }

class CoderVectors : public ::testing::TestWithParam<vector_case> {};

TEST_P(CoderVectors, StoresKnownBytesAndState) {
    const vector_case& c = GetParam();
    const coded shipped = encode(c.samples, c.start);
    EXPECT_EQ(hex(shipped.stored), c.stored);
    EXPECT_EQ(shipped.state.predictor, c.end.predictor);
    EXPECT_EQ(shipped.state.step_index, c.end.step_index);

    const coded oracle = run_coder(reference_encode, c.samples, c.start);
    EXPECT_EQ(hex(oracle.stored), c.stored) << "reference coder";
    EXPECT_EQ(oracle.state.predictor, c.end.predictor) << "reference coder";
    EXPECT_EQ(oracle.state.step_index, c.end.step_index) << "reference coder";
}

std::string repeat_hex(const std::string& byte, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += (i ? " " : "") + byte;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Dialogic, CoderVectors,
    ::testing::Values(
        vector_case{"eight_silent", repeat(0, 8), {0, 16}, "08 80 08 80", {0, 8}},
        vector_case{"sixteen_silent", repeat(0, 16), {0, 16}, "08 80 08 80 08 80 80 80", {1, 0}},
        vector_case{"settled_silence", repeat(0, 64), {0, 16},
                    "08 80 08 80 08 " + repeat_hex("80", 27), {1, 0}},
        vector_case{"up_then_down", {15, -1}, {0, 16}, "08", {1, 14}},
        vector_case{"down_then_up", {-1, 15}, {0, 16}, "80", {-1, 14}},
        vector_case{"single_minus_one", {-1}, {0, 16}, "80", {-9, 15}},
        vector_case{"single_fifteen", {15}, {0, 16}, "00", {9, 15}},
        vector_case{"full_scale_positive", repeat(32767, 4), {0, 16}, "77 75", {2055, 44}},
        vector_case{"full_scale_negative", repeat(-32768, 4), {0, 16}, "ff fd", {-2055, 44}},
        vector_case{"slow_ramp", {16, 32, 48, 64, 80, 96, 112, 128}, {0, 16}, "08 08 08 00", {12, 8}},
        vector_case{"odd_count_pending_nibble", {1000, -1000, 1000}, {0, 16}, "3f 30", {63, 22}},
        vector_case{"extreme_high", {-32768, 2208, -32768, 12688, 32752}, {0, 16}, "f7 f7 30", {2241, 47}},
        vector_case{"extreme_low", {2032, -944, -32768, 5104, -32768, -32768}, {0, 16}, "7c f7 fa",
                    {-2242, 47}},
        vector_case{"empty_narrows_state", {}, {0x10000 + 5, 0x30000 + 20}, "", {5, 20}},
        vector_case{"empty_sign_extends_state", {}, {0xFFF0, 0x10007}, "", {-16, 7}},
        // Every code once, each diff exactly on its threshold, no clamping:
        //  x     pred idx step  diff code -> pred idx  | x     pred idx step  diff code -> pred idx
        //  0       0  16   73     0   0  ->    9  15  | 8       9  15   66    -1   8  ->    1  14
        //  1       1  14   60     0   0  ->    8  13  | 7       8  13   55    -1   8  ->    2  12
        //  14      2  12   50    12   1  ->   20  11  | 9      20  11   45   -11   9  ->    4  10
        //  24      4  10   41    20   2  ->   29   9  | 11     29   9   37   -18  10  ->    7   8
        //  41      7   8   34    34   4  ->   45  10  | 4      45  10   41   -41  12  ->   -1  12
        //  36     -1  12   50    37   3  ->   42  11  | 9      42  11   45   -33  11  ->    4  10
        //  55      4  10   41    51   5  ->   60  14  | -15    60  14   60   -75  13  ->  -22  18
        //  110   -22  18   88   132   6  ->  121  24  | -114  121  24  157  -235  14  -> -133  30
        //  354  -133  30  279   487   7  ->  388  38  | -658  388  38  598 -1046  15  -> -732  46
        vector_case{"every_code_once",
                    {0, 128, 16, 112, 224, 144, 384, 176, 656, 64, 576, 144, 880, -240, 1760, -1824, 5664, -10528},
                    {0, 16},
                    "08 08 19 2a 4c 3b 5d 6e 7f",
                    {-732, 46}},
        vector_case{"index_above_range_clamped", {0}, {0, 1000}, "00", {194, 47}},
        vector_case{"index_below_range_clamped", {0}, {0, -7}, "00", {2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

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
    const samples_t decoded = reference_decode(codes.stored);
    ASSERT_EQ(decoded.size(), speech.size());
    EXPECT_GE(snr_db(speech, decoded), 20.0);

    bytes swapped = codes.stored;
    for (auto& byte : swapped) byte = static_cast<std::uint8_t>(byte << 4 | byte >> 4);
    EXPECT_LT(snr_db(speech, reference_decode(swapped)), 10.0) << "a swapped nibble order must be audible";
}

}  // namespace

namespace {

// Side by side with the step-by-step reference coder: every byte stored and
// every state returned must be the same.
struct differential_signal {
    const char* name;
    samples_t samples;
};

samples_t square_wave(std::size_t count, std::size_t half_period) {
    samples_t out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = (i / half_period) % 2 ? -32768 : 32767;
    return out;
}

samples_t slow_ramp(std::size_t count) {
    samples_t out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(-32768 + static_cast<int>((i * 3) % 65536));
    return out;
}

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

void expect_same_as_reference(const samples_t& samples, adpcm_state start, const std::string& where) {
    const coded shipped = encode(samples, start);
    const coded oracle = run_coder(reference_encode, samples, start);
    ASSERT_EQ(shipped.stored, oracle.stored) << where;
    ASSERT_EQ(shipped.state.predictor, oracle.state.predictor) << where;
    ASSERT_EQ(shipped.state.step_index, oracle.state.step_index) << where;
}

TEST(CoderDifferential, WholeSignalsInBlocksMatchReference) {
    for (const differential_signal& signal : differential_signals()) {
        adpcm_state shipped_state = FILE_START;
        adpcm_state oracle_state = FILE_START;
        std::uint8_t shipped_codes[500];
        std::uint8_t oracle_codes[500];
        for (std::size_t at = 0; at + 1000 <= signal.samples.size(); at += 1000) {
            adpcm_encode(signal.samples.data() + at, shipped_codes, 1000, &shipped_state);
            reference_encode(signal.samples.data() + at, oracle_codes, 1000, &oracle_state);
            ASSERT_EQ(std::memcmp(shipped_codes, oracle_codes, sizeof shipped_codes), 0)
                << signal.name << " block at " << at;
            ASSERT_EQ(shipped_state.predictor, oracle_state.predictor) << signal.name << " at " << at;
            ASSERT_EQ(shipped_state.step_index, oracle_state.step_index) << signal.name << " at " << at;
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
                expect_same_as_reference(block, {predictor, index},
                                         "index " + std::to_string(index) + " predictor " +
                                             std::to_string(predictor) + " size " + std::to_string(size));
                if (HasFatalFailure()) return;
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
            expect_same_as_reference(block, start,
                                     "state " + std::to_string(start.predictor) + "/" +
                                         std::to_string(start.step_index));
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace

namespace {

// Long calls may be shared between two interleaved streams, the second
// starting from a guessed state and repaired where the guess was wrong. None
// of that may show: the same bytes and state as the reference, for any call.
samples_t tone_1000hz(std::size_t count) { return sine_1000hz(count); }

samples_t quiet_noise(std::size_t count, std::uint32_t seed) {
    samples_t out = random_samples(count, seed);
    for (auto& sample : out) sample = static_cast<std::int16_t>(sample / 512);
    return out;
}

// Speech with a full-scale click every few thousand samples: the states of
// the two streams part and meet again.
samples_t speech_with_clicks(std::size_t count) {
    samples_t out = speech_like(count, 17);
    for (std::size_t i = 1500; i < count; i += 3331) out[i] = (i / 3331) % 2 ? 32767 : -32768;
    return out;
}

coded encode_planned(const samples_t& samples, adpcm_state start, const two_stream_plan& plan,
                     two_stream_counts* counts = nullptr) {
    return run_coder(
        [&](const std::int16_t* in, std::uint8_t* out, int count, adpcm_state* state) {
            adpcm_encode_planned(in, out, count, state, plan, counts);
        },
        samples, start);
}

void expect_plan_matches_reference(const samples_t& samples, adpcm_state start, const two_stream_plan& plan,
                                   const std::string& where, two_stream_counts* counts = nullptr) {
    const coded shipped = encode_planned(samples, start, plan, counts);
    const coded oracle = run_coder(reference_encode, samples, start);
    ASSERT_EQ(shipped.stored.size(), oracle.stored.size()) << where;
    for (std::size_t i = 0; i < oracle.stored.size(); ++i)
        ASSERT_EQ(shipped.stored[i], oracle.stored[i]) << where << ": byte " << i << " of " << oracle.stored.size();
    ASSERT_EQ(shipped.state.predictor, oracle.state.predictor) << where;
    ASSERT_EQ(shipped.state.step_index, oracle.state.step_index) << where;
}

struct long_signal {
    const char* name;
    samples_t samples;
};

const std::vector<long_signal>& long_signals() {
    static const std::vector<long_signal> signals = {
        {"speech", speech_like(300000, 31)},
        {"speech_with_clicks", speech_with_clicks(300000)},
        {"tone_1000hz", tone_1000hz(300000)},
        {"square_4", square_wave(300000, 4)},
        {"square_20", square_wave(300000, 20)},
        // Meets in the first segment and never in the second.
        {"square_50", square_wave(300000, 50)},
        {"noise", random_samples(300000, 77)},
        {"quiet_noise", quiet_noise(300000, 78)},
        {"silence", samples_t(300000, 0)},
        {"slow_ramp", slow_ramp(300000)},
    };
    return signals;
}

// The calls a conversion makes once it hands the coder longer runs, and more.
TEST(CoderTwoStreams, LongCallsOnEverySignalMatchReference) {
    for (const long_signal& signal : long_signals()) {
        for (const std::size_t call : {4096u, 24000u, 24001u, 64000u, 150002u, 300000u}) {
            adpcm_state state = FILE_START;
            for (std::size_t at = 0; at + call <= signal.samples.size(); at += call) {
                const samples_t part(signal.samples.begin() + static_cast<std::ptrdiff_t>(at),
                                     signal.samples.begin() + static_cast<std::ptrdiff_t>(at + call));
                const std::string where = std::string(signal.name) + " call " + std::to_string(call) + " at " +
                                          std::to_string(at);
                const coded shipped = encode(part, state);
                const coded oracle = run_coder(reference_encode, part, state);
                ASSERT_EQ(shipped.stored, oracle.stored) << where;
                ASSERT_EQ(shipped.state.predictor, oracle.state.predictor) << where;
                ASSERT_EQ(shipped.state.step_index, oracle.state.step_index) << where;
                state = shipped.state;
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
        const two_stream_plan plan{next(600), next(3000), 1 + next(round % 2 ? 8 : MAX_KEPT_STATES)};
        // Mostly states a conversion reaches, sometimes one past the safe range.
        const adpcm_state start = round % 10 == 9 ? adpcm_state{next(60000) - 30000, next(49)}
                                                  : adpcm_state{next(4484) - 2242, next(49)};
        expect_plan_matches_reference(part, start, plan,
                                      std::string(signal.name) + " round " + std::to_string(round) + " count " +
                                          std::to_string(count) + " plan " + std::to_string(plan.min_count) + "/" +
                                          std::to_string(plan.first_segment) + "/" +
                                          std::to_string(plan.kept_states));
        if (HasFatalFailure()) return;
    }
}

// Each way a segment's second stream can end, reached on purpose: its guess
// was right, its state met a kept one after a repair, or never met one (on a
// tone, and on speech once the kept states are too few to reach the meeting
// point). The bytes stay exact on every path.
struct repair_case {
    const char* name;
    samples_t samples;
    two_stream_plan plan;
    int two_stream_counts::*path;
};

void PrintTo(const repair_case& c, std::ostream* os) { *os << c.name; }

class CoderRepairPaths : public ::testing::TestWithParam<repair_case> {};

TEST_P(CoderRepairPaths, PathIsReachedAndBytesMatchReference) {
    if (!ADPCM_TWO_STREAMS) GTEST_SKIP() << "this build codes one stream";
    const repair_case& c = GetParam();
    two_stream_counts counts{};
    expect_plan_matches_reference(c.samples, FILE_START, c.plan, c.name, &counts);
    EXPECT_GT(counts.*c.path, 0) << "exact " << counts.guess_exact << ", met " << counts.met_after_repair
                                 << ", never " << counts.never_met;
}

INSTANTIATE_TEST_SUITE_P(
    TwoStreams, CoderRepairPaths,
    ::testing::Values(
        repair_case{"guess_exact_on_silence", samples_t(64000, 0), TWO_STREAM_PLAN, &two_stream_counts::guess_exact},
        repair_case{"met_after_repair_on_speech", speech_like(64000, 31), TWO_STREAM_PLAN,
                    &two_stream_counts::met_after_repair},
        repair_case{"met_after_repair_in_short_segments", speech_like(64000, 1), {4096, 2048, 32},
                    &two_stream_counts::met_after_repair},
        repair_case{"never_met_on_a_tone", tone_1000hz(64000), TWO_STREAM_PLAN, &two_stream_counts::never_met},
        repair_case{"never_met_on_speech_with_one_kept_state", speech_with_clicks(64000), {4096, 2048, 1},
                    &two_stream_counts::never_met}),
    [](const auto& info) { return std::string(info.param.name); });

// Once a segment's states never meet, the rest of the call goes as one
// stream: a steady tone costs one short trial segment, not a whole call.
TEST(CoderTwoStreams, ToneGoesToOneStreamAfterTheTrialSegment) {
    if (!ADPCM_TWO_STREAMS) GTEST_SKIP() << "this build codes one stream";
    two_stream_counts counts{};
    expect_plan_matches_reference(tone_1000hz(64000), FILE_START, TWO_STREAM_PLAN, "tone", &counts);
    EXPECT_EQ(counts.never_met, 1);
    EXPECT_EQ(counts.guess_exact + counts.met_after_repair, 0);
}

// ---- one stream coded as segments apart, then settled in order ----

struct segmented {
    coded result;
    int start_was_true = 0;
    int met_after_repair = 0;
    int never_met = 0;
};

// Cuts the samples at `cuts` (ascending, even) and codes each segment apart,
// the first from `start` and every other from a start guessed from the
// samples before it, in pairs or alone, the last first, as threads may; then
// settles them in order.
segmented code_in_segments(const samples_t& samples, adpcm_state start, const std::vector<int>& cuts,
                           bool in_pairs) {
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
    const int step = in_pairs ? 2 : 1;
    for (int k = (count - 1) / step * step; k >= 0; k -= step) {
        adpcm_segment* second = in_pairs && k + 1 < count ? &segments[static_cast<std::size_t>(k) + 1] : nullptr;
        adpcm_code_segments(segments[static_cast<std::size_t>(k)], second);
    }
    segmented run;
    adpcm_state state = start;
    for (int k = 0; k < count; ++k) {
        switch (adpcm_settle_segment(segments[static_cast<std::size_t>(k)], &state)) {
        case settle_outcome::start_was_true: ++run.start_was_true; break;
        case settle_outcome::met_after_repair: ++run.met_after_repair; break;
        case settle_outcome::never_met: ++run.never_met; break;
        }
    }
    for (std::size_t i = stored; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "byte " << i << " written";
    out.resize(stored);
    run.result = {out, state};
    return run;
}

void expect_segments_match_reference(const samples_t& samples, adpcm_state start, const std::vector<int>& cuts,
                                     bool in_pairs, const std::string& where, segmented* run = nullptr) {
    const segmented shipped = code_in_segments(samples, start, cuts, in_pairs);
    const coded oracle = run_coder(reference_encode, samples, start);
    ASSERT_EQ(shipped.result.stored.size(), oracle.stored.size()) << where;
    for (std::size_t i = 0; i < oracle.stored.size(); ++i)
        ASSERT_EQ(shipped.result.stored[i], oracle.stored[i]) << where << ": byte " << i;
    ASSERT_EQ(shipped.result.state.predictor, oracle.state.predictor) << where;
    ASSERT_EQ(shipped.result.state.step_index, oracle.state.step_index) << where;
    if (run != nullptr) *run = shipped;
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
                expect_segments_match_reference(part, FILE_START, layout.cuts, in_pairs,
                                                std::string(signal.name) + " " + layout.name +
                                                    (in_pairs ? " in pairs" : " alone"));
        }
    }
}

// A stream that starts or is settled from a state the coder never reaches
// (the predictor far outside the 12-bit range) takes the algorithm's 16-bit
// arithmetic, as the plain coder does.
TEST(CoderSegments, StartsOutsideTheReachableRangeMatchReference) {
    const samples_t speech = speech_like(50000, 41);
    for (const adpcm_state start : {adpcm_state{30000, 48}, adpcm_state{-30000, 0}, adpcm_state{2241, 47},
                                    adpcm_state{-2242, 47}, adpcm_state{0x12345, 99}}) {
        expect_segments_match_reference(speech, start, {20000, 20002, 40000}, true,
                                        "start " + std::to_string(start.predictor) + "/" +
                                            std::to_string(start.step_index));
    }
}

struct settle_case {
    const char* name;
    samples_t samples;
    int segmented::*path;
};

void PrintTo(const settle_case& c, std::ostream* os) { *os << c.name; }

class CoderSettlePaths : public ::testing::TestWithParam<settle_case> {};

// Each way of settling a segment is reached, and its bytes are right.
TEST_P(CoderSettlePaths, PathIsReachedAndBytesMatchReference) {
    const settle_case& c = GetParam();
    segmented run;
    expect_segments_match_reference(c.samples, FILE_START, {24000, 48000, 72000}, true, c.name, &run);
    EXPECT_GE(run.*c.path, 1) << "exact " << run.start_was_true << ", met " << run.met_after_repair << ", never "
                              << run.never_met;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CoderSettlePaths,
    ::testing::Values(settle_case{"start_true_on_silence", samples_t(96000, 0), &segmented::start_was_true},
                      settle_case{"met_on_noise", random_samples(96000, 77), &segmented::met_after_repair},
                      settle_case{"never_met_on_a_tone", tone_1000hz(96000), &segmented::never_met}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
