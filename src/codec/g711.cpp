#include "codec/g711.h"

namespace sorvel::codec {

void mulaw_encode(const std::int16_t* samples, std::uint8_t* codes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) codes[i] = mulaw_from_linear(samples[i]);
}

void alaw_encode(const std::int16_t* samples, std::uint8_t* codes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) codes[i] = alaw_from_linear(samples[i]);
}

void mulaw_decode(const std::uint8_t* codes, std::int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) samples[i] = MULAW_EXPANSION[codes[i]];
}

void alaw_decode(const std::uint8_t* codes, std::int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) samples[i] = ALAW_EXPANSION[codes[i]];
}

}  // namespace sorvel::codec
