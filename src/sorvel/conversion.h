// One wave file into one VOX file.
#pragma once

// Samples are read, coded and written in blocks of this many.
inline constexpr int BLOCK_SAMPLES = 1000;

// Results of convert_file.
inline constexpr int CONVERT_OK = 0;
inline constexpr int CONVERT_INPUT_NOT_OPENED = -1;
inline constexpr int CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED = -2;
inline constexpr int CONVERT_NOT_PCM16 = -3;
inline constexpr int CONVERT_IO_FAILED = -4;

// Converts the 16-bit PCM wave file at `in_path` into the VOX file at
// `out_path`, reporting progress and the outcome on standard output. The input
// is never modified, and the output appears whole or not at all: a refusal, a
// failure or an interruption leaves an existing output as it was.
int convert_file(const char* in_path, const char* out_path);
