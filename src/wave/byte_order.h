// Little-endian loads and stores, the byte order of every RIFF field and
// sample, written once for every reader and writer of wave files.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

inline std::uint16_t load_le16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t load_le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void store_le16(unsigned char* bytes, std::uint32_t value) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void store_le32(unsigned char* bytes, std::uint32_t value) {
    store_le16(bytes, value);
    store_le16(bytes + 2, value >> 16);
}

// Turns 16-bit samples read from a file into the machine's order, or the
// machine's samples into the file's: the same swap either way, and nothing
// to do on a little-endian machine.
inline void swap_le16_samples(std::int16_t* samples, std::size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto value = static_cast<std::uint16_t>(samples[i]);
            samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value << 8 | value >> 8));
        }
    } else {
        (void)samples;
        (void)count;
    }
}
