#include "adpcm.h"

#include <array>
#include <cstddef>

namespace {

// Everything one sample needs at a given step index, worked out once from
// step_sizes and index_adjust. The coder's greedy choice of the magnitude bits
// (one step, half a step, a quarter of a step) is the same as counting how many
// of seven rising thresholds the distance reaches, which needs no branch; the
// predictor change and the next step then come straight from the code. An
// entry is 64 bytes, so that the next one is found by adding a stored offset.
struct alignas(64) step_entry {
    std::int16_t threshold[8];      // distance needed for magnitude 1..7; [7] unused
    std::int16_t signed_delta[16];  // predictor change for each 4-bit code
    std::uint16_t next_offset[8];   // byte offset of the next entry, by magnitude
};
static_assert(sizeof(step_entry) == 64);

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
        const std::int32_t delta = (step >> 3) + reach;
        entry.signed_delta[magnitude] = static_cast<std::int16_t>(delta);
        entry.signed_delta[magnitude | 8] = static_cast<std::int16_t>(-delta);
        // The sign bit does not change the adjustment (checked below), so the
        // magnitude alone picks the next step.
        entry.next_offset[magnitude] =
            static_cast<std::uint16_t>(clamp_index(index + index_adjust[magnitude]) * sizeof(step_entry));
    }
    entry.threshold[7] = INT16_MAX;
    return entry;
}

constexpr std::array<step_entry, MAX_STEP_INDEX + 1> make_step_table() {
    std::array<step_entry, MAX_STEP_INDEX + 1> table{};
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) table[index] = make_step_entry(index);
    return table;
}

constexpr std::array<step_entry, MAX_STEP_INDEX + 1> step_table = make_step_table();

// The greedy choice equals the threshold count only while the thresholds rise
// strictly, which holds because half + quarter of a step is less than a step.
constexpr bool thresholds_rise() {
    for (const step_entry& entry : step_table)
        for (int k = 1; k < 7; ++k)
            if (entry.threshold[k] <= entry.threshold[k - 1]) return false;
    return true;
}
static_assert(thresholds_rise());

constexpr bool adjustment_ignores_sign() {
    for (int magnitude = 0; magnitude < 8; ++magnitude)
        if (index_adjust[magnitude] != index_adjust[magnitude | 8]) return false;
    return true;
}
static_assert(adjustment_ignores_sign());

// From a predictor in this range the coder never leaves it: each new predictor
// lies between the old one and the 12-bit sample moved on by at most an eighth
// of the largest step (194). Inside it no 16-bit value can wrap.
constexpr std::int32_t SAFE_PREDICTOR_MIN = -2048 - (1552 >> 3);
constexpr std::int32_t SAFE_PREDICTOR_MAX = 2047 + (1552 >> 3);

// Keeps only the low 16 bits, sign-extended: the algorithm's own arithmetic.
// Needed only for a predictor that started outside the safe range.
template <bool Wraps>
constexpr std::int32_t as_16_bit(std::int32_t value) {
    if constexpr (Wraps)
        return static_cast<std::int16_t>(value);
    else
        return value;
}

// Stops the compiler from turning the tree of sums into one long chain.
inline void keep_apart(unsigned& value) {
#if defined(__GNUC__)
    asm("" : "+r"(value));
#else
    (void)value;
#endif
}

const unsigned char* const table_bytes = reinterpret_cast<const unsigned char*>(step_table.data());

// One sample: returns its 4-bit code and moves the predictor and the entry on.
// The seven compares are summed as a tree to keep the chain from one sample to
// the next short.
template <bool Wraps>
inline unsigned encode_sample(std::int16_t sample, std::int32_t& predictor, const step_entry*& entry) {
    const std::int32_t diff = as_16_bit<Wraps>((sample >> 4) - predictor);
    const std::int32_t negative = diff >> 31;  // all ones below the predictor
    const std::int32_t distance = as_16_bit<Wraps>((diff ^ negative) - negative);
    const std::int16_t* threshold = entry->threshold;
    unsigned low_pair = static_cast<unsigned>(distance >= threshold[0]) + static_cast<unsigned>(distance >= threshold[1]);
    unsigned middle_pair = static_cast<unsigned>(distance >= threshold[2]) + static_cast<unsigned>(distance >= threshold[3]);
    unsigned high_pair = static_cast<unsigned>(distance >= threshold[4]) + static_cast<unsigned>(distance >= threshold[5]);
    keep_apart(low_pair);
    keep_apart(middle_pair);
    keep_apart(high_pair);
    const unsigned magnitude = (low_pair + middle_pair) + (high_pair + static_cast<unsigned>(distance >= threshold[6]));
    const unsigned code = magnitude | (static_cast<unsigned>(negative) & 8u);
    predictor = as_16_bit<Wraps>(predictor + entry->signed_delta[code]);
    entry = reinterpret_cast<const step_entry*>(table_bytes + entry->next_offset[magnitude]);
    return code;
}

template <bool Wraps>
void encode_block(const std::int16_t* samples, std::uint8_t* out, int count, std::int32_t& predictor,
                  const step_entry*& entry) {
    int i = 0;
    for (; i + 1 < count; i += 2) {
        const unsigned high = encode_sample<Wraps>(samples[i], predictor, entry);
        const unsigned low = encode_sample<Wraps>(samples[i + 1], predictor, entry);
        *out++ = static_cast<std::uint8_t>((high << 4) | low);
    }
    if (i < count) *out = static_cast<std::uint8_t>(encode_sample<Wraps>(samples[i], predictor, entry) << 4);
}

}  // namespace

void adpcm_encode(const std::int16_t* samples, std::uint8_t* out, int count, adpcm_state* state) {
    std::int32_t predictor = static_cast<std::int16_t>(state->predictor);
    const step_entry* entry = &step_table[static_cast<std::size_t>(clamp_index(static_cast<std::int16_t>(state->step_index)))];

    if (predictor >= SAFE_PREDICTOR_MIN && predictor <= SAFE_PREDICTOR_MAX)
        encode_block<false>(samples, out, count, predictor, entry);
    else
        encode_block<true>(samples, out, count, predictor, entry);

    state->predictor = predictor;
    state->step_index = static_cast<std::int32_t>(entry - step_table.data());
}
