// Sorvel-decode --identify: what every file the patterns match most likely
// holds, one row per file on standard output, and with --csv the same rows
// as a CSV file; nothing is decoded into a file.
#pragma once

#include <string>

#include "identify/identify.h"
#include "sorvel-decode/decode.h"

// What a wave input's header says it holds, its levels measured on the
// first `size` bytes of its samples (`bytes`): the kind from the format
// tag (Dialogic ADPCM from step index 16), the rate from the header.
identification identification_from_header(const input_plan& plan, const std::uint8_t* bytes, std::size_t size);

// One match of an identification pass, in match order: a file identified
// (`read`), one that could not be (`problem` says why), or a pattern that
// matched nothing (`no_match`, `path` the pattern).
struct identified_file {
    std::string path;
    bool no_match = false;
    bool read = false;
    bool wave = false;  // its wave header said what it holds
    // Where the folders its output keeps below -o DIR begin in `path` (a
    // `**` pattern's match); npos: none.
    std::size_t kept_from = std::string::npos;
    decode_problem problem;
    identification found;
};

using identified_take = void (*)(const identified_file& file, void* context);

// Identifies every regular file that `patterns` match, on `threads`
// threads, reading no more than IDENTIFY_ANALYSED_BYTES of each (past a
// wave header, its samples), and hands each match to `take` in match order.
// False, said on standard error, when not even one file could be given
// memory.
bool identify_all(char** patterns, int pattern_count, int threads, identified_take take, void* context);

// Writes the CSV header and `rows` into `csv_path`, whole or not at all; it
// never replaces a file the run has read (one of them, `first_read_path`,
// is what output_open compares it with). False, said on standard error,
// when it is not written.
bool write_report_csv(const char* csv_path, const std::string& first_read_path, const std::string& rows);

// Identifies every regular file that `patterns` match, in match order, on
// `threads` threads, reading no more than IDENTIFY_ANALYSED_BYTES of each
// (past a wave header, its samples). Returns the exit status: 0 when every
// file was read, 1 when any could not be or a pattern matched nothing, or the
// CSV could not be written. The CSV appears whole, once every file has its
// row, or not at all. A summary of each folder follows the rows.
int identify_matches(char** patterns, int pattern_count, const decode_options& options, int threads);
