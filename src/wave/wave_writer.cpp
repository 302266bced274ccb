#include "wave/wave_writer.h"

#include <cstring>

#include "wave/byte_order.h"

namespace {

constexpr std::uint32_t BYTES_PER_SAMPLE = 2;

}  // namespace

void make_wave_header(unsigned char (&header)[WAVE_HEADER_BYTES], std::uint32_t rate, std::uint32_t data_bytes) {
    std::memcpy(header, "RIFF", 4);
    store_le32(header + 4, static_cast<std::uint32_t>(WAVE_HEADER_BYTES - 8) + data_bytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    store_le32(header + 16, 16);                        // format block size
    store_le16(header + 20, 1);                         // PCM
    store_le16(header + 22, 1);                         // mono
    store_le32(header + 24, rate);                      // samples per second
    store_le32(header + 28, rate * BYTES_PER_SAMPLE);   // bytes per second
    store_le16(header + 32, BYTES_PER_SAMPLE);          // bytes per sample frame
    store_le16(header + 34, 16);                        // bits per sample
    std::memcpy(header + 36, "data", 4);
    store_le32(header + 40, data_bytes);
}

void make_g711_wave_header(unsigned char (&header)[G711_WAVE_HEADER_BYTES], std::uint16_t tag, std::uint32_t rate,
                           std::uint32_t samples) {
    const std::uint32_t padded = samples + (samples & 1u);
    std::memcpy(header, "RIFF", 4);
    store_le32(header + 4, static_cast<std::uint32_t>(G711_WAVE_HEADER_BYTES - 8) + padded);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    store_le32(header + 16, 18);     // format block size
    store_le16(header + 20, tag);
    store_le16(header + 22, 1);      // mono
    store_le32(header + 24, rate);   // samples per second
    store_le32(header + 28, rate);   // bytes per second: one byte a sample
    store_le16(header + 32, 1);      // bytes per sample frame
    store_le16(header + 34, 8);      // bits per sample
    store_le16(header + 36, 0);      // no extra format bytes
    std::memcpy(header + 38, "fact", 4);
    store_le32(header + 42, 4);
    store_le32(header + 46, samples);
    std::memcpy(header + 50, "data", 4);
    store_le32(header + 54, samples);
}
