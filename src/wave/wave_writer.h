// Writing a wave file: the canonical header of a mono 16-bit PCM file, and
// that of a mono G.711 file.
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

// RIFF, an 18-byte format block (the 16 bytes of fields and an extra size of
// 0), a "fact" chunk with the number of samples, as a format other than PCM
// needs, and the data chunk's header.
inline constexpr std::size_t G711_WAVE_HEADER_BYTES = 58;

// The largest data size such a header can state, pad byte included.
inline constexpr std::uint64_t MAX_G711_WAVE_DATA_BYTES = 0xFFFFFFFFull - (G711_WAVE_HEADER_BYTES - 8) - 1;

// The header of a mono 8-bit G.711 wave file, `tag` FORMAT_TAG_MULAW or
// FORMAT_TAG_ALAW (wave_format.h), of `rate` samples per second and
// `samples` samples; an odd count is followed by one pad byte, which the
// RIFF size counts.
void make_g711_wave_header(unsigned char (&header)[G711_WAVE_HEADER_BYTES], std::uint16_t tag, std::uint32_t rate,
                           std::uint32_t samples);
