// Writing coded samples the way every conversion shows its progress: block
// by block, one mark per block of BLOCK_SAMPLES samples (the last perhaps
// shorter), each block's codes written before its mark.
#pragma once

#include <cstdint>

#include "io/files.h"

// How coding a file's samples into its output ended.
enum class encode_outcome { ok, read_failed, write_failed };

// Writes the codes of `sample_count` coded samples, block by block; the code
// of an odd last sample is left out. False once a write has failed.
bool write_coded_blocks(output_stream& out, const std::uint8_t* codes, int sample_count);
