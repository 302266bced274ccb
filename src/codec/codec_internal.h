// What the coder and the decoder share beyond the public tables: the step
// index clamp and the parts of a step that each magnitude bit stands for.
#pragma once

#include <cstdint>

#include "codec/adpcm.h"

namespace sorvel::codec::detail {

constexpr std::int32_t clamp_index(std::int32_t index) {
    if (index < MIN_STEP_INDEX) return MIN_STEP_INDEX;
    if (index > MAX_STEP_INDEX) return MAX_STEP_INDEX;
    return index;
}

// The sum of the parts of a step that a 3-bit magnitude stands for: one step
// for bit 4, half a step for bit 2, a quarter for bit 1, halves taken by
// shifting. It is both how far the distance must reach for that magnitude and
// what the magnitude adds to the predictor, beside the eighth of a step that
// every code adds.
constexpr std::int32_t step_part_sum(std::int32_t index, std::int32_t magnitude) {
    const std::int32_t step = step_sizes[index];
    const std::int32_t half = step >> 1;
    const std::int32_t quarter = half >> 1;
    return ((magnitude & 4) ? step : 0) + ((magnitude & 2) ? half : 0) + ((magnitude & 1) ? quarter : 0);
}

// What one code adds to the predictor at a step index.
constexpr std::int32_t predictor_change(std::int32_t index, std::int32_t code) {
    const std::int32_t delta = (step_sizes[index] >> 3) + step_part_sum(index, code & 7);
    return (code & 8) ? -delta : delta;
}

}  // namespace sorvel::codec::detail
