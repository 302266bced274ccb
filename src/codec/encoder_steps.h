// The table coder's parts, shared by the plain coder (adpcm_encode.cpp), the
// guess-and-settle engine (adpcm_segments.cpp) and its two-stream use
// (adpcm_streams.cpp).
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
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/adpcm.h"
#include "codec/codec_internal.h"

namespace sorvel::codec::detail {

// What one sample needs at one step index. A whole cache line, so that the
// magnitude field of a weight sum, masked in place, is already the distance
// to the next step's parameters (see magnitude_of).
struct alignas(64) step_params {
    std::uint32_t reach[7];         // threshold k+1, for k = 0..6
    std::uint32_t taken_back[7];    // added for threshold k+1 not reached
    std::uint32_t all_reached;      // the sum when every threshold is reached
    std::uint16_t step_index;       // the step index these parameters belong to
};

// A step index: the parameters of the step that each magnitude leads to.
struct step_entry {
    step_params next[8];
};

// Fields of a weight and of a sum of weights.
inline constexpr std::uint32_t CHANGE_SHIFT = 16;     // predictor change, bits 16..31
inline constexpr std::uint32_t MAGNITUDE_SHIFT = 6;   // magnitude 0..7, bits 6..8
inline constexpr std::uint32_t MAGNITUDE_LIMIT = 8;
static_assert(sizeof(step_params) == 1u << MAGNITUDE_SHIFT);
static_assert(MAGNITUDE_LIMIT << MAGNITUDE_SHIFT <= 1u << CHANGE_SHIFT);

inline constexpr std::uint32_t make_weight(std::int32_t change, std::int32_t magnitude) {
    return static_cast<std::uint32_t>(change) << CHANGE_SHIFT | static_cast<std::uint32_t>(magnitude) << MAGNITUDE_SHIFT;
}

inline constexpr std::int32_t change_of(std::uint32_t sum) { return static_cast<std::int32_t>(sum >> CHANGE_SHIFT); }

// The magnitude field counts in units of sizeof(step_params), so the field
// masked in place is also the distance from step_entry::next[0] to next[m];
// written as a division, the compiler sees that and adds the masked field
// straight to the pointer.
inline constexpr std::uint32_t MAGNITUDE_FIELD = (MAGNITUDE_LIMIT - 1) << MAGNITUDE_SHIFT;
inline constexpr std::size_t magnitude_of(std::uint32_t sum) { return std::size_t{sum & MAGNITUDE_FIELD} / sizeof(step_params); }

inline constexpr step_params make_params(std::int32_t index) {
    step_params params{};
    for (std::int32_t k = 0; k < 7; ++k) {
        params.reach[k] = static_cast<std::uint32_t>(step_part_sum(index, k + 1));
        params.taken_back[k] = 0u - make_weight(step_part_sum(index, k + 1) - step_part_sum(index, k), 1);
    }
    params.step_index = static_cast<std::uint16_t>(index);
    params.all_reached = make_weight((step_sizes[index] >> 3) + step_part_sum(index, 7), 7);
    return params;
}

inline constexpr std::int32_t next_index(std::int32_t index, std::int32_t magnitude) {
    // The sign bit does not change the adjustment (checked below), so the
    // magnitude alone picks the next step.
    return clamp_index(index + index_adjust[magnitude]);
}

using step_table_t = std::array<step_entry, MAX_STEP_INDEX + 1>;

inline constexpr step_table_t make_step_table() {
    step_table_t table{};
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index)
        for (std::int32_t magnitude = 0; magnitude < 8; ++magnitude)
            table[index].next[magnitude] = make_params(next_index(index, magnitude));
    return table;
}

inline constexpr std::array<step_params, MAX_STEP_INDEX + 1> make_own_params() {
    std::array<step_params, MAX_STEP_INDEX + 1> own{};
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) own[index] = make_params(index);
    return own;
}

inline constexpr step_table_t step_table = make_step_table();
inline constexpr std::array<step_params, MAX_STEP_INDEX + 1> own_params = make_own_params();

inline constexpr std::int32_t LARGEST_STEP = step_sizes[MAX_STEP_INDEX];

// Counting thresholds equals the greedy choice only while they rise strictly,
// which holds because half a step plus a quarter is less than a step. The
// changes must also fit the change field of a weight sum.
inline constexpr bool thresholds_rise_and_changes_fit() {
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) {
        for (std::int32_t magnitude = 1; magnitude < 8; ++magnitude)
            if (step_part_sum(index, magnitude) <= step_part_sum(index, magnitude - 1)) return false;
        if ((step_sizes[index] >> 3) + step_part_sum(index, 7) > 0x7FFF) return false;
    }
    return true;
}
static_assert(thresholds_rise_and_changes_fit());

inline constexpr bool adjustment_ignores_sign() {
    for (int magnitude = 0; magnitude < 8; ++magnitude)
        if (index_adjust[magnitude] != index_adjust[magnitude | 8]) return false;
    return true;
}
static_assert(adjustment_ignores_sign());

// From a predictor in this range the coder never leaves it: each new predictor
// lies between the old one and the 12-bit sample moved on by at most an eighth
// of the largest step (194). Inside it no 16-bit value can wrap.
inline constexpr std::int32_t SAFE_PREDICTOR_MIN = -2048 - (LARGEST_STEP >> 3);
inline constexpr std::int32_t SAFE_PREDICTOR_MAX = 2047 + (LARGEST_STEP >> 3);

// Keeps only the low 16 bits, sign-extended: the algorithm's own arithmetic,
// needed only for a predictor that started outside the safe range.
template <bool Wraps>
inline constexpr std::int32_t as_16_bit(std::int32_t value) {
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

// All ones when `distance` falls short of `reach`, else zero. A distance that
// wrapped to a negative 16-bit value reaches nothing, as in the algorithm;
// one that cannot wrap is never negative, and the unsigned comparison becomes
// a compare and a subtract with borrow.
template <bool Wraps>
inline std::uint32_t falls_short(std::int32_t distance, std::uint32_t reach) {
    if constexpr (Wraps)
        return static_cast<std::uint32_t>((distance - static_cast<std::int32_t>(reach)) >> 31);
    else
        return 0u - static_cast<std::uint32_t>(static_cast<std::uint32_t>(distance) < reach);
}

// One sample: returns its 4-bit code and moves the position on. `Apart` keeps
// the sums a tree (see keep_apart), which shortens one stream's chain; with
// two streams in one loop the other stream fills that time, and the compiler
// is better left free to schedule both.
template <bool Wraps, bool Apart = true>
inline unsigned encode_sample(std::int16_t sample, coder_position& at) {
    const step_params& p = *at.params;
    // Worked out on its own, off the chain, so that only the magnitude's
    // offset is added to it once the sum is known.
    const step_params* following = step_table[p.step_index].next;
    if constexpr (Apart) keep_apart(following);
    const std::int32_t diff = as_16_bit<Wraps>((sample >> 4) - at.predictor);
    const std::int32_t negative = diff >> 31;  // all ones below the predictor
    const std::int32_t distance = as_16_bit<Wraps>((diff ^ negative) - negative);

    std::uint32_t pair01 = (falls_short<Wraps>(distance, p.reach[0]) & p.taken_back[0]) +
                           (falls_short<Wraps>(distance, p.reach[1]) & p.taken_back[1]);
    std::uint32_t pair23 = (falls_short<Wraps>(distance, p.reach[2]) & p.taken_back[2]) +
                           (falls_short<Wraps>(distance, p.reach[3]) & p.taken_back[3]);
    std::uint32_t pair45 = (falls_short<Wraps>(distance, p.reach[4]) & p.taken_back[4]) +
                           (falls_short<Wraps>(distance, p.reach[5]) & p.taken_back[5]);
    std::uint32_t pair6 = (falls_short<Wraps>(distance, p.reach[6]) & p.taken_back[6]) + p.all_reached;
    if constexpr (Apart) keep_apart(pair01);
    if constexpr (Apart) keep_apart(pair23);
    if constexpr (Apart) keep_apart(pair45);
    if constexpr (Apart) keep_apart(pair6);
    std::uint32_t low_half = pair01 + pair23;
    std::uint32_t high_half = pair45 + pair6;
    if constexpr (Apart) keep_apart(low_half);
    if constexpr (Apart) keep_apart(high_half);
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

// Two independent chains in one loop, one byte of each per turn: while one
// stream waits on its loads and sums, the core works on the other. Only for
// predictors in the safe range.
inline void encode_two_streams(const std::int16_t* first_in, std::uint8_t* first_out, coder_position& first,
                               const std::int16_t* second_in, std::uint8_t* second_out, coder_position& second,
                               int bytes) {
    coder_position a = first;
    coder_position b = second;
    for (int k = 0; k < bytes; ++k) {
        const unsigned a_high = encode_sample<false, /*Apart=*/false>(first_in[2 * k], a);
        const unsigned b_high = encode_sample<false, /*Apart=*/false>(second_in[2 * k], b);
        const unsigned a_low = encode_sample<false, /*Apart=*/false>(first_in[2 * k + 1], a);
        const unsigned b_low = encode_sample<false, /*Apart=*/false>(second_in[2 * k + 1], b);
        first_out[k] = static_cast<std::uint8_t>((a_high << 4) | a_low);
        second_out[k] = static_cast<std::uint8_t>((b_high << 4) | b_low);
    }
    first = a;
    second = b;
}

inline bool same_state(const coder_position& x, const coder_position& y) {
    return x.predictor == y.predictor && x.params->step_index == y.params->step_index;
}

inline bool in_safe_range(std::int32_t predictor) {
    return predictor >= SAFE_PREDICTOR_MIN && predictor <= SAFE_PREDICTOR_MAX;
}

// Where a state stands in the tables: the low 16 bits of each field,
// sign-extended, the step index clamped to 0..48.
inline coder_position position_of(const adpcm_state& state) {
    const auto index = static_cast<std::size_t>(clamp_index(static_cast<std::int16_t>(state.step_index)));
    return {static_cast<std::int16_t>(state.predictor), &own_params[index]};
}

inline adpcm_state state_of(const coder_position& at) { return {at.predictor, at.params->step_index}; }

// One stream, in the safe range's faster arithmetic where it starts there.
inline coder_position code_alone(const std::int16_t* samples, std::uint8_t* out, int count, coder_position at) {
    if (in_safe_range(at.predictor)) return encode_block<false>(samples, out, count, at);
    return encode_block<true>(samples, out, count, at);
}

}  // namespace sorvel::codec::detail
