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

// Identifies every regular file that `patterns` match, in match order, on
// `threads` threads, reading no more than IDENTIFY_ANALYSED_BYTES of each
// (past a wave header, its samples). Returns the exit status: 0 when every
// file was read, 1 when any could not be or a pattern matched nothing, or the
// CSV could not be written. The CSV appears whole, once every file has its
// row, or not at all.
int identify_matches(char** patterns, int pattern_count, const decode_options& options, int threads);
