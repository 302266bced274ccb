#include "adpcm.h"

#include <array>
#include <cstddef>

// The straightforward statement of the algorithm, one test and one addition
// at a time, is the reference coder in tests/fixtures/adpcm_reference.cpp; the
// tests hold this coder to it byte for byte.
//
// The coder is a strict chain: each code depends on the state the previous
// one left, so its speed is set by the length of that chain and by how much
// work hangs off it. Everything a sample needs at a given step index is
// therefore worked out at compile time from step_sizes and index_adjust.
//
// The greedy choice of the magnitude bits (one step, half a step, a quarter of
// a step) is the same as counting how many of seven rising thresholds the
// distance to the predictor reaches. Each threshold reached adds a weight that
// carries two counters at once: its share of the predictor change in the high
// half, and one more unit of magnitude in a small field below. One masked sum
// thus gives the predictor change and the magnitude, and the magnitude picks
// the parameters of the next step from the current step index's table entry.

namespace {

// What one sample needs at one step index. A whole cache line, so that the
// magnitude field of a weight sum, masked in place, is already the distance
// to the next step's parameters (see magnitude_of).
struct alignas(64) step_params {
    std::int16_t reach_minus_one[7];  // threshold k+1 less one, for k = 0..6
    std::uint16_t step_index;         // the step index these parameters belong to
    std::uint32_t weight[7];          // added for threshold k+1 reached
    std::uint32_t base;               // the change for magnitude 0, in the change field
};

// A step index: the parameters of the step that each magnitude leads to.
struct step_entry {
    step_params next[8];
};

// Fields of a weight and of a sum of weights.
constexpr std::uint32_t CHANGE_SHIFT = 16;     // predictor change, bits 16..31
constexpr std::uint32_t MAGNITUDE_SHIFT = 6;   // magnitude 0..7, bits 6..8
constexpr std::uint32_t MAGNITUDE_LIMIT = 8;
static_assert(sizeof(step_params) == 1u << MAGNITUDE_SHIFT);
static_assert(MAGNITUDE_LIMIT << MAGNITUDE_SHIFT <= 1u << CHANGE_SHIFT);

constexpr std::uint32_t make_weight(std::int32_t change, std::int32_t magnitude) {
    return static_cast<std::uint32_t>(change) << CHANGE_SHIFT | static_cast<std::uint32_t>(magnitude) << MAGNITUDE_SHIFT;
}

constexpr std::int32_t change_of(std::uint32_t sum) { return static_cast<std::int32_t>(sum >> CHANGE_SHIFT); }

// The magnitude field counts in units of sizeof(step_params), so the field
// masked in place is also the distance from step_entry::next[0] to next[m];
// written as a division, the compiler sees that and adds the masked field
// straight to the pointer.
constexpr std::uint32_t MAGNITUDE_FIELD = (MAGNITUDE_LIMIT - 1) << MAGNITUDE_SHIFT;
constexpr std::size_t magnitude_of(std::uint32_t sum) { return std::size_t{sum & MAGNITUDE_FIELD} / sizeof(step_params); }

constexpr std::int32_t clamp_index(std::int32_t index) {
    if (index < MIN_STEP_INDEX) return MIN_STEP_INDEX;
    if (index > MAX_STEP_INDEX) return MAX_STEP_INDEX;
    return index;
}

// How far the distance must reach for each magnitude: one step for bit 4,
// half a step for bit 2, a quarter for bit 1, halves taken by shifting.
constexpr std::int32_t reach(std::int32_t index, std::int32_t magnitude) {
    const std::int32_t step = step_sizes[index];
    const std::int32_t half = step >> 1;
    const std::int32_t quarter = half >> 1;
    return ((magnitude & 4) ? step : 0) + ((magnitude & 2) ? half : 0) + ((magnitude & 1) ? quarter : 0);
}

constexpr step_params make_params(std::int32_t index) {
    step_params params{};
    for (std::int32_t k = 0; k < 7; ++k) {
        params.reach_minus_one[k] = static_cast<std::int16_t>(reach(index, k + 1) - 1);
        params.weight[k] = make_weight(reach(index, k + 1) - reach(index, k), 1);
    }
    params.step_index = static_cast<std::uint16_t>(index);
    params.base = make_weight(step_sizes[index] >> 3, 0);
    return params;
}

constexpr std::int32_t next_index(std::int32_t index, std::int32_t magnitude) {
    // The sign bit does not change the adjustment (checked below), so the
    // magnitude alone picks the next step.
    return clamp_index(index + index_adjust[magnitude]);
}

using step_table_t = std::array<step_entry, MAX_STEP_INDEX + 1>;

constexpr step_table_t make_step_table() {
    step_table_t table{};
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index)
        for (std::int32_t magnitude = 0; magnitude < 8; ++magnitude)
            table[index].next[magnitude] = make_params(next_index(index, magnitude));
    return table;
}

constexpr std::array<step_params, MAX_STEP_INDEX + 1> make_own_params() {
    std::array<step_params, MAX_STEP_INDEX + 1> own{};
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) own[index] = make_params(index);
    return own;
}

constexpr step_table_t step_table = make_step_table();
constexpr std::array<step_params, MAX_STEP_INDEX + 1> own_params = make_own_params();

constexpr std::int32_t LARGEST_STEP = step_sizes[MAX_STEP_INDEX];

// Counting thresholds equals the greedy choice only while they rise strictly,
// which holds because half a step plus a quarter is less than a step. The
// changes must also fit the change field of a weight sum.
constexpr bool thresholds_rise_and_changes_fit() {
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) {
        for (std::int32_t magnitude = 1; magnitude < 8; ++magnitude)
            if (reach(index, magnitude) <= reach(index, magnitude - 1)) return false;
        if ((step_sizes[index] >> 3) + reach(index, 7) > 0x7FFF) return false;
    }
    return true;
}
static_assert(thresholds_rise_and_changes_fit());

constexpr bool adjustment_ignores_sign() {
    for (int magnitude = 0; magnitude < 8; ++magnitude)
        if (index_adjust[magnitude] != index_adjust[magnitude | 8]) return false;
    return true;
}
static_assert(adjustment_ignores_sign());

// From a predictor in this range the coder never leaves it: each new predictor
// lies between the old one and the 12-bit sample moved on by at most an eighth
// of the largest step (194). Inside it no 16-bit value can wrap.
constexpr std::int32_t SAFE_PREDICTOR_MIN = -2048 - (LARGEST_STEP >> 3);
constexpr std::int32_t SAFE_PREDICTOR_MAX = 2047 + (LARGEST_STEP >> 3);

// Keeps only the low 16 bits, sign-extended: the algorithm's own arithmetic,
// needed only for a predictor that started outside the safe range.
template <bool Wraps>
constexpr std::int32_t as_16_bit(std::int32_t value) {
    if constexpr (Wraps)
        return static_cast<std::int16_t>(value);
    else
        return value;
}

struct coder_position {
    std::int32_t predictor;
    const step_params* params;  // parameters of the current step
};

// Makes the compiler take the value as it stands here: it stops a tree of
// sums from being turned back into one long chain, and a pointer worked out
// off the chain from being merged into the work that follows the sum, either
// of which would lengthen the path from one sample to the next.
template <typename T>
inline void keep_apart(T& value) {
#if defined(__GNUC__)
    asm("" : "+r"(value));
#else
    (void)value;
#endif
}

// All ones when `distance` reaches `reach_minus_one` + 1, else zero.
inline std::uint32_t reaches(std::int32_t distance, std::int16_t reach_minus_one) {
    return static_cast<std::uint32_t>((reach_minus_one - distance) >> 31);
}

// One sample: returns its 4-bit code and moves the position on.
template <bool Wraps>
inline unsigned encode_sample(std::int16_t sample, coder_position& at) {
    const step_params& p = *at.params;
    // Worked out on its own, off the chain, so that only the magnitude's
    // offset is added to it once the sum is known.
    const step_params* following = step_table[p.step_index].next;
    keep_apart(following);
    const std::int32_t diff = as_16_bit<Wraps>((sample >> 4) - at.predictor);
    const std::int32_t negative = diff >> 31;  // all ones below the predictor
    const std::int32_t distance = as_16_bit<Wraps>((diff ^ negative) - negative);

    std::uint32_t pair01 = (reaches(distance, p.reach_minus_one[0]) & p.weight[0]) +
                           (reaches(distance, p.reach_minus_one[1]) & p.weight[1]);
    std::uint32_t pair23 = (reaches(distance, p.reach_minus_one[2]) & p.weight[2]) +
                           (reaches(distance, p.reach_minus_one[3]) & p.weight[3]);
    std::uint32_t pair45 = (reaches(distance, p.reach_minus_one[4]) & p.weight[4]) +
                           (reaches(distance, p.reach_minus_one[5]) & p.weight[5]);
    std::uint32_t pair6 = (reaches(distance, p.reach_minus_one[6]) & p.weight[6]) + p.base;
    keep_apart(pair01);
    keep_apart(pair23);
    keep_apart(pair45);
    keep_apart(pair6);
    std::uint32_t low_half = pair01 + pair23;
    std::uint32_t high_half = pair45 + pair6;
    keep_apart(low_half);
    keep_apart(high_half);
    const std::uint32_t sum = low_half + high_half;
    const std::int32_t delta = change_of(sum);
    const std::size_t magnitude = magnitude_of(sum);

    at.predictor = as_16_bit<Wraps>(at.predictor + ((delta ^ negative) - negative));
    at.params = following + magnitude;
    return static_cast<unsigned>(magnitude) | (static_cast<unsigned>(negative) & 8u);
}

// Works on a local copy of the position: the output bytes could alias it as
// far as the compiler knows, and every store would otherwise force it back
// through memory.
template <bool Wraps>
coder_position encode_block(const std::int16_t* samples, std::uint8_t* out, int count, coder_position start) {
    coder_position at = start;
    int i = 0;
    for (; i + 1 < count; i += 2) {
        const unsigned high = encode_sample<Wraps>(samples[i], at);
        const unsigned low = encode_sample<Wraps>(samples[i + 1], at);
        *out++ = static_cast<std::uint8_t>((high << 4) | low);
    }
    if (i < count) *out = static_cast<std::uint8_t>(encode_sample<Wraps>(samples[i], at) << 4);
    return at;
}

}  // namespace

void adpcm_encode(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state) {
    const auto index = static_cast<std::size_t>(clamp_index(static_cast<std::int16_t>(state->step_index)));
    coder_position at{static_cast<std::int16_t>(state->predictor), &own_params[index]};

    if (at.predictor >= SAFE_PREDICTOR_MIN && at.predictor <= SAFE_PREDICTOR_MAX)
        at = encode_block<false>(samples, out, count, at);
    else
        at = encode_block<true>(samples, out, count, at);

    state->predictor = at.predictor;
    state->step_index = at.params->step_index;
}
