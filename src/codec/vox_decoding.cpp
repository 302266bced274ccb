#include "codec/vox_decoding.h"

#include "codec/codec_internal.h"
#include "codec/g711.h"

namespace sorvel::codec {

namespace {

using detail::clamp_index;

constexpr std::int32_t MULTIPLY_PREDICTOR_MIN = -2048;
constexpr std::int32_t MULTIPLY_PREDICTOR_MAX = 2047;

// For each step index and code, the predictor's change in the multiply
// arithmetic and the next step index, worked out at compile time.
struct multiply_row {
    std::int16_t change[16];
    std::uint8_t next_index[16];
};

struct multiply_table_t {
    multiply_row rows[MAX_STEP_INDEX + 1];
};

constexpr multiply_table_t make_multiply_table() {
    multiply_table_t table{};
    for (std::int32_t index = 0; index <= MAX_STEP_INDEX; ++index) {
        for (std::int32_t code = 0; code < 16; ++code) {
            const std::int32_t magnitude = ((2 * (code & 7) + 1) * step_sizes[index]) >> 3;
            table.rows[index].change[code] = static_cast<std::int16_t>((code & 8) != 0 ? -magnitude : magnitude);
            table.rows[index].next_index[code] = static_cast<std::uint8_t>(clamp_index(index + index_adjust[code]));
        }
    }
    return table;
}

constexpr multiply_table_t multiply_table = make_multiply_table();

inline std::int16_t multiply_code(unsigned code, std::int32_t& predictor, std::int32_t& index) {
    const multiply_row& row = multiply_table.rows[index];
    std::int32_t next = predictor + row.change[code];
    if (next < MULTIPLY_PREDICTOR_MIN) next = MULTIPLY_PREDICTOR_MIN;
    if (next > MULTIPLY_PREDICTOR_MAX) next = MULTIPLY_PREDICTOR_MAX;
    predictor = next;
    index = row.next_index[code];
    return static_cast<std::int16_t>(next * 16);
}

}  // namespace

void adpcm_decode_multiply(const std::uint8_t* codes, std::int16_t* samples, int count, adpcm_state* state) {
    std::int32_t predictor = static_cast<std::int16_t>(state->predictor);
    if (predictor < MULTIPLY_PREDICTOR_MIN) predictor = MULTIPLY_PREDICTOR_MIN;
    if (predictor > MULTIPLY_PREDICTOR_MAX) predictor = MULTIPLY_PREDICTOR_MAX;
    std::int32_t index = clamp_index(static_cast<std::int16_t>(state->step_index));
    int i = 0;
    for (; i + 1 < count; i += 2) {
        const unsigned byte = *codes++;
        samples[i] = multiply_code(byte >> 4, predictor, index);
        samples[i + 1] = multiply_code(byte & 15u, predictor, index);
    }
    if (i < count) samples[i] = multiply_code(static_cast<unsigned>(*codes >> 4), predictor, index);
    state->predictor = predictor;
    state->step_index = index;
}

vox_decoder vox_decoder_start(vox_encoding encoding, adpcm_arithmetic arithmetic, std::int32_t initial_step_index) {
    vox_decoder decoder;
    decoder.encoding = encoding;
    decoder.arithmetic = arithmetic;
    decoder.state = adpcm_state{0, initial_step_index};
    return decoder;
}

std::uint64_t vox_samples_in(vox_encoding encoding, std::uint64_t bytes) {
    switch (encoding) {
    case vox_encoding::adpcm:
        return bytes * 2;
    case vox_encoding::pcm16:
        return bytes / 2;
    case vox_encoding::mulaw:
    case vox_encoding::alaw:
    case vox_encoding::pcm8:
        break;
    }
    return bytes;
}

std::size_t vox_decode(vox_decoder& decoder, const std::uint8_t* bytes, std::size_t length, std::int16_t* samples) {
    switch (decoder.encoding) {
    case vox_encoding::adpcm: {
        const int count = static_cast<int>(length * 2);
        if (decoder.arithmetic == adpcm_arithmetic::multiply)
            adpcm_decode_multiply(bytes, samples, count, &decoder.state);
        else
            adpcm_decode(bytes, samples, count, &decoder.state);
        return length * 2;
    }
    case vox_encoding::mulaw:
        mulaw_decode(bytes, samples, length);
        return length;
    case vox_encoding::alaw:
        alaw_decode(bytes, samples, length);
        return length;
    case vox_encoding::pcm8:
        for (std::size_t i = 0; i < length; ++i) samples[i] = static_cast<std::int16_t>((bytes[i] - 128) * 256);
        return length;
    case vox_encoding::pcm16:
        for (std::size_t i = 0; i + 1 < length; i += 2)
            samples[i / 2] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
        return length / 2;
    }
    return 0;
}

}  // namespace sorvel::codec
