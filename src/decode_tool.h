// Sorvel-decode: one Dialogic VOX file back into a 16-bit PCM wave file, to
// hear what a voice board will play.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int DECODE_OK = 0;
inline constexpr int DECODE_FAILED = 1;
inline constexpr int DECODE_USAGE_ERROR = 2;

inline constexpr std::uint32_t DEFAULT_DECODE_RATE = 8000;
inline constexpr std::uint32_t MIN_DECODE_RATE = 1000;
inline constexpr std::uint32_t MAX_DECODE_RATE = 192000;

// The canonical wave header: RIFF, a 16-byte PCM format block and the data
// chunk's header, nothing else.
inline constexpr std::size_t WAVE_HEADER_BYTES = 44;

// A wave file's sizes are 32-bit: the RIFF size, 36 bytes of header plus the
// samples, must fit. Four sample bytes come from each VOX byte.
inline constexpr std::uint64_t MAX_WAVE_DATA_BYTES = (0xFFFFFFFFull - (WAVE_HEADER_BYTES - 8)) / 4 * 4;
inline constexpr std::uint64_t MAX_VOX_BYTES = MAX_WAVE_DATA_BYTES / 4;

// Runs the program on its command line and returns the exit status.
int run_sorvel_decode(int argc, char** argv);
