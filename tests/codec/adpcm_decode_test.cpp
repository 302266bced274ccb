// The decoder (adpcm_decode): it retraces the coder's predictor on every
// stream a coder makes, follows the reference decoder on any bytes from any
// start, and decodes calls of any size as one stream.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "codec/adpcm.h"
#include "signals.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

samples_t decode(const bytes& vox, adpcm_state start = {0, INITIAL_STEP_INDEX}) {
    samples_t out(vox.size() * 2);
    adpcm_state state = start;
    adpcm_decode(vox.data(), out.data(), static_cast<int>(out.size()), &state);
    return out;
}

// The reference coder called one sample at a time: each code and the state
// the coder held after it.
struct coder_trace {
    std::vector<int> codes;
    std::vector<adpcm_state> after;
};

coder_trace trace_coder(const samples_t& samples) {
    coder_trace trace;
    adpcm_state state{0, 16};
    for (const std::int16_t sample : samples) {
        std::uint8_t byte = 0;
        reference_encode(&sample, &byte, 1, &state);
        trace.codes.push_back(byte >> 4);
        trace.after.push_back(state);
    }
    return trace;
}

bytes pack(const std::vector<int>& codes) {
    bytes out;
    for (std::size_t i = 0; i + 1 < codes.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(codes[i] << 4 | codes[i + 1]));
    return out;
}

// What the decoder must give for a predictor: times 16, saturated.
std::int16_t sample_of(const adpcm_state& state) {
    const int value = state.predictor * 16;
    return static_cast<std::int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

samples_t bundled_example() {
    const bytes wave = read_file(std::string(SORVEL_EXAMPLES_DIR) + "/hello.wav");
    return wave.size() < 46 ? samples_t{} : samples_from_bytes(wave.data() + 46, wave.size() - 46);
}

// Full-scale square waves and the two sequences that take the coder's
// predictor to its extremes, 2241 and -2242.
samples_t past_twelve_bits() {
    samples_t out;
    for (int period = 0; period < 20; ++period) {
        out.insert(out.end(), 12, 32767);
        out.insert(out.end(), 12, -32768);
    }
    for (std::int16_t sample : {-32768, 2208, -32768, 12688, 32752, 2032, -944, -32768, 5104, -32768, -32768})
        out.push_back(sample);
    out.insert(out.end(), 40, 0);
    if (out.size() % 2) out.push_back(0);
    return out;
}

struct encoded_case {
    const char* name;
    samples_t (*samples)();
    bool passes_twelve_bits;
};

void PrintTo(const encoded_case& c, std::ostream* os) { *os << c.name; }

class DecoderRetracesTheCoder : public ::testing::TestWithParam<encoded_case> {};

// Decoding a coded stream gives back, sample by sample, the predictor the
// coder held: whole, and one code per call, where the state shows the
// predictor itself even where the sample saturates. The reference decoder
// does the same.
TEST_P(DecoderRetracesTheCoder, PredictorAfterEveryCode) {
    const samples_t samples = GetParam().samples();
    ASSERT_FALSE(samples.empty());
    const coder_trace coder = trace_coder(samples);
    const bytes vox = pack(coder.codes);
    ASSERT_EQ(vox, reference_vox(samples)) << "one sample per call codes one stream";

    bool passed_twelve_bits = false;
    for (const adpcm_state& s : coder.after) passed_twelve_bits |= s.predictor > 2047 || s.predictor < -2048;
    EXPECT_EQ(passed_twelve_bits, GetParam().passes_twelve_bits);

    const samples_t decoded = decode(vox);
    const samples_t by_reference = reference_decode_vox(vox);
    adpcm_state state{0, INITIAL_STEP_INDEX};
    for (std::size_t i = 0; i < coder.codes.size(); ++i) {
        ASSERT_EQ(decoded[i], sample_of(coder.after[i])) << "sample " << i;
        ASSERT_EQ(by_reference[i], decoded[i]) << "reference decoder, sample " << i;
        const std::uint8_t alone = static_cast<std::uint8_t>(coder.codes[i] << 4);
        std::int16_t sample = 0;
        adpcm_decode(&alone, &sample, 1, &state);
        ASSERT_EQ(state.predictor, coder.after[i].predictor) << "code " << i;
        ASSERT_EQ(state.step_index, coder.after[i].step_index) << "code " << i;
        ASSERT_EQ(sample, decoded[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderRetracesTheCoder,
                         ::testing::Values(encoded_case{"bundled_example", bundled_example, false},
                                           encoded_case{"past_twelve_bits", past_twelve_bits, true},
                                           encoded_case{"speech", [] { return speech_like(40000, 21); }, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams no coder makes: every code from every start, runs that wrap the
// 16-bit predictor, and start states outside the range. The reference starts
// from the state as the decoder must read it.
TEST(Decoder, AnyBytesAndStartStatesMatchTheReference) {
    struct start_case {
        adpcm_state given;
        adpcm_state read_as;
    };
    bytes every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<std::uint8_t>(b));
    const std::vector<bytes> streams = {every_byte, bytes(4000, 0x77), bytes(4000, 0xFF),
                                        sample_bytes(random_samples(5000, 9))};
    const std::vector<start_case> starts = {
        {{0, 16}, {0, 16}},
        {{0, 0}, {0, 0}},
        {{-2242, 48}, {-2242, 48}},
        {{0x10000 + 30000, 0x20000 + 40}, {30000, 40}},  // the low 16 bits count
        {{0, 1000}, {0, 48}},                            // clamped at entry
        {{0, -7}, {0, 0}},
    };
    for (const bytes& vox : streams) {
        for (const start_case& s : starts) {
            const int count = static_cast<int>(vox.size() * 2);
            samples_t expected(vox.size() * 2);
            adpcm_state reference = s.read_as;
            reference_decode(vox.data(), expected.data(), count, &reference);
            samples_t out(vox.size() * 2 + 4, 0x5A5A);
            adpcm_state state = s.given;
            adpcm_decode(vox.data(), out.data(), count, &state);
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(out[i], expected[i]) << "sample " << i << " from " << s.given.predictor;
            for (std::size_t i = expected.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0x5A5A) << "written past";
            EXPECT_EQ(state.predictor, reference.predictor);
            EXPECT_EQ(state.step_index, reference.step_index);
        }
    }
}

TEST(Decoder, CallsOfAnyEvenSizeDecodeOneStreamAndAnOddCountUsesTheHighNibble) {
    const bytes vox = reference_vox(speech_like(9000, 4));
    const samples_t whole = decode(vox);
    for (std::size_t call : {2u, 1000u, 4096u}) {
        samples_t joined;
        adpcm_state state{0, INITIAL_STEP_INDEX};
        for (std::size_t at = 0; at < whole.size(); at += call) {
            samples_t part(std::min(call, whole.size() - at));
            adpcm_decode(vox.data() + at / 2, part.data(), static_cast<int>(part.size()), &state);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(joined, whole) << "calls of " << call;
    }
    samples_t three(4, 0x5A5A);
    adpcm_state state{0, INITIAL_STEP_INDEX};
    adpcm_decode(vox.data(), three.data(), 3, &state);
    EXPECT_EQ(samples_t(three.begin(), three.begin() + 3), samples_t(whole.begin(), whole.begin() + 3));
    EXPECT_EQ(three[3], 0x5A5A);
    adpcm_state untouched{123, 7};
    adpcm_decode(vox.data(), three.data(), 0, &untouched);
    EXPECT_EQ(untouched.predictor, 123);
    EXPECT_EQ(untouched.step_index, 7);
}

}  // namespace
