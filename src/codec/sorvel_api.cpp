// The C library's functions: the codec's own coder and decoder (adpcm.h)
// behind argument checks, with counts of any size cut into calls the codec
// takes.
#include "sorvel.h"

#include <cstddef>
#include <cstdint>

#include "codec/adpcm.h"

namespace {

using namespace sorvel::codec;

// The codec counts samples in an int. Longer calls go through in pieces of
// this many samples: an even number, so that the pieces code one stream.
constexpr std::size_t MAX_PIECE = std::size_t{1} << 30;
static_assert(MAX_PIECE % 2 == 0);

// A predictor that a coded stream reaches: where a stream may start or
// resume, and where the coder always is.
constexpr bool reachable_predictor(std::int32_t predictor) {
    return predictor >= SORVEL_MIN_PREDICTOR && predictor <= SORVEL_MAX_PREDICTOR;
}

// A predictor that decoding any codes may leave: it wraps within 16 bits.
constexpr bool decodable_predictor(std::int32_t predictor) { return predictor >= -32768 && predictor <= 32767; }

constexpr bool valid_step_index(std::int32_t step_index) {
    return step_index >= MIN_STEP_INDEX && step_index <= MAX_STEP_INDEX;
}

// What is wrong with a state's fields, or SORVEL_OK.
int check_fields(bool predictor_ok, std::int32_t step_index) {
    if (!predictor_ok) return SORVEL_ERROR_PREDICTOR;
    if (!valid_step_index(step_index)) return SORVEL_ERROR_STEP_INDEX;
    return SORVEL_OK;
}

int check_state(const sorvel_encoder_state& state) {
    return check_fields(reachable_predictor(state.predictor), state.step_index);
}

int check_state(const sorvel_decoder_state& state) {
    return check_fields(decodable_predictor(state.predictor), state.step_index);
}

}  // namespace

static_assert(SORVEL_INITIAL_STEP_INDEX == INITIAL_STEP_INDEX);
static_assert(SORVEL_MIN_STEP_INDEX == MIN_STEP_INDEX && SORVEL_MAX_STEP_INDEX == MAX_STEP_INDEX);

extern "C" {

const char* sorvel_version(void) { return SORVEL_VERSION_STRING; }

const char* sorvel_strerror(int result) {
    switch (result) {
    case SORVEL_OK:
        return "no error";
    case SORVEL_ERROR_NULL_POINTER:
        return "a null state, or a null buffer for a count above 0";
    case SORVEL_ERROR_STEP_INDEX:
        return "a step index outside 0..48";
    case SORVEL_ERROR_PREDICTOR:
        return "a predictor that no stream reaches: outside -2242..2241 to start or code one, outside 16 bits to "
               "decode";
    default:
        return "an unknown sorvel result";
    }
}

int sorvel_encoder_init(sorvel_encoder_state* state) {
    return sorvel_encoder_init_at(state, 0, INITIAL_STEP_INDEX);
}

int sorvel_encoder_init_at(sorvel_encoder_state* state, std::int32_t predictor, std::int32_t step_index) {
    if (state == nullptr) return SORVEL_ERROR_NULL_POINTER;
    if (const int fault = check_fields(reachable_predictor(predictor), step_index); fault != SORVEL_OK) return fault;
    *state = sorvel_encoder_state{predictor, step_index};
    return SORVEL_OK;
}

int sorvel_encode(sorvel_encoder_state* state, const std::int16_t* samples, std::size_t count, std::uint8_t* out) {
    if (state == nullptr || (count > 0 && (samples == nullptr || out == nullptr))) return SORVEL_ERROR_NULL_POINTER;
    if (const int fault = check_state(*state); fault != SORVEL_OK) return fault;
    adpcm_state codec{state->predictor, state->step_index};
    while (count > 0) {
        const std::size_t piece = count < MAX_PIECE ? count : MAX_PIECE;
        adpcm_encode(samples, out, static_cast<int>(piece), &codec);
        samples += piece;
        out += piece / 2;
        count -= piece;
    }
    state->predictor = codec.predictor;
    state->step_index = codec.step_index;
    return SORVEL_OK;
}

int sorvel_decoder_init(sorvel_decoder_state* state, std::int32_t step_index) {
    return sorvel_decoder_init_at(state, 0, step_index);
}

int sorvel_decoder_init_at(sorvel_decoder_state* state, std::int32_t predictor, std::int32_t step_index) {
    if (state == nullptr) return SORVEL_ERROR_NULL_POINTER;
    if (const int fault = check_fields(reachable_predictor(predictor), step_index); fault != SORVEL_OK) return fault;
    *state = sorvel_decoder_state{predictor, step_index};
    return SORVEL_OK;
}

int sorvel_decode(sorvel_decoder_state* state, const std::uint8_t* codes, std::size_t bytes, std::int16_t* out) {
    if (state == nullptr || (bytes > 0 && (codes == nullptr || out == nullptr))) return SORVEL_ERROR_NULL_POINTER;
    if (const int fault = check_state(*state); fault != SORVEL_OK) return fault;
    adpcm_state codec{state->predictor, state->step_index};
    constexpr std::size_t PIECE_BYTES = MAX_PIECE / 2;
    while (bytes > 0) {
        const std::size_t piece = bytes < PIECE_BYTES ? bytes : PIECE_BYTES;
        adpcm_decode(codes, out, static_cast<int>(2 * piece), &codec);
        codes += piece;
        out += 2 * piece;
        bytes -= piece;
    }
    state->predictor = codec.predictor;
    state->step_index = codec.step_index;
    return SORVEL_OK;
}

}  // extern "C"
