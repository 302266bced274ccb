/* raw2vox: 16-bit little-endian samples on standard input, their VOX stream
 * on standard output, as Sorvel would write it. */
#include <stdio.h>
#include <sorvel.h>

#define BLOCK 4096 /* samples per call: even, so that the calls code one stream */

int main(void) {
    unsigned char raw[2 * BLOCK];
    int16_t samples[BLOCK];
    uint8_t codes[BLOCK / 2];
    sorvel_encoder_state state;
    size_t count, i;

    sorvel_encoder_init(&state); /* predictor 0, step index 16 */
    while ((count = fread(raw, 2, BLOCK, stdin)) > 0) {
        for (i = 0; i < count; i++)
            samples[i] = (int16_t)(raw[2 * i] | raw[2 * i + 1] << 8);
        if (sorvel_encode(&state, samples, count, codes) != SORVEL_OK)
            return 1;
        /* Two samples to a byte; like Sorvel, leave out an odd last sample. */
        fwrite(codes, 1, count / 2, stdout);
    }
    return ferror(stdin) || fflush(stdout) != 0;
}
