#include "codec/adpcm.h"
#include "codec/codec_internal.h"

#include <cstddef>
#include <cstdint>

// The decoder: each code moves the predictor by the coder's own change and
// the step index by the coder's own adjustment, so a stream decoded from the
// state its coder started in retraces the coder's predictor exactly.
//
// The decoder's predictor is a plain sum, but the step index is a chain from
// one code to the next. For each step index and each 4-bit code the change of
// the predictor and where the next code's row lies are worked out at compile
// time, so that a code costs two loads and an add.

namespace sorvel::codec {

namespace {

using detail::clamp_index;
using detail::predictor_change;

struct decode_row {
    std::int16_t change[16];              // what the coder added to the predictor for each code
    std::uint16_t next_row_offset[16];    // byte offset of the row for the next code
};

struct decode_table_t {
    decode_row rows[MAX_STEP_INDEX + 1];
};

constexpr decode_table_t make_decode_table() {
    decode_table_t table{};
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) {
        for (std::int32_t code = 0; code < 16; ++code) {
            table.rows[index].change[code] = static_cast<std::int16_t>(predictor_change(index, code));
            const std::int32_t next = clamp_index(index + index_adjust[code]);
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

void adpcm_decode(const std::uint8_t* codes, std::int16_t* samples, int count, adpcm_state* state) {
    const std::int32_t index = clamp_index(static_cast<std::int16_t>(state->step_index));
    decoder_position at{static_cast<std::int16_t>(state->predictor),
                        static_cast<std::uint32_t>(index * sizeof(decode_row))};
    at = decode_block(codes, samples, count, at);
    state->predictor = at.predictor;
    state->step_index = static_cast<std::int32_t>(at.row_offset / sizeof(decode_row));
}

}  // namespace sorvel::codec
