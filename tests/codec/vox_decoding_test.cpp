// The decoders of every input kind (codec/vox_decoding.h): the multiply
// arithmetic against the reference model on any bytes from any start, in
// calls of any size, and each 8- and 16-bit kind against values of the
// test's own.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "codec/vox_decoding.h"
#include "g711_reference.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

bytes random_bytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    bytes out(count);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(generator());
    return out;
}

// Loud random codes drive the predictor into both 12-bit limits; quiet ones
// (magnitudes 0..3) walk the step index down to 0 and keep it there.
TEST(MultiplyArithmetic, FollowsTheReferenceFromEveryStartInCallsOfAnySize) {
    bytes quiet = random_bytes(3000, 7);
    for (std::uint8_t& b : quiet) b &= 0xBB;
    for (const bytes& codes : {random_bytes(5000, 1), quiet}) {
        for (std::int32_t index = 0; index <= 48; index += 6) {
            for (std::int32_t predictor : {0, 2047, -2048, 5000, -700}) {
                adpcm_state expected_state{predictor, index};
                std::vector<std::int16_t> expected(codes.size() * 2);
                reference_decode(codes.data(), expected.data(), static_cast<int>(expected.size()), &expected_state,
                                 reference_arithmetic::multiply);
                adpcm_state state{predictor, index};
                std::vector<std::int16_t> got(expected.size());
                // Calls of 1, 2, 3, ... codes, odd ones ending in a high nibble.
                std::size_t done = 0;
                for (int size = 1; done < got.size(); ++size) {
                    int count = size;
                    if (done + static_cast<std::size_t>(count) > got.size())
                        count = static_cast<int>(got.size() - done);
                    if (count % 2 != 0 && done + static_cast<std::size_t>(count) < got.size()) ++count;
                    adpcm_decode_multiply(codes.data() + done / 2, got.data() + done, count, &state);
                    done += static_cast<std::size_t>(count);
                }
                ASSERT_EQ(got, expected) << "index " << index << " predictor " << predictor;
                EXPECT_EQ(state.predictor, expected_state.predictor);
                EXPECT_EQ(state.step_index, expected_state.step_index);
            }
        }
    }
}

// Known steps: from index 0 (step 16) code 7 adds (15 * 16) >> 3 = 30 and
// moves to index 8 (step 34), where code 15 takes away (15 * 34) >> 3 = 63
// and moves to index 16 (step 73); code 1 there adds (3 * 73) >> 3 = 27
// (27.375 rounded down) and moves to index 15 (step 66), where code 0 adds
// 66 >> 3 = 8.
TEST(MultiplyArithmetic, KnownSteps) {
    const std::uint8_t codes[] = {0x7F, 0x10};
    std::int16_t samples[4];
    adpcm_state state{0, 0};
    adpcm_decode_multiply(codes, samples, 4, &state);
    EXPECT_EQ(samples[0], 30 * 16);
    EXPECT_EQ(samples[1], (30 - 63) * 16);
    EXPECT_EQ(samples[2], (30 - 63 + 27) * 16);
    EXPECT_EQ(samples[3], (30 - 63 + 27 + 8) * 16);
    EXPECT_EQ(state.step_index, 14);
}

// Each 8- and 16-bit kind, and ADPCM in either arithmetic through the same
// call, over blocks that carry the state.
TEST(VoxDecoding, EveryKindDecodesByteForByte) {
    const bytes input = random_bytes(4001, 3);
    struct kind_case {
        vox_encoding encoding;
        std::vector<std::int16_t> expected;
    };
    std::vector<kind_case> cases;
    std::vector<std::int16_t> mulaw, alaw, pcm8, pcm16;
    for (const std::uint8_t b : input) {
        mulaw.push_back(static_cast<std::int16_t>(reference_mulaw_value(b)));
        alaw.push_back(static_cast<std::int16_t>(reference_alaw_value(b)));
        pcm8.push_back(static_cast<std::int16_t>((b - 128) * 256));
    }
    pcm16 = samples_from_bytes(input.data(), input.size());
    cases.push_back({vox_encoding::mulaw, mulaw});
    cases.push_back({vox_encoding::alaw, alaw});
    cases.push_back({vox_encoding::pcm8, pcm8});
    cases.push_back({vox_encoding::pcm16, pcm16});
    for (const kind_case& c : cases) {
        EXPECT_EQ(vox_samples_in(c.encoding, input.size()), c.expected.size());
        vox_decoder decoder = vox_decoder_start(c.encoding, adpcm_arithmetic::dialogic, 16);
        std::vector<std::int16_t> got(c.expected.size() + 2);
        const std::size_t first = vox_decode(decoder, input.data(), 1000, got.data());
        const std::size_t rest = vox_decode(decoder, input.data() + 1000, input.size() - 1000, got.data() + first);
        got.resize(first + rest);
        EXPECT_EQ(got, c.expected) << static_cast<int>(c.encoding);
    }
    for (const auto arithmetic : {adpcm_arithmetic::dialogic, adpcm_arithmetic::multiply}) {
        const auto model = arithmetic == adpcm_arithmetic::multiply ? reference_arithmetic::multiply
                                                                    : reference_arithmetic::dialogic;
        const std::vector<std::int16_t> expected = reference_decode_vox(input, 5, model);
        EXPECT_EQ(vox_samples_in(vox_encoding::adpcm, input.size()), expected.size());
        vox_decoder decoder = vox_decoder_start(vox_encoding::adpcm, arithmetic, 5);
        std::vector<std::int16_t> got(expected.size());
        const std::size_t first = vox_decode(decoder, input.data(), 999, got.data());
        vox_decode(decoder, input.data() + 999, input.size() - 999, got.data() + first);
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
