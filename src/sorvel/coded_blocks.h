// Reading samples and writing their codes the way every conversion shows its
// progress: block by block, one mark per block of BLOCK_SAMPLES samples (the
// last perhaps shorter), each block's codes written before its mark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/adpcm.h"
#include "io/files.h"
#include "sorvel/output_encoding.h"

// Samples are read, coded and written in blocks of this many.
inline constexpr int BLOCK_SAMPLES = 1000;

inline constexpr std::size_t BYTES_PER_SAMPLE = 2;

// Samples are coded a run of blocks at a time, because the coder gains from
// long runs; each block's codes are still written, and its mark given, in
// order, so that the output, the marks and where a failure is reported are
// those of a loop over single blocks.
inline constexpr int CODING_RUN_BLOCKS = 64;

// How coding a file's samples into its output ended.
enum class encode_outcome { ok, read_failed, write_failed };

// The progress marks of one file: printed as they are made, or only counted
// (a batch on several threads prints each file's marks when its turn comes).
struct progress_marks {
    std::uint64_t count = 0;
    bool print = true;
    std::uint64_t samples = 0;  // samples whose codes were written
};

// Writes the codes of `sample_count` coded samples, block by block, giving a
// mark for each; the code of an odd last sample is left out. False once a
// write has failed.
bool write_coded_blocks(output_stream& out, const std::uint8_t* codes, int sample_count, progress_marks& marks);

// What codes one output's samples, a run at a time: the encoding, and for
// ADPCM the coder's state, which runs on from one run to the next, and the
// room for a run's codes.
struct run_coder {
    output_encoding encoding = output_encoding::adpcm;
    sorvel::codec::adpcm_state state{0, sorvel::codec::INITIAL_STEP_INDEX};
    std::uint8_t codes[CODING_RUN_BLOCKS * BLOCK_SAMPLES / 2];
};

// Codes a run of up to CODING_RUN_BLOCKS * BLOCK_SAMPLES samples in the
// coder's encoding and writes it block by block, giving a mark for each.
// False once a write has failed.
bool code_samples(run_coder& coder, output_stream& out, const std::int16_t* samples, int sample_count,
                  progress_marks& marks);

// Blocks of stored 16-bit samples read in one go.
struct run_of_blocks {
    int blocks = 0;  // blocks read: all full but perhaps the last
    int samples = 0;
    bool is_last = false;  // no samples follow this run
    bool read_failed = false;
};

// Reads up to `most_blocks` blocks of little-endian samples into `samples`
// (room for most_blocks * BLOCK_SAMPLES), in this machine's order, taking
// their bytes off `remaining`.
run_of_blocks read_run(input_stream& in, std::int16_t* samples, std::uint64_t& remaining, int most_blocks);
