// Writing a wave file: the canonical header of a mono 16-bit PCM file.
#pragma once

#include <cstddef>
#include <cstdint>

// RIFF, a 16-byte PCM format block and the data chunk's header, nothing else.
inline constexpr std::size_t WAVE_HEADER_BYTES = 44;

// A wave file's sizes are 32-bit: the RIFF size, 36 bytes of header plus the
// samples, must fit; the largest data size that does, in whole 4-byte units.
inline constexpr std::uint64_t MAX_WAVE_DATA_BYTES = (0xFFFFFFFFull - (WAVE_HEADER_BYTES - 8)) / 4 * 4;

// The header of a mono 16-bit PCM wave file of `rate` samples per second
// whose data chunk holds `data_bytes` bytes.
void make_wave_header(unsigned char (&header)[WAVE_HEADER_BYTES], std::uint32_t rate, std::uint32_t data_bytes);
