// One wave file into one VOX file.
#pragma once

#include <cstdint>
#include <string>

#include "io/files.h"

struct worker_pool;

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
// failure or an interruption leaves an existing output as it was. With a pool
// of workers, a long file's segments are coded on them.
int convert_file(const char* in_path, const char* out_path, worker_pool* pool = nullptr);

// ---- one conversion in two parts, as a batch on several threads runs it ----

enum class conversion_outcome {
    coded,  // every block coded into the uncommitted output
    converted,
    input_not_opened,
    not_wave,
    not_pcm,
    output_not_opened,
    read_failed,
    write_failed,
};

struct file_conversion {
    std::string in_path;
    std::string out_path;
    worker_pool* pool = nullptr;     // codes a long file's segments; null: this thread alone
    bool print_marks = false;        // print each progress mark at once, or only count it
    std::uint64_t marks = 0;         // progress marks so far, one per block
    conversion_outcome how = conversion_outcome::coded;
    input_stream in;
    output_stream out;
};

// Opens, checks and codes the file into its output's temporary, which it
// leaves uncommitted when every block is coded; prints nothing unless
// print_marks is set. Any thread may run it.
void code_file(file_conversion& file);

// The rest, on the thread that prints: puts the output in place, unless a
// file converted earlier in the run has since taken its name, and prints the
// arrow line, the marks (unless they were printed already) and the outcome.
// Returns the result convert_file would.
int finish_file(file_conversion& file);
