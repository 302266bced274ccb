// Reading a wave file's layout: the RIFF header, the chunk walk, the format
// block and where the samples are. Sizes and offsets come from the file and
// are never trusted: every read is checked, and nothing past the end of the
// file is taken for data.
#pragma once

#include <cstdint>

#include "io/files.h"
#include "wave/wave_format.h"

// accepted: the format chunk passed (16-bit PCM for read_layout, any format
// wave_format.h accepts for read_any_layout) and `data` says where the
// samples are. no_data: the format passed but no data chunk was found after
// it (a chunk whose size leads past the end of the file hides the rest).
enum class wave_check { accepted, not_wave, not_pcm, no_data, read_failed };

// Where a wave file's samples lie.
struct sample_data {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // bytes, never past the end of the file
};

// Checks the RIFF header, then walks the sub-chunks from the first one on: the
// first "fmt " chunk must describe 16-bit PCM, and the samples are the body of
// the first "data" chunk after it. The data chunk's declared size is not
// trusted: a size past the end of the file (0xFFFFFFFF from a streaming
// writer, or a cut file) means up to the end. A wave file in which no data
// chunk is found is refused as no_data (an empty data chunk that is there is
// accepted, with no samples); one without a format chunk ahead of its
// samples is not PCM.
wave_check read_layout(input_stream& in, sample_data& data);

// The same, also giving the channels and rate the accepted 16-bit PCM format
// block states (not otherwise checked: the plain conversion codes the
// samples as they are stored).
wave_check read_layout(input_stream& in, sample_data& data, wave_format& format);

// The same walk, with the same refusals, but the first "fmt " chunk may
// describe any format that parse_format accepts (wave_format.h); `format` is
// set when the result is accepted.
wave_check read_any_layout(input_stream& in, sample_data& data, wave_format& format);

// A format block's fields as they stand, judged by the caller: what the
// companion decoder reads, whose inputs may hold formats no wave reader here
// accepts (Dialogic ADPCM, tag 0x0017).
struct format_fields {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
};

// The same walk; the first "fmt " chunk needs only its 16 bytes of fields,
// which are set in `fields` when the result is accepted.
wave_check read_layout_fields(input_stream& in, sample_data& data, format_fields& fields);
