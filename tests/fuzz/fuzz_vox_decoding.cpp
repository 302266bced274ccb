// Arbitrary bytes through the decoder of every input kind
// (codec/vox_decoding.h), in two calls cut where the input says: ADPCM in
// both arithmetics from any state against the step-by-step reference model,
// the G.711 kinds against the interval tables, the linear kinds against their
// bytes; nothing past the samples the call reports is written.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "adpcm_reference.h"
#include "codec/vox_decoding.h"
#include "g711_reference.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

constexpr std::int16_t GUARD = 0x5A5A;
constexpr std::size_t GUARD_SAMPLES = 8;

void check(bool holds) {
    if (!holds) std::abort();
}

// Decodes `bytes` in two calls, the first of `cut` bytes (even for 16-bit
// linear), and checks the guard after the samples.
std::vector<std::int16_t> decode_in_two(vox_decoder decoder, const std::vector<std::uint8_t>& bytes, std::size_t cut,
                                        adpcm_state* end = nullptr) {
    std::vector<std::int16_t> samples(2 * bytes.size() + GUARD_SAMPLES, GUARD);
    const std::size_t first = vox_decode(decoder, bytes.data(), cut, samples.data());
    const std::size_t second = vox_decode(decoder, bytes.data() + cut, bytes.size() - cut, samples.data() + first);
    const std::size_t made = first + second;
    check(made == vox_samples_in(decoder.encoding, cut) + vox_samples_in(decoder.encoding, bytes.size() - cut));
    for (std::size_t i = made; i < samples.size(); ++i) check(samples[i] == GUARD);
    samples.resize(made);
    if (end != nullptr) *end = decoder.state;
    return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::int32_t predictor = static_cast<std::int16_t>(le16_at(data));
    const std::int32_t index = static_cast<std::int16_t>(le16_at(data + 2));
    const std::vector<std::uint8_t> bytes(data + 5, data + size);
    const std::size_t cut = bytes.empty() ? 0 : data[4] % (bytes.size() + 1);

    for (const auto arithmetic : {adpcm_arithmetic::dialogic, adpcm_arithmetic::multiply}) {
        const auto model = arithmetic == adpcm_arithmetic::multiply ? reference_arithmetic::multiply
                                                                    : reference_arithmetic::dialogic;
        vox_decoder decoder = vox_decoder_start(vox_encoding::adpcm, arithmetic, index);
        decoder.state.predictor = predictor;
        adpcm_state end{};
        const std::vector<std::int16_t> got = decode_in_two(decoder, bytes, cut, &end);
        std::vector<std::int16_t> expected(bytes.size() * 2);
        adpcm_state reference{predictor, index};
        reference_decode(bytes.data(), expected.data(), static_cast<int>(expected.size()), &reference, model);
        check(got == expected);
        check(end.step_index == reference.step_index && static_cast<std::int16_t>(end.predictor) == reference.predictor);
        if (arithmetic == adpcm_arithmetic::multiply) check(end.predictor >= -2048 && end.predictor <= 2047);
    }

    const std::vector<std::int16_t> mulaw = decode_in_two(vox_decoder_start(vox_encoding::mulaw, {}, 0), bytes, cut);
    const std::vector<std::int16_t> alaw = decode_in_two(vox_decoder_start(vox_encoding::alaw, {}, 0), bytes, cut);
    const std::vector<std::int16_t> pcm8 = decode_in_two(vox_decoder_start(vox_encoding::pcm8, {}, 0), bytes, cut);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        check(mulaw[i] == reference_mulaw_value(bytes[i]));
        check(alaw[i] == reference_alaw_value(bytes[i]));
        check(pcm8[i] == (bytes[i] - 128) * 256);
    }
    const std::vector<std::int16_t> pcm16 =
        decode_in_two(vox_decoder_start(vox_encoding::pcm16, {}, 0), bytes, cut - cut % 2);
    check(pcm16 == samples_from_bytes(bytes.data(), bytes.size()));
    return 0;
}
