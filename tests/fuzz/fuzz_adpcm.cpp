// Arbitrary samples and states through adpcm_encode, checked on every call:
// the bytes written are exactly (count + 1) / 2 with a zero low nibble in a
// pending half byte, nothing after them is touched, the step index stays in
// 0..48, a state the coder could have produced keeps the predictor within
// -2242..2241, and everything matches the step-by-step reference coder. The
// same samples are coded once more with a plan that shares even short calls
// between two streams in many small segments, so that the guessed starts,
// the repairs and the fall-back to one stream all meet arbitrary input, by
// every variant of the coder that runs on this machine (scalar, two streams,
// AVX2 and AVX-512 lanes); and once more as segments coded apart (the last
// first) and settled in order, as the threads of a long conversion code them,
// in pairs and in each variant's groups, cut where the input says.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/adpcm.h"
#include "adpcm_reference.h"
#include "codec/adpcm_segments.h"
#include "codec/adpcm_streams.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

constexpr std::uint8_t GUARD = 0xA5;
constexpr int GUARD_BYTES = 16;

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const adpcm_state start{static_cast<std::int32_t>(le32_at(data)), static_cast<std::int32_t>(le32_at(data + 4))};
    const std::vector<std::int16_t> samples = samples_from_bytes(data + 8, size - 8);
    const std::size_t count = samples.size();

    const std::size_t stored = (count + 1) / 2;
    std::vector<std::uint8_t> out(stored + GUARD_BYTES, GUARD);
    std::vector<std::uint8_t> expected(stored + GUARD_BYTES, GUARD);
    adpcm_state state = start;
    adpcm_state reference = start;
    adpcm_encode(samples.data(), out.data(), static_cast<int>(count), &state);
    reference_encode(samples.data(), expected.data(), static_cast<int>(count), &reference);

    for (std::size_t i = stored; i < out.size(); ++i) check(out[i] == GUARD);
    if (count % 2 == 1) check((out[stored - 1] & 0x0F) == 0);
    check(state.step_index >= 0 && state.step_index <= 48);
    check(state.predictor >= -32768 && state.predictor <= 32767);
    const auto start_predictor = static_cast<std::int16_t>(start.predictor);
    const auto start_index = static_cast<std::int16_t>(start.step_index);
    if (start_predictor >= -2242 && start_predictor <= 2241 && start_index >= 0 && start_index <= 48)
        check(state.predictor >= -2242 && state.predictor <= 2241);
    check(out == expected);
    check(state.predictor == reference.predictor && state.step_index == reference.step_index);

    // Every variant of the coder that runs here, with its own plan and with
    // segments from a few hundred samples on, their lengths and the
    // kept-state capacity following the input's length.
    const int segment_count = static_cast<int>(count);
    const segment_plan small_segments{0, 256 + segment_count % 1500, 1 + segment_count % 16};
    for (const coder_variant variant : ALL_CODER_VARIANTS) {
        if (!adpcm_variant_runs(variant)) continue;
        for (const segment_plan* plan : {&adpcm_plan_of(variant), &small_segments}) {
            std::vector<std::uint8_t> split(stored + GUARD_BYTES, GUARD);
            adpcm_state split_state = start;
            adpcm_encode_planned(samples.data(), split.data(), segment_count, &split_state, *plan, nullptr, variant);
            check(split == expected);
            check(split_state.predictor == reference.predictor && split_state.step_index == reference.step_index);
        }
    }

    // An even length from 2 on, long enough that there are at most 64.
    constexpr int MOST_SEGMENTS = 64;
    int piece = 2 + 2 * ((data[0] ^ data[5]) % 400);
    const int shortest = ((segment_count + MOST_SEGMENTS - 1) / MOST_SEGMENTS + 1) & ~1;
    if (piece < shortest) piece = shortest;
    const int pieces = (segment_count + piece - 1) / piece;
    std::vector<adpcm_segment> segments(static_cast<std::size_t>(pieces));
    std::vector<std::uint8_t> apart(stored + GUARD_BYTES, GUARD);
    for (int k = 0; k < pieces; ++k) {
        adpcm_segment& segment = segments[static_cast<std::size_t>(k)];
        segment.samples = samples.data() + k * piece;
        segment.out = apart.data() + k * piece / 2;
        segment.count = segment_count - k * piece < piece ? segment_count - k * piece : piece;
        if (k == 0)
            segment.start = start;
        else
            adpcm_guess_start(segment, segment.samples, k * piece);
    }
    for (int k = (pieces - 1) & ~1; k >= 0; k -= 2) {
        adpcm_segment* pair[2] = {&segments[static_cast<std::size_t>(k)],
                                  k + 1 < pieces ? &segments[static_cast<std::size_t>(k) + 1] : nullptr};
        adpcm_code_segment_group(pair, k + 1 < pieces ? 2 : 1, coder_variant::two_streams);
    }
    adpcm_state apart_state = start;
    for (adpcm_segment& segment : segments) adpcm_settle_segment(segment, &apart_state);
    check(apart == expected);
    if (pieces > 0)
        check(apart_state.predictor == reference.predictor && apart_state.step_index == reference.step_index);

    // The same segments in groups as each variant that runs here codes them
    // at once, the last group first.
    for (const coder_variant variant : ALL_CODER_VARIANTS) {
        if (!adpcm_variant_runs(variant)) continue;
        const int lanes = adpcm_lanes_of(variant);
        std::vector<std::uint8_t> grouped(stored + GUARD_BYTES, GUARD);
        for (int k = 0; k < pieces; ++k) {
            adpcm_segment& segment = segments[static_cast<std::size_t>(k)];
            segment.out = grouped.data() + k * piece / 2;
            if (k == 0)
                segment.start = start;
            else
                adpcm_guess_start(segment, segment.samples, k * piece);
        }
        for (int k = (pieces - 1) / lanes * lanes; k >= 0; k -= lanes) {
            adpcm_segment* group[MAX_LANES];
            const int members = pieces - k < lanes ? pieces - k : lanes;
            for (int m = 0; m < members; ++m) group[m] = &segments[static_cast<std::size_t>(k + m)];
            adpcm_code_segment_group(group, members, variant);
        }
        adpcm_state grouped_state = start;
        for (adpcm_segment& segment : segments) adpcm_settle_segment(segment, &grouped_state);
        check(grouped == expected);
        if (pieces > 0)
            check(grouped_state.predictor == reference.predictor &&
                  grouped_state.step_index == reference.step_index);
    }
    return 0;
}
