#include "wave/wave_writer.h"

#include <cstring>

#include "wave/byte_order.h"
#include "wave/formats.h"

using sorvel::codec::vox_encoding;

namespace {

constexpr std::size_t PCM_HEADER_BYTES = 44;

std::size_t header_bytes(const voice_format& format) {
    return format.fact_chunk ? MAX_WAVE_HEADER_BYTES : PCM_HEADER_BYTES;
}

}  // namespace

std::uint64_t max_wave_samples(vox_encoding encoding) {
    const voice_format& format = format_of(encoding);
    // The RIFF size counts everything after its own 8 bytes; an odd data
    // size takes a pad byte too, so the data's largest size is even.
    const std::uint64_t data = (0xFFFFFFFFull - (header_bytes(format) - 8)) & ~std::uint64_t{1};
    // The most samples whose codes take no more than that (ADPCM's odd
    // last sample takes none).
    return ((data + 1) * 8 - 1) / format.bits_per_sample;
}

std::size_t make_wave_header(unsigned char (&header)[MAX_WAVE_HEADER_BYTES], vox_encoding encoding,
                             std::uint16_t channels, std::uint32_t rate, std::uint64_t samples) {
    const voice_format& format = format_of(encoding);
    // ADPCM's codes come two to a byte: an odd last sample is not written.
    if (encoding == vox_encoding::adpcm) samples -= samples % 2;
    const std::size_t length = header_bytes(format);
    const auto data = static_cast<std::uint32_t>(coded_bytes(encoding, samples));
    const std::uint32_t padded = data + (data & 1u);
    const std::uint16_t bits = format.bits_per_sample;
    const bool adpcm = encoding == vox_encoding::adpcm;
    const std::uint16_t block_align = adpcm ? 1 : static_cast<std::uint16_t>(channels * (bits / 8));
    const std::uint32_t bytes_per_second = adpcm ? (rate + 1) / 2 : rate * block_align;
    std::memcpy(header, "RIFF", 4);
    store_le32(header + 4, static_cast<std::uint32_t>(length - 8) + padded);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    store_le32(header + 16, format.fact_chunk ? 18 : 16);  // format block size
    store_le16(header + 20, format.format_tag);
    store_le16(header + 22, channels);
    store_le32(header + 24, rate);
    store_le32(header + 28, bytes_per_second);
    store_le16(header + 32, block_align);
    store_le16(header + 34, bits);
    std::size_t at = 36;
    if (format.fact_chunk) {
        store_le16(header + 36, 0);  // no extra format bytes
        std::memcpy(header + 38, "fact", 4);
        store_le32(header + 42, 4);
        store_le32(header + 46, static_cast<std::uint32_t>(channels == 0 ? 0 : samples / channels));
        at = 50;
    }
    std::memcpy(header + at, "data", 4);
    store_le32(header + at + 4, data);
    return length;
}
