// Turning a wave file's frames, in any format wave_format.h describes, into
// one mono signal: each frame becomes the mean of its channels' samples, as a
// double in 16-bit units (full scale is 32768, a 16-bit sample keeps its
// value).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/g711.h"  // the G.711 expansions, alaw_to_linear and mulaw_to_linear
#include "io/files.h"
#include "wave/wave_format.h"
#include "wave/wave_reader.h"

// Float samples beyond full scale (+-1.0), infinities included, are taken
// as full scale: the 16-bit extremes, 32767 and -32768, so that a stray
// value cannot set the level of the whole file. They are counted as clipped.
// NaN is taken as 0.


// Mixes `frames` frames of `format`, stored from `bytes` on, into `mono`.
// Returns how many samples were beyond full scale and taken as full scale.
std::uint64_t mix_to_mono(const unsigned char* bytes, std::size_t frames, const wave_format& format, double* mono);

// Reads a data chunk's whole frames in order; a part frame at the end is
// left out.
struct frame_reader {
    input_stream* in = nullptr;
    wave_format format;
    std::uint64_t remaining = 0;  // bytes of whole frames not yet read
    std::uint64_t clipped = 0;    // samples beyond full scale so far
    unsigned char raw[32 * 1024];
};

void frame_reader_start(frame_reader& reader, input_stream& in, const sample_data& data, const wave_format& format);

// Reads up to `capacity` frames into `mono` and sets `frames` to how many;
// 0 means the data has ended. Returns failed on a read error, and when the
// file ends before the data's length as it was when the file was opened (it
// shrank while being read).
read_status read_mono_frames(frame_reader& reader, double* mono, std::size_t capacity, std::size_t& frames);
