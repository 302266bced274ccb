// The samples of one long file coded by a pool of worker threads, with the
// same codes, marks and failures as coding them on one thread.
#pragma once

#include <cstdint>

#include "io/files.h"
#include "sorvel/coded_blocks.h"

struct worker_pool;

// Whether `sample_bytes` bytes of 16-bit samples are enough to gain from
// coding on the threads of `pool`: a whole chunk of them, and two threads
// at least.
bool worth_coding_in_parallel(const worker_pool* pool, std::uint64_t sample_bytes);

// Reads `sample_bytes` bytes of stored samples from `in` (already at their
// offset), codes them on the threads of `pool` and writes the codes to
// `out`, giving a mark per block; sets `outcome`. False, having read nothing,
// when the memory for the chunks cannot be had: the caller codes the file on
// its own thread.
bool encode_in_parallel(input_stream& in, output_stream& out, std::uint64_t sample_bytes, worker_pool* pool,
                        progress_marks& marks, encode_outcome& outcome);
