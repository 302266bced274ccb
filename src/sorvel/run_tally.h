// What -s counts over a run, and the text it adds: a line for each name or
// pattern that matched nothing, and one summary line at the end.
#pragma once

#include <cstdint>

struct run_tally {
    std::uint64_t converted = 0;
    std::uint64_t failed = 0;          // refused or failed files
    std::uint64_t clipped_samples = 0;
    std::uint64_t clipped_files = 0;
    std::uint64_t unmatched = 0;       // names and patterns that matched no file
};

// Counts one file's result (CONVERT_OK or a failure) and its clipped samples.
void tally_file(run_tally& tally, int result, std::uint64_t clipped);

// Counts a name or pattern that matched nothing, and says so:
// "No file matches 'x.wav'."
void tally_unmatched(run_tally& tally, const char* pattern);

// "12 converted, 1 failed, 118 samples clipped in 2 files." The clipped part
// only when something clipped; ", 1 name matched nothing" when one did.
void print_tally(const run_tally& tally);

// The exit status -s gives: 1 when a file was not converted or a name matched
// nothing, 0 otherwise.
int strict_status(const run_tally& tally);
