// A program of someone else's with functions of its own under the names and
// signatures the codec's internals once had at global scope. Linked with the
// static or the shared library, the library must go on using its own codec,
// and the program its own functions.
#include <sorvel.h>

#include <cstdint>
#include <cstdio>

struct adpcm_state {
    std::int32_t predictor;
    std::int32_t step_index;
};

void adpcm_decode(const std::uint8_t*, std::int16_t* samples, int count, adpcm_state*) {
    for (int i = 0; i < count; ++i) samples[i] = 12345;
}

void adpcm_encode(const std::int16_t*, std::uint8_t* out, int count, adpcm_state*) {
    for (int i = 0; i < (count + 1) / 2; ++i) out[i] = 0x5A;
}

int main() {
    int failures = 0;
    const auto expect = [&failures](bool holds, const char* what) {
        if (!holds) {
            std::printf("FAIL: %s\n", what);
            ++failures;
        }
    };

    // Silence from the file's start state codes as 08 80, which decodes as
    // 9, 1, -6, 0 times 16.
    const std::int16_t silence[4] = {0, 0, 0, 0};
    std::uint8_t codes[2] = {0, 0};
    sorvel_encoder_state encoder;
    expect(sorvel_encoder_init(&encoder) == SORVEL_OK && sorvel_encode(&encoder, silence, 4, codes) == SORVEL_OK,
           "sorvel_encode refused silence");
    expect(codes[0] == 0x08 && codes[1] == 0x80, "sorvel_encode did not use the library's coder");

    std::int16_t samples[4] = {0, 0, 0, 0};
    sorvel_decoder_state decoder;
    expect(sorvel_decoder_init(&decoder, SORVEL_INITIAL_STEP_INDEX) == SORVEL_OK &&
               sorvel_decode(&decoder, codes, 2, samples) == SORVEL_OK,
           "sorvel_decode refused 08 80");
    expect(samples[0] == 144 && samples[1] == 16 && samples[2] == -96 && samples[3] == 0,
           "sorvel_decode did not use the library's decoder");

    std::int16_t own[2] = {0, 0};
    adpcm_state state{0, 16};
    adpcm_decode(codes, own, 2, &state);
    expect(own[0] == 12345 && own[1] == 12345, "the program's own adpcm_decode was not called");
    std::uint8_t own_codes[1] = {0};
    adpcm_encode(silence, own_codes, 2, &state);
    expect(own_codes[0] == 0x5A, "the program's own adpcm_encode was not called");
    return failures == 0 ? 0 : 1;
}
