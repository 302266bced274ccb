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

constexpr bool valid_predictor(std::int32_t predictor) { return predictor >= -32768 && predictor <= 32767; }

constexpr bool valid_step_index(std::int32_t step_index) {
    return step_index >= MIN_STEP_INDEX && step_index <= MAX_STEP_INDEX;
}

// What is wrong with a state's fields, or SORVEL_OK.
template <typename State>
int check_state(const State& state) {
    if (!valid_predictor(state.predictor)) return SORVEL_ERROR_PREDICTOR;
    if (!valid_step_index(state.step_index)) return SORVEL_ERROR_STEP_INDEX;
    return SORVEL_OK;
}

}  // namespace

static_assert(SORVEL_INITIAL_STEP_INDEX == INITIAL_STEP_INDEX);
static_assert(SORVEL_MIN_STEP_INDEX == MIN_STEP_INDEX && SORVEL_MAX_STEP_INDEX == MAX_STEP_INDEX);

extern "C" {

const char* sorvel_version(void) { return SORVEL_VERSION_STRING; }

int sorvel_encoder_init(sorvel_encoder_state* state) {
    return sorvel_encoder_init_at(state, 0, INITIAL_STEP_INDEX);
}

int sorvel_encoder_init_at(sorvel_encoder_state* state, std::int32_t predictor, std::int32_t step_index) {
    if (state == nullptr) return SORVEL_ERROR_NULL_POINTER;
    const sorvel_encoder_state wanted{predictor, step_index};
    if (const int fault = check_state(wanted); fault != SORVEL_OK) return fault;
    *state = wanted;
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
    if (state == nullptr) return SORVEL_ERROR_NULL_POINTER;
    if (!valid_step_index(step_index)) return SORVEL_ERROR_STEP_INDEX;
    *state = sorvel_decoder_state{0, step_index};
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
