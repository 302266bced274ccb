// G.711 companding: 16-bit linear samples to 8-bit mu-law and A-law codes and
// back, as ITU-T G.711 defines them.
//
// mu-law works on the top 14 bits of a sample, A-law on the top 13. A
// negative value takes the magnitude of its bit inverse (one's complement),
// so that each code stands for as many values below zero as above it: -1
// codes as the negative zero, as the ITU's own reference coder has it. A code
// decodes to the middle of the range of values it stands for, rounded away
// from zero.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace sorvel::codec {

// ---- one sample ----

// mu-law: the magnitude plus a bias of 33 puts every segment's start at a
// power of two; the segment is the position of its top bit (from 2^5 on) and
// the next four bits are the step within it. The sign bit is set for values
// below zero, and the whole code is sent inverted.
constexpr std::uint8_t mulaw_from_linear(std::int16_t sample) {
    const int value = sample >> 2;
    const bool negative = value < 0;
    int biased = (negative ? ~value : value) + 33;
    if (biased > 0x1FFF) biased = 0x1FFF;
    const int segment = std::bit_width(static_cast<unsigned>(biased)) - 6;
    const int step = (biased >> (segment + 1)) & 0x0F;
    return static_cast<std::uint8_t>(~((negative ? 0x80 : 0x00) | segment << 4 | step));
}

constexpr std::int16_t mulaw_value(std::uint8_t code) {
    const int u = static_cast<std::uint8_t>(~code);
    const int segment = (u >> 4) & 0x07;
    const int magnitude = ((((u & 0x0F) << 1) + 33) << segment) - 33;
    return static_cast<std::int16_t>((u & 0x80) != 0 ? -magnitude * 4 : magnitude * 4);
}

// A-law: segment 0 holds magnitudes below 32 in steps of 2, and each segment
// after it doubles the range; the sign bit is set for values of zero and
// above, and the even bits are sent inverted.
constexpr std::uint8_t alaw_from_linear(std::int16_t sample) {
    const int value = sample >> 3;
    const bool negative = value < 0;
    const int magnitude = negative ? ~value : value;
    const int segment = magnitude < 32 ? 0 : std::bit_width(static_cast<unsigned>(magnitude)) - 5;
    const int step = (magnitude >> (segment == 0 ? 1 : segment)) & 0x0F;
    return static_cast<std::uint8_t>(((negative ? 0x00 : 0x80) | segment << 4 | step) ^ 0x55);
}

constexpr std::int16_t alaw_value(std::uint8_t code) {
    const int a = code ^ 0x55;
    const int segment = (a >> 4) & 0x07;
    const int step = a & 0x0F;
    const int magnitude = segment == 0 ? (step << 1) + 1 : ((step << 1) + 33) << (segment - 1);
    return static_cast<std::int16_t>((a & 0x80) != 0 ? magnitude * 8 : -magnitude * 8);
}

// The expansions as tables, one entry per code.
template <std::int16_t (*expand)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> g711_expansion() {
    std::array<std::int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) table[static_cast<std::size_t>(code)] = expand(static_cast<std::uint8_t>(code));
    return table;
}

inline constexpr std::array<std::int16_t, 256> MULAW_EXPANSION = g711_expansion<mulaw_value>();
inline constexpr std::array<std::int16_t, 256> ALAW_EXPANSION = g711_expansion<alaw_value>();

inline std::int16_t mulaw_to_linear(std::uint8_t code) { return MULAW_EXPANSION[code]; }
inline std::int16_t alaw_to_linear(std::uint8_t code) { return ALAW_EXPANSION[code]; }

// ---- blocks ----

void mulaw_encode(const std::int16_t* samples, std::uint8_t* codes, std::size_t count);
void alaw_encode(const std::int16_t* samples, std::uint8_t* codes, std::size_t count);
void mulaw_decode(const std::uint8_t* codes, std::int16_t* samples, std::size_t count);
void alaw_decode(const std::uint8_t* codes, std::int16_t* samples, std::size_t count);

}  // namespace sorvel::codec
