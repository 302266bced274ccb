#include "adpcm.h"

#include <array>
#include <cstddef>

// The coder is a strict chain: each code depends on the state the previous
// one left, so its speed is set by the length of that chain and by how much
// work hangs off it. Everything a sample needs at a given step index is
// therefore worked out at compile time from step_sizes and index_adjust.
//
// The greedy choice of the magnitude bits (one step, half a step, a quarter of
// a step) is the same as counting how many of seven rising thresholds the
// distance to the predictor reaches. Each threshold reached adds a weight that
// carries three sums at once: its share of the predictor change in the high 16
// bits, the size of one step's parameters (a multiple of 16) in bits 4..15,
// and one in bits 0..3. One masked sum thus gives the predictor change, the
// byte offset of the next step's parameters, which sit beside the current
// step's one load away, and the magnitude.

namespace {

// What one sample needs at one step index.
struct step_params {
    std::int16_t reach_minus_one[7];  // threshold k+1 less one, for k = 0..6
    std::uint16_t entry_offset;       // byte offset of this step's entry in the table
    std::uint32_t weight[7];          // added for threshold k+1 reached
    std::uint32_t base;               // the change for magnitude 0, in the high half
};

// A step index: the parameters of the step that each magnitude leads to.
struct step_entry {
    step_params next[8];
};

constexpr std::uint32_t CHANGE_SHIFT = 16;
constexpr std::uint32_t OFFSET_MASK = 0xFFF0;
constexpr std::uint32_t MAGNITUDE_MASK = 0xF;
static_assert(sizeof(step_params) % 16 == 0 && sizeof(step_params) * 7 <= OFFSET_MASK);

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
        const auto increment = static_cast<std::uint32_t>(reach(index, k + 1) - reach(index, k));
        params.weight[k] = increment << CHANGE_SHIFT | static_cast<std::uint32_t>(sizeof(step_params)) | 1u;
    }
    params.entry_offset = static_cast<std::uint16_t>(index * sizeof(step_entry));
    params.base = static_cast<std::uint32_t>(step_sizes[index] >> 3) << CHANGE_SHIFT;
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
static_assert(sizeof(step_table) <= UINT16_MAX);

// Counting thresholds equals the greedy choice only while they rise strictly,
// which holds because half a step plus a quarter is less than a step. The
// changes must also fit the high half of a weight sum.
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
constexpr std::int32_t SAFE_PREDICTOR_MIN = -2048 - (1552 >> 3);
constexpr std::int32_t SAFE_PREDICTOR_MAX = 2047 + (1552 >> 3);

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

const unsigned char* entry_bytes(const step_params* params) {
    return reinterpret_cast<const unsigned char*>(step_table.data()) + params->entry_offset;
}

// Stops the compiler from turning a tree of sums back into one long chain,
// which would lengthen the path from one sample to the next.
inline void keep_apart(std::uint32_t& value) {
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
    const unsigned char* entry = entry_bytes(at.params);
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
    const auto delta = static_cast<std::int32_t>(sum >> CHANGE_SHIFT);
    const std::uint32_t offset = sum & OFFSET_MASK;

    at.predictor = as_16_bit<Wraps>(at.predictor + ((delta ^ negative) - negative));
    at.params = reinterpret_cast<const step_params*>(entry + offset);
    return (sum & MAGNITUDE_MASK) | (static_cast<unsigned>(negative) & 8u);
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
    state->step_index = static_cast<std::int32_t>(at.params->entry_offset / sizeof(step_entry));
}

// ---- decoding ----
//
// The decoder's predictor is a plain sum, but the step index is a chain from
// one code to the next. For each step index and each 4-bit code the change of
// the predictor and where the next code's row lies are worked out at compile
// time, so that a code costs two loads and an add.

namespace {

struct decode_row {
    std::int16_t change[16];              // what the coder added to the predictor for each code
    std::uint16_t next_row_offset[16];    // byte offset of the row for the next code
};

constexpr std::int32_t decode_clamp_index(std::int32_t index) {
    return index < MIN_STEP_INDEX ? MIN_STEP_INDEX : index > MAX_STEP_INDEX ? MAX_STEP_INDEX : index;
}

// The coder's change for one code: an eighth of the step, plus the step, half
// the step and a quarter of it for the magnitude bits, halves taken by
// shifting; subtracted when the sign bit is set.
constexpr std::int32_t predictor_change(std::int32_t index, std::int32_t code) {
    const std::int32_t step = step_sizes[index];
    const std::int32_t half = step >> 1;
    const std::int32_t quarter = half >> 1;
    const std::int32_t delta =
        (step >> 3) + ((code & 4) ? step : 0) + ((code & 2) ? half : 0) + ((code & 1) ? quarter : 0);
    return (code & 8) ? -delta : delta;
}

struct decode_table_t {
    decode_row rows[MAX_STEP_INDEX + 1];
};

constexpr decode_table_t make_decode_table() {
    decode_table_t table{};
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) {
        for (std::int32_t code = 0; code < 16; ++code) {
            table.rows[index].change[code] = static_cast<std::int16_t>(predictor_change(index, code));
            const std::int32_t next = decode_clamp_index(index + index_adjust[code]);
            table.rows[index].next_row_offset[code] = static_cast<std::uint16_t>(next * sizeof(decode_row));
        }
    }
    return table;
}

constexpr decode_table_t decode_table = make_decode_table();
static_assert(sizeof(decode_table) <= UINT16_MAX);

struct decoder_position {
    std::int32_t predictor;
    std::uint32_t row_offset;  // byte offset of the current step's row
};

const decode_row& decode_row_at(std::uint32_t row_offset) {
    return *reinterpret_cast<const decode_row*>(reinterpret_cast<const unsigned char*>(decode_table.rows) +
                                                row_offset);
}

inline std::int16_t decode_code(unsigned code, decoder_position& at) {
    const decode_row& row = decode_row_at(at.row_offset);
    // The coder's 16-bit arithmetic: a stream that no coder could have made
    // wraps the predictor rather than overflowing.
    at.predictor = static_cast<std::int16_t>(at.predictor + row.change[code]);
    at.row_offset = row.next_row_offset[code];
    const std::int32_t sample = at.predictor * 16;
    return static_cast<std::int16_t>(sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample);
}

// Works on a local copy of the position so that the sample stores, which could
// alias it as far as the compiler knows, do not force it through memory.
decoder_position decode_block(const std::uint8_t* codes, std::int16_t* samples, int count, decoder_position start) {
    decoder_position at = start;
    int i = 0;
    for (; i + 1 < count; i += 2) {
        const unsigned byte = *codes++;
        samples[i] = decode_code(byte >> 4, at);
        samples[i + 1] = decode_code(byte & 15u, at);
    }
    if (i < count) samples[i] = decode_code(static_cast<unsigned>(*codes >> 4), at);
    return at;
}

}  // namespace

void adpcm_decode(const std::uint8_t* codes, std::int16_t* samples, int count, adpcm_decoder_state* state) {
    const std::int32_t index = decode_clamp_index(static_cast<std::int16_t>(state->step_index));
    decoder_position at{static_cast<std::int16_t>(state->predictor),
                        static_cast<std::uint32_t>(index * sizeof(decode_row))};
    at = decode_block(codes, samples, count, at);
    state->predictor = at.predictor;
    state->step_index = static_cast<std::int32_t>(at.row_offset / sizeof(decode_row));
}
