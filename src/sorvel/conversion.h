// One wave file into one VOX file.
#pragma once

#include <cstdint>
#include <string>

#include "io/files.h"
#include "io/search.h"
#include "sorvel/coded_blocks.h"
#include "sorvel/file_report.h"
#include "sorvel/prepared_conversion.h"

struct worker_pool;

// Results of convert_file and finish_file.
inline constexpr int CONVERT_OK = 0;
inline constexpr int CONVERT_INPUT_NOT_OPENED = -1;
inline constexpr int CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED = -2;
inline constexpr int CONVERT_NOT_PCM16 = -3;
inline constexpr int CONVERT_IO_FAILED = -4;
inline constexpr int CONVERT_NO_DATA = -5;

// ---- one conversion in two parts, as a batch on several threads runs it ----

enum class conversion_outcome {
    coded,  // every block coded into the uncommitted output
    converted,
    input_not_opened,
    not_wave,
    not_pcm,
    no_data,
    output_not_opened,
    read_failed,
    write_failed,
    output_is_input,  // -w: the wave output's name is its input's
    too_large,        // -w: the samples pass the 32-bit sizes of a wave file
    output_of_another,  // the output is one another input of this run has made
    output_is_run_input,  // the output would replace a wave file of this run's inputs
    folder_not_made,    // a folder the output keeps could not be made
};

struct file_conversion {
    std::string in_path;
    std::string out_path;
    preparation prepare;
    output_format output;         // -e, -w: the samples' encoding, and the wave header
    worker_pool* pool = nullptr;  // codes a long file's segments; null: this thread alone
    progress_marks marks;         // printed at once, or only counted
    std::uint64_t clipped = 0;    // samples that rounding to 16 bits saturated
    bool verbose = false;         // -v: a report line after a converted file's result
    // "-": the input is standard input, spooled, and the output standard
    // output; the paths are only the names the messages give them.
    bool standard_streams = false;
    conversion_facts facts;       // what was found and done, for that line
    // Where in out_path the folders begin that are made for it where missing
    // (a `**` pattern's match under -o); npos: none.
    std::size_t folders_from = std::string::npos;
    // output_of_another: the input that made the output; folder_not_made:
    // the folder and why.
    std::string other_input;
    std::string folder;
    folder_status folder_made = folder_status::made;
    conversion_outcome outcome = conversion_outcome::coded;
    input_stream in;
    output_stream out;
};

// Opens, checks and codes the file into its output's temporary, which it
// leaves uncommitted when every block is coded; prints nothing unless its
// marks are to be printed at once. Any thread may run it.
void code_file(file_conversion& file);

// The rest, on the thread that prints: puts the output in place, unless a
// file converted earlier in the run has since taken its name, and prints the
// arrow line, the marks (unless they were printed already) and the outcome.
// Returns the result convert_file would.
int finish_file(file_conversion& file);

// Converts the wave file `file.in_path` into `file.out_path` as `file` is
// set up (preparation, output format, pool, verbose, standard streams),
// reporting progress and the outcome on standard output, and leaves `file`
// holding its clipped count and facts. The input is never modified, and the
// output appears whole or not at all: a refusal, a failure or an
// interruption leaves an existing output as it was. Without a preparation
// the input must be 16-bit PCM. Unless `prepare` is plain, the input may be
// any supported wave format (wave_format.h): its frames are mixed to mono,
// resampled, scaled and rounded to 16 bits with saturation; a file that is
// 16-bit mono PCM at the rate asked for, without normalisation, is coded
// exactly as the plain conversion codes it. When saturation changed
// samples, the result line says how many. With a pool of workers, a long
// file coded as stored has its segments coded on them.
int convert_file(file_conversion& file);
