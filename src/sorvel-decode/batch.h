// Sorvel-decode's batch: every file the patterns match, decoded into the
// output directory, several at a time on a pool of worker threads, with one
// line per file and a summary on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/output_names.h"
#include "sorvel-decode/decode.h"

// Says why a pattern matched nothing: a plain name says what it names.
void report_no_match(const char* pattern);


// Decodes every regular file that `patterns` match, in match order, into
// options.output_directory, and returns the exit status: 0 when every file
// was decoded, 1 when any failed or a pattern matched nothing. Files are
// decoded by `threads` threads at once; each file's line is printed, and its
// output put in place, in match order, so that the outcome and the text are
// those of one file after the other.
int decode_matches(char** patterns, int pattern_count, const decode_options& options, int threads);

// One file of a listed batch, in its turn: a file decoded as `choice` says
// when `chosen` (a headerless one; a wave file's header says what it
// holds), one that fails with `problem` when that is set, or a pattern that
// matched nothing (`no_match`, `path` the pattern).
struct listed_file {
    std::string path;
    std::size_t kept_from = std::string::npos;  // as output_path takes it
    bool no_match = false;
    bool chosen = false;
    input_choice choice;
    decode_problem problem;
};

struct batch_counts {
    std::uint64_t decoded = 0;
    std::uint64_t failed = 0;
    bool started = true;  // false: not even one file could be given memory
};

// Decodes the listed files as decode_matches decodes its matches, in list
// order, and counts them; prints each file's line, and no summary.
batch_counts decode_listed(const std::vector<listed_file>& files, const decode_options& options, int threads);
