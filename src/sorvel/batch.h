// The files that the patterns match, converted one after the other or by a
// pool of worker threads, with the same outputs and the same text either way.
#pragma once

#include "sorvel/conversion.h"
#include "sorvel/run_tally.h"

// What the command line asks of every file.
struct batch_options {
    preparation prepare;
    output_format output;  // -e, -w
    const char* output_directory = nullptr;  // null: each output beside its input
    bool strict = false;   // -s: say which names matched nothing, in their place among the files
    bool verbose = false;  // -v: a report line after each converted file
};

// Converts every regular file that `patterns` match, in match order. With
// more than one thread, files are converted by a pool of workers, several at
// once, and a long file's segments are coded at once; each file's arrow line,
// marks and outcome are printed as one piece when its turn comes, outputs are
// put in place in match order, and the decisions that depend on the order (an
// output this run has already written, an input that is an earlier file's
// output) come out as they do on one thread.
// Every file's result is counted in the returned tally, and so is every
// pattern that matched no file.
run_tally convert_matches(char** patterns, int pattern_count, const batch_options& options, int threads);
