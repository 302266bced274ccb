// Sorvel-decode: one Dialogic VOX file back into a 16-bit PCM wave file, to
// hear what a voice board will play.
#pragma once

#include <cstdint>

#include "codec/adpcm.h"
#include "io/files.h"
#include "wave/wave_writer.h"

inline constexpr char DECODE_PROGRAM[] = "Sorvel-decode";
inline constexpr char STANDARD_OUTPUT_NAME[] = "-";

inline constexpr int DECODE_OK = 0;
inline constexpr int DECODE_FAILED = 1;
inline constexpr int DECODE_USAGE_ERROR = 2;

inline constexpr std::uint32_t DEFAULT_DECODE_RATE = 8000;
inline constexpr std::uint32_t MIN_DECODE_RATE = 1000;
inline constexpr std::uint32_t MAX_DECODE_RATE = 192000;

// Four sample bytes come from each VOX byte.
inline constexpr std::uint64_t MAX_VOX_BYTES = MAX_WAVE_DATA_BYTES / 4;

struct decode_options {
    std::uint32_t rate = DEFAULT_DECODE_RATE;
    std::int32_t initial_step_index = sorvel::codec::INITIAL_STEP_INDEX;
    bool replace = false;
    const char* input = nullptr;
    const char* output = nullptr;
};

// Prints "Sorvel-decode: 'path': problem" on standard error.
void report(const char* path, const char* problem);

// Opens INPUT, saying why when it cannot be decoded.
bool open_input(input_stream& in, const char* path);

// Decodes the open input into standard output or into the file OUTPUT, and
// returns the exit status.
int decode_to_standard_output(input_stream& in, const decode_options& options);
int decode_to_file(input_stream& in, const decode_options& options);
