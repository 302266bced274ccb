#include "adpcm.h"

#include <array>

namespace {

// Everything one sample needs at a given step index, worked out once from
// step_sizes and index_adjust. The coder's greedy choice of the magnitude bits
// (one step, half a step, a quarter of a step) is the same as counting how many
// of seven rising thresholds the distance reaches, which needs no branch; the
// predictor change and the next index then come straight from the magnitude.
struct step_entry {
    std::int16_t threshold[7];     // distance needed for magnitude 1..7
    std::int16_t delta[8];         // predictor change for magnitude 0..7
    std::uint8_t next_index[8];    // step index after a code of magnitude 0..7
};

constexpr std::int32_t clamp_index(std::int32_t index) {
    if (index < MIN_STEP_INDEX) return MIN_STEP_INDEX;
    if (index > MAX_STEP_INDEX) return MAX_STEP_INDEX;
    return index;
}

constexpr step_entry make_step_entry(std::int32_t index) {
    const std::int32_t step = step_sizes[index];
    const std::int32_t half = step >> 1;
    const std::int32_t quarter = half >> 1;
    step_entry entry{};
    for (std::int32_t magnitude = 0; magnitude < 8; ++magnitude) {
        const std::int32_t reach = ((magnitude & 4) ? step : 0) + ((magnitude & 2) ? half : 0) +
                                   ((magnitude & 1) ? quarter : 0);
        if (magnitude > 0) entry.threshold[magnitude - 1] = static_cast<std::int16_t>(reach);
        entry.delta[magnitude] = static_cast<std::int16_t>((step >> 3) + reach);
        // The sign bit does not change the adjustment, so the magnitude alone
        // picks the next index.
        entry.next_index[magnitude] =
            static_cast<std::uint8_t>(clamp_index(index + index_adjust[magnitude]));
    }
    return entry;
}

constexpr std::array<step_entry, MAX_STEP_INDEX + 1> make_step_table() {
    std::array<step_entry, MAX_STEP_INDEX + 1> table{};
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) table[index] = make_step_entry(index);
    return table;
}

constexpr auto step_table = make_step_table();

// The greedy choice equals the threshold count only while the thresholds rise
// strictly, which holds because half + quarter of a step is less than a step.
constexpr bool thresholds_rise() {
    for (const step_entry& entry : step_table)
        for (int k = 1; k < 7; ++k)
            if (entry.threshold[k] <= entry.threshold[k - 1]) return false;
    return true;
}
static_assert(thresholds_rise());

// The next index is looked up by magnitude alone, which needs the sign bit to
// leave the adjustment unchanged.
constexpr bool adjustment_ignores_sign() {
    for (int magnitude = 0; magnitude < 8; ++magnitude)
        if (index_adjust[magnitude] != index_adjust[magnitude | 8]) return false;
    return true;
}
static_assert(adjustment_ignores_sign());

// One sample: returns its 4-bit code and moves the predictor and step index on.
// All arithmetic wraps as signed 16-bit values, as the algorithm defines it.
inline unsigned encode_sample(std::int16_t sample, std::int32_t& predictor, std::int32_t& index) {
    const step_entry& entry = step_table[static_cast<unsigned>(index)];
    const std::int32_t diff = static_cast<std::int16_t>((sample >> 4) - predictor);
    const std::int32_t negative = diff >> 31;  // all ones below the predictor
    const std::int32_t distance = static_cast<std::int16_t>((diff ^ negative) - negative);
    const unsigned magnitude = (distance >= entry.threshold[0]) + (distance >= entry.threshold[1]) +
                               (distance >= entry.threshold[2]) + (distance >= entry.threshold[3]) +
                               (distance >= entry.threshold[4]) + (distance >= entry.threshold[5]) +
                               (distance >= entry.threshold[6]);
    const std::int32_t delta = entry.delta[magnitude];
    predictor = static_cast<std::int16_t>(predictor + ((delta ^ negative) - negative));
    index = entry.next_index[magnitude];
    return magnitude | (static_cast<unsigned>(negative) & 8u);
}

}  // namespace

void adpcm_encode(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state) {
    std::int32_t predictor = static_cast<std::int16_t>(state->predictor);
    std::int32_t index = clamp_index(static_cast<std::int16_t>(state->step_index));

    int i = 0;
    for (; i + 1 < count; i += 2) {
        const unsigned high = encode_sample(samples[i], predictor, index);
        const unsigned low = encode_sample(samples[i + 1], predictor, index);
        *out++ = static_cast<std::uint8_t>((high << 4) | low);
    }
    if (i < count) *out = static_cast<std::uint8_t>(encode_sample(samples[i], predictor, index) << 4);

    state->predictor = predictor;
    state->step_index = index;
}
