// Sorvel in a pipeline: "-" as the only name converts the one wave file on
// standard input into VOX data on standard output.
#pragma once

#include "sorvel/batch.h"
#include "sorvel/run_tally.h"

// The names the messages give the two streams.
inline constexpr char STANDARD_INPUT_NAME[] = "standard input";
inline constexpr char STANDARD_OUTPUT_NAME[] = "standard output";

// Converts standard input to standard output as `options` ask (-o has no
// part in it), with the same messages as a file, and counts the result.
run_tally convert_standard_input(const batch_options& options);
