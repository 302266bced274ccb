#include "wave/sample_decoding.h"

#include <cmath>
#include <cstring>

#include "wave/byte_order.h"

using namespace sorvel::codec;

namespace {

std::int32_t load_le24_signed(const unsigned char* bytes) {
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                static_cast<std::uint32_t>(bytes[2]) << 16;
    return static_cast<std::int32_t>(value ^ 0x800000u) - 0x800000;
}

// Full scale in 16-bit units: 1.0 is 32768, which the rounding to 16 bits
// saturates as it always has; beyond it, the 16-bit extremes.
double limited_float(double value, std::uint64_t& clipped) {
    if (std::isnan(value)) return 0.0;
    if (value > 1.0) {
        ++clipped;
        return 32767.0;
    }
    if (value < -1.0) {
        ++clipped;
        return -32768.0;
    }
    return value * 32768.0;
}

// One sample of each encoding, in 16-bit units.
struct unsigned8_sample {
    static double at(const unsigned char* p, std::uint64_t&) { return (static_cast<int>(p[0]) - 128) * 256.0; }
};
struct signed16_sample {
    static double at(const unsigned char* p, std::uint64_t&) { return static_cast<std::int16_t>(load_le16(p)); }
};
struct signed24_sample {
    static double at(const unsigned char* p, std::uint64_t&) { return load_le24_signed(p) / 256.0; }
};
struct signed32_sample {
    static double at(const unsigned char* p, std::uint64_t&) { return static_cast<std::int32_t>(load_le32(p)) / 65536.0; }
};
struct float32_sample {
    static double at(const unsigned char* p, std::uint64_t& clipped) {
        const std::uint32_t bits = load_le32(p);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return limited_float(value, clipped);
    }
};
struct float64_sample {
    static double at(const unsigned char* p, std::uint64_t& clipped) {
        const std::uint64_t bits = static_cast<std::uint64_t>(load_le32(p)) | static_cast<std::uint64_t>(load_le32(p + 4)) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return limited_float(value, clipped);
    }
};
struct alaw_sample {
    static double at(const unsigned char* p, std::uint64_t&) { return ALAW_EXPANSION[p[0]]; }
};
struct mulaw_sample {
    static double at(const unsigned char* p, std::uint64_t&) { return MULAW_EXPANSION[p[0]]; }
};

// The mean of each frame's samples: their sum over the channel count, the
// same arithmetic for every frame and format.
template <typename sample, std::size_t size>
std::uint64_t mix(const unsigned char* bytes, std::size_t frames, std::size_t channels, double* mono) {
    std::uint64_t clipped = 0;
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i) mono[i] = sample::at(bytes + i * size, clipped);
        return clipped;
    }
    if (channels == 2) {
        for (std::size_t i = 0; i < frames; ++i) {
            const unsigned char* frame = bytes + i * 2 * size;
            mono[i] = (sample::at(frame, clipped) + sample::at(frame + size, clipped)) / 2.0;
        }
        return clipped;
    }
    const double count = static_cast<double>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const unsigned char* frame = bytes + i * channels * size;
        double sum = 0.0;
        for (std::size_t c = 0; c < channels; ++c) sum += sample::at(frame + c * size, clipped);
        mono[i] = sum / count;
    }
    return clipped;
}

}  // namespace


std::uint64_t mix_to_mono(const unsigned char* bytes, std::size_t frames, const wave_format& format, double* mono) {
    const std::size_t channels = format.channels;
    switch (format.encoding) {
    case sample_encoding::unsigned8: return mix<unsigned8_sample, 1>(bytes, frames, channels, mono);
    case sample_encoding::signed16: return mix<signed16_sample, 2>(bytes, frames, channels, mono);
    case sample_encoding::signed24: return mix<signed24_sample, 3>(bytes, frames, channels, mono);
    case sample_encoding::signed32: return mix<signed32_sample, 4>(bytes, frames, channels, mono);
    case sample_encoding::float32: return mix<float32_sample, 4>(bytes, frames, channels, mono);
    case sample_encoding::float64: return mix<float64_sample, 8>(bytes, frames, channels, mono);
    case sample_encoding::alaw: return mix<alaw_sample, 1>(bytes, frames, channels, mono);
    case sample_encoding::mulaw: return mix<mulaw_sample, 1>(bytes, frames, channels, mono);
    }
    return 0;
}

void frame_reader_start(frame_reader& reader, input_stream& in, const sample_data& data, const wave_format& format) {
    reader.in = &in;
    reader.format = format;
    reader.remaining = data.length - data.length % format.frame_bytes;
    reader.clipped = 0;
    input_seek(in, data.offset);
}

read_status read_mono_frames(frame_reader& reader, double* mono, std::size_t capacity, std::size_t& frames) {
    frames = 0;
    const std::size_t frame_bytes = reader.format.frame_bytes;
    std::size_t wanted = sizeof reader.raw / frame_bytes;
    if (wanted > capacity) wanted = capacity;
    if (reader.remaining / frame_bytes < wanted) wanted = static_cast<std::size_t>(reader.remaining / frame_bytes);
    if (wanted == 0) return read_status::ok;
    std::size_t got = 0;
    // The data's length was fixed when the file was opened: a read that ends
    // before it means the file shrank, which is a failure, not an end.
    if (input_read(*reader.in, reader.raw, wanted * frame_bytes, got) == read_status::failed ||
        got < wanted * frame_bytes)
        return read_status::failed;
    reader.remaining -= got;
    frames = got / frame_bytes;
    reader.clipped += mix_to_mono(reader.raw, frames, reader.format, mono);
    return read_status::ok;
}
