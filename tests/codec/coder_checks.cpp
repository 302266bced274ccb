#include "coder_checks.h"

#include <cstdio>

#include "adpcm_reference.h"

using namespace sorvel::codec;

coded encode(const samples_t& samples, adpcm_state start) { return run_coder(adpcm_encode, samples, start); }

::testing::AssertionResult same_as_reference(const coded& shipped, const samples_t& samples, adpcm_state start) {
    const coded oracle = run_coder(reference_encode, samples, start);
    if (shipped.stored.size() != oracle.stored.size())
        return ::testing::AssertionFailure() << shipped.stored.size() << " bytes stored, the reference stored "
                                             << oracle.stored.size();
    for (std::size_t i = 0; i < oracle.stored.size(); ++i)
        if (shipped.stored[i] != oracle.stored[i])
            return ::testing::AssertionFailure() << "byte " << i << " of " << oracle.stored.size() << " is "
                                                 << hex({shipped.stored[i]}) << ", the reference stored "
                                                 << hex({oracle.stored[i]});
    if (shipped.state.predictor != oracle.state.predictor || shipped.state.step_index != oracle.state.step_index)
        return ::testing::AssertionFailure() << "state " << shipped.state.predictor << "/"
                                             << shipped.state.step_index << ", the reference left "
                                             << oracle.state.predictor << "/" << oracle.state.step_index;
    return ::testing::AssertionSuccess();
}


::testing::AssertionResult matches_reference(const samples_t& samples, adpcm_state start, adpcm_state* end) {
    const coded shipped = encode(samples, start);
    if (end != nullptr) *end = shipped.state;
    return same_as_reference(shipped, samples, start);
}

::testing::AssertionResult matches_reference(const samples_t& samples, adpcm_state start,
                                             const segment_plan& plan, settle_counts* counts,
                                             coder_variant variant) {
    const coded shipped = run_coder(
        [&](const std::int16_t* in, std::uint8_t* out, int count, adpcm_state* state) {
            adpcm_encode_planned(in, out, count, state, plan, counts, variant);
        },
        samples, start);
    return same_as_reference(shipped, samples, start);
}

std::vector<coder_variant> variants_here() {
    std::vector<coder_variant> here;
    for (const coder_variant variant : ALL_CODER_VARIANTS) {
        if (adpcm_variant_runs(variant))
            here.push_back(variant);
        else
            std::printf("[   INFO   ] %s does not run here: not tested\n", adpcm_variant_name(variant));
    }
    return here;
}

samples_t quiet_noise(std::size_t count, std::uint32_t seed) {
    samples_t out = random_samples(count, seed);
    for (auto& sample : out) sample = static_cast<std::int16_t>(sample / 512);
    return out;
}

samples_t speech_with_clicks(std::size_t count) {
    samples_t out = speech_like(count, 17);
    for (std::size_t i = 1500; i < count; i += 3331) out[i] = (i / 3331) % 2 ? 32767 : -32768;
    return out;
}

const std::vector<long_signal>& long_signals() {
    static const std::vector<long_signal> signals = {
        {"speech", speech_like(300000, 31)},
        {"speech_with_clicks", speech_with_clicks(300000)},
        {"tone_1000hz", sine_1000hz(300000)},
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
