// Writing a wave file's header, for samples in any encoding of the table of
// formats (formats.h), and the 32-bit limit of its sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/vox_decoding.h"

// The longest header written: RIFF, an 18-byte format block, a "fact" chunk
// and the data chunk's header. A format without a fact chunk (linear PCM)
// has the canonical 44-byte header: a 16-byte format block and no fact.
inline constexpr std::size_t MAX_WAVE_HEADER_BYTES = 58;

// The header of a wave file holding `samples` samples of `channels`
// interleaved channels (frames = samples / channels) at `rate` frames per
// second, in `encoding`; returns its length. The data size is
// coded_bytes(encoding, samples); when that is odd, a pad byte follows the
// data, which the RIFF size counts. ADPCM's frame is half a byte: its block
// alignment is the byte that holds two samples and its bytes per second
// rate / 2, rounded up. The fact chunk counts samples per channel.
std::size_t make_wave_header(unsigned char (&header)[MAX_WAVE_HEADER_BYTES], sorvel::codec::vox_encoding encoding,
                             std::uint16_t channels, std::uint32_t rate, std::uint64_t samples);

// The most samples in `encoding` whose header, data and pad byte fit a wave
// file's 32-bit RIFF size.
std::uint64_t max_wave_samples(sorvel::codec::vox_encoding encoding);

inline bool fits_wave_file(sorvel::codec::vox_encoding encoding, std::uint64_t samples) {
    return samples <= max_wave_samples(encoding);
}
