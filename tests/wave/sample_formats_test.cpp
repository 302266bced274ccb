// Every sample format a prepared conversion reads, held to a model written
// here: its own G.711 expansions, its own byte decoding and its own mixing.
// Nothing below takes a table or a helper from src/ other than the functions
// under test.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "sorvel/conversion.h"
#include "test_support.h"
#include "wave/sample_decoding.h"
#include "wave/wave_format.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

// ---- the model ----

// G.711 A-law from the recommendation's segments: even bits inverted, sign
// bit set for positive values, segment 0 linear, each later one twice as
// coarse; 13-bit magnitudes, times 8 for 16-bit units.
int model_alaw(std::uint8_t code) {
    const int a = code ^ 0x55;
    const int segment = (a >> 4) & 7;
    const int mantissa = a & 15;
    const int magnitude = segment == 0 ? 2 * mantissa + 1 : (2 * mantissa + 33) << (segment - 1);
    return (a & 0x80) != 0 ? 8 * magnitude : -8 * magnitude;
}

// G.711 mu-law: all bits inverted, sign bit set for negative values;
// 14-bit magnitudes biased by 33, times 4 for 16-bit units.
int model_mulaw(std::uint8_t code) {
    const int u = 0xFF - code;
    const int exponent = (u >> 4) & 7;
    const int mantissa = u & 15;
    const int magnitude = ((2 * mantissa + 33) << exponent) - 33;
    return (u & 0x80) != 0 ? -4 * magnitude : 4 * magnitude;
}

enum class kind { u8, s16, s24, s32, f32, f64, alaw, mulaw };

int bytes_of(kind k) {
    switch (k) {
    case kind::u8:
    case kind::alaw:
    case kind::mulaw: return 1;
    case kind::s16: return 2;
    case kind::s24: return 3;
    case kind::s32:
    case kind::f32: return 4;
    case kind::f64: return 8;
    }
    return 0;
}

// One stored sample in 16-bit units (full scale 32768).
double model_sample(kind k, const std::uint8_t* p) {
    std::uint64_t raw = 0;
    for (int i = bytes_of(k) - 1; i >= 0; --i) raw = raw << 8 | p[i];
    // Beyond full scale: the 16-bit extremes.
    auto limited = [](double value) {
        if (value != value) return 0.0;
        if (value > 1.0) return 32767.0;
        if (value < -1.0) return -32768.0;
        return value * 32768.0;
    };
    switch (k) {
    case kind::u8: return (static_cast<double>(raw) - 128.0) * 256.0;
    case kind::s16: return static_cast<double>(raw >= 0x8000 ? static_cast<std::int64_t>(raw) - 0x10000 : static_cast<std::int64_t>(raw));
    case kind::s24: return static_cast<double>(raw >= 0x800000 ? static_cast<std::int64_t>(raw) - 0x1000000 : static_cast<std::int64_t>(raw)) / 256.0;
    case kind::s32: return static_cast<double>(raw >= 0x80000000u ? static_cast<std::int64_t>(raw) - 0x100000000 : static_cast<std::int64_t>(raw)) / 65536.0;
    case kind::f32: {
        float value;
        const auto bits = static_cast<std::uint32_t>(raw);
        std::memcpy(&value, &bits, 4);
        return limited(value);
    }
    case kind::f64: {
        double value;
        std::memcpy(&value, &raw, 8);
        return limited(value);
    }
    case kind::alaw: return model_alaw(static_cast<std::uint8_t>(raw));
    case kind::mulaw: return model_mulaw(static_cast<std::uint8_t>(raw));
    }
    return 0.0;
}

// The mean of each frame: the channels summed in order, over their count.
std::vector<double> model_mono(kind k, int channels, const bytes& data) {
    const std::size_t frame = static_cast<std::size_t>(bytes_of(k) * channels);
    std::vector<double> mono;
    for (std::size_t at = 0; at + frame <= data.size(); at += frame) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) sum += model_sample(k, data.data() + at + static_cast<std::size_t>(c * bytes_of(k)));
        mono.push_back(sum / channels);
    }
    return mono;
}

// What reaches the coder when no rate changes: each value rounded, halves
// away from zero, and saturated.
std::vector<std::int16_t> model_rounded(const std::vector<double>& mono) {
    std::vector<std::int16_t> out;
    for (double value : mono) out.push_back(static_cast<std::int16_t>(std::max(-32768L, std::min(32767L, std::lround(value)))));
    return out;
}

// ---- the files ----

std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Stored samples: any bit pattern for the integer and G.711 formats; for
// float, a tone that goes 1 dB over full scale, with exact full scale, NaN
// and both infinities among them.
bytes stored_samples(kind k, int channels, std::size_t frames) {
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(k) * 77u + static_cast<std::uint32_t>(channels);
    bytes data;
    const std::size_t count = frames * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i) {
        if (k == kind::f32 || k == kind::f64) {
            double value = 1.12 * std::sin(static_cast<double>(i) * 0.05 + channels) + (next_random(state) % 1000) / 1.0e5;
            if (i == 7) value = 1.0;
            if (i == 11) value = std::numeric_limits<double>::quiet_NaN();
            if (i == 13) value = std::numeric_limits<double>::infinity();
            if (i == 17) value = -std::numeric_limits<double>::infinity();
            if (i == 19) value = -1.0e300;
            std::uint64_t raw = 0;
            if (k == kind::f32) {
                // -1e300 does not fit a float: it is stored as -infinity.
                const float narrow = value < -3.0e38 ? -std::numeric_limits<float>::infinity() : static_cast<float>(value);
                std::uint32_t bits32;
                std::memcpy(&bits32, &narrow, 4);
                raw = bits32;
            } else {
                std::memcpy(&raw, &value, 8);
            }
            for (int b = 0; b < bytes_of(k); ++b) data.push_back(static_cast<std::uint8_t>(raw >> (8 * b)));
        } else {
            for (int b = 0; b < bytes_of(k); ++b) data.push_back(static_cast<std::uint8_t>(next_random(state)));
        }
    }
    return data;
}

std::uint16_t tag_of(kind k) {
    switch (k) {
    case kind::f32:
    case kind::f64: return 3;
    case kind::alaw: return 6;
    case kind::mulaw: return 7;
    default: return 1;
    }
}

// A format block: plain with 18 bytes, or extensible with 40 and the
// sub-format GUID {0000000T-0000-0010-8000-00AA00389B71} for tag T.
bytes format_block(kind k, int channels, std::uint32_t rate, bool extensible) {
    const auto bits = static_cast<std::uint16_t>(8 * bytes_of(k));
    if (!extensible) return format_body(tag_of(k), static_cast<std::uint16_t>(channels), rate, bits, 18);
    bytes block = format_body(0xFFFE, static_cast<std::uint16_t>(channels), rate, bits, 40);
    block[16] = 22;          // extra bytes
    block[18] = static_cast<std::uint8_t>(bits);  // valid bits
    const std::uint8_t guid[16] = {static_cast<std::uint8_t>(tag_of(k)), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::memcpy(block.data() + 24, guid, 16);
    return block;
}

struct format_case {
    const char* name;
    kind encoding;
    int channels;
    bool extensible;
};

void PrintTo(const format_case& c, std::ostream* os) { *os << c.name; }

class SampleFormats : public ::testing::TestWithParam<format_case> {};

// What reaches the resampler: the stored samples mixed to mono.
TEST_P(SampleFormats, MixToMonoMatchesTheModel) {
    const format_case& c = GetParam();
    const std::size_t frames = 3001;
    const bytes block = format_block(c.encoding, c.channels, 44100, c.extensible);
    wave_format format;
    ASSERT_TRUE(parse_format(block.data(), block.size(), static_cast<std::uint32_t>(block.size()), format));
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.rate, 44100u);
    const bytes data = stored_samples(c.encoding, c.channels, frames);
    std::vector<double> mono(frames);
    mix_to_mono(data.data(), frames, format, mono.data());
    const std::vector<double> expected = model_mono(c.encoding, c.channels, data);
    ASSERT_EQ(expected.size(), frames);
    for (std::size_t i = 0; i < frames; ++i) ASSERT_EQ(mono[i], expected[i]) << "frame " << i;
}

// At the rate asked for, nothing is resampled: the coder gets the model's
// samples rounded, and the output is their reference coding.
TEST_P(SampleFormats, AtTheSameRateTheCoderGetsTheRoundedMix) {
    const format_case& c = GetParam();
    const std::size_t frames = 2501;
    const bytes data = stored_samples(c.encoding, c.channels, frames);
    // A part frame at the end is not a frame.
    const bytes file = riff_file({{"fmt ", format_block(c.encoding, c.channels, 8000, c.extensible)},
                                  {"data", concat(data, bytes(static_cast<std::size_t>(bytes_of(c.encoding) * c.channels - 1), 0x55))}});
    temp_dir dir;
    write_file(dir / "in.wav", file);
    int result = 0;
    file_conversion prepared;
    prepared.in_path = dir / "in.wav";
    prepared.out_path = dir / "in.vox";
    prepared.prepare = preparation{8000, false};
    const std::string printed = capture_stdout([&] { result = convert_file(prepared); });
    EXPECT_EQ(result, CONVERT_OK) << printed;
    const std::vector<std::int16_t> coded = model_rounded(model_mono(c.encoding, c.channels, data));
    EXPECT_EQ(read_file(dir / "in.vox"), reference_vox(coded));
    EXPECT_EQ(read_file(dir / "in.wav"), file);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, SampleFormats,
    ::testing::Values(format_case{"pcm8_unsigned_mono", kind::u8, 1, false},
                      format_case{"pcm16_stereo", kind::s16, 2, false},
                      format_case{"pcm24_stereo", kind::s24, 2, false},
                      format_case{"pcm32_four_channels", kind::s32, 4, false},
                      format_case{"float32_stereo", kind::f32, 2, false},
                      format_case{"float64_mono", kind::f64, 1, false},
                      format_case{"alaw_mono", kind::alaw, 1, false},
                      format_case{"mulaw_stereo", kind::mulaw, 2, false},
                      format_case{"extensible_pcm16_mono", kind::s16, 1, true},
                      format_case{"extensible_pcm24_four_channels", kind::s24, 4, true},
                      format_case{"extensible_pcm32_stereo", kind::s32, 2, true},
                      format_case{"extensible_float32_three_channels", kind::f32, 3, true},
                      format_case{"extensible_float64_stereo", kind::f64, 2, true},
                      format_case{"pcm16_sixty_four_channels", kind::s16, 64, false}));

// Known values of the two G.711 expansions, as the recommendation's tables
// give them in 16-bit units.
TEST(G711, KnownValues) {
    struct known {
        std::uint8_t code;
        int alaw;
        int mulaw;
    };
    for (const known& k : {known{0x00, -5504, -32124}, known{0x80, 5504, 32124}, known{0x55, -8, -716},
                           known{0xD5, 8, 716}, known{0x2A, -32256, -5372}, known{0xAA, 32256, 5372},
                           known{0x7F, -848, 0}, known{0xFF, 848, 0}, known{0x7E, -880, -8}, known{0xFE, 880, 8}}) {
        EXPECT_EQ(alaw_to_linear(k.code), k.alaw) << "A-law " << int{k.code};
        EXPECT_EQ(mulaw_to_linear(k.code), k.mulaw) << "mu-law " << int{k.code};
    }
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(alaw_to_linear(static_cast<std::uint8_t>(code)), model_alaw(static_cast<std::uint8_t>(code))) << code;
        EXPECT_EQ(mulaw_to_linear(static_cast<std::uint8_t>(code)), model_mulaw(static_cast<std::uint8_t>(code))) << code;
    }
}

// ---- hostile format blocks ----

bytes with_field16(bytes block, std::size_t at, std::uint16_t value) {
    block[at] = static_cast<std::uint8_t>(value);
    block[at + 1] = static_cast<std::uint8_t>(value >> 8);
    return block;
}

bytes with_field32(bytes block, std::size_t at, std::uint32_t value) {
    return with_field16(with_field16(std::move(block), at, static_cast<std::uint16_t>(value)), at + 2,
                        static_cast<std::uint16_t>(value >> 16));
}

struct hostile_case {
    const char* name;
    bytes file;
    int result;
    const char* printed_end;  // after the arrow line and any marks
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

bytes wave_with(const bytes& block, const bytes& data = bytes(4000, 0x21)) {
    return riff_file({{"fmt ", block}, {"data", data}});
}

const bytes pcm16_stereo = format_body(1, 2, 8000, 16, 18);
const bytes extensible_float = format_block(kind::f32, 2, 8000, true);

// NaN is silence and infinities saturate: -1, +inf, NaN, -inf, 0.5 and
// another NaN, as 32-bit floats; the two infinities are clipped.
bytes non_finite_floats() {
    bytes data;
    for (const std::uint32_t bits : {0xBF800000u, 0x7F800000u, 0x7FC00000u, 0xFF800000u, 0x3F000000u, 0xFFFFFFFFu})
        append_le32(data, bits);
    return data;
}

class HostileFormats : public ::testing::TestWithParam<hostile_case> {};

// With -r every format block is judged in full: refused with the not-PCM
// message and the earlier output untouched, or converted without fault.
TEST_P(HostileFormats, RefusedOrConvertedWithoutFault) {
    const hostile_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "in.wav", c.file);
    const bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    write_file(dir / "in.vox", earlier);
    int result = 0;
    file_conversion prepared;
    prepared.in_path = dir / "in.wav";
    prepared.out_path = dir / "in.vox";
    prepared.prepare = preparation{8000, false};
    const std::string printed = capture_stdout([&] { result = convert_file(prepared); });
    EXPECT_EQ(result, c.result);
    const std::string arrow = dir / "in.wav" + " -> " + dir / "in.vox" + " : \n";
    const marks_then_rest after = split_after_marks(printed, arrow);
    EXPECT_EQ(after.rest, c.printed_end) << printed;
    if (c.result != CONVERT_OK) {
        EXPECT_EQ(after.marks, 0u);
        EXPECT_EQ(read_file(dir / "in.vox"), earlier);
    }
    EXPECT_EQ(read_file(dir / "in.wav"), c.file);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in.vox", "in.wav"}));
}

const char* const NOT_PCM = "Wave file is not PCM format.\n";

INSTANTIATE_TEST_SUITE_P(
    Blocks, HostileFormats,
    ::testing::Values(
        hostile_case{"zero_channels", wave_with(with_field16(pcm16_stereo, 2, 0)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"sixty_five_channels", wave_with(format_body(1, 65, 8000, 16, 18)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"65535_channels_block_alignment_wrapped", wave_with(format_body(1, 0xFFFF, 8000, 16, 18)),
                     CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"zero_bits", wave_with(with_field16(pcm16_stereo, 14, 0)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"odd_bits_12", wave_with(format_body(1, 1, 8000, 12, 18)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"odd_bits_17", wave_with(format_body(1, 1, 8000, 17, 18)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"block_alignment_zero", wave_with(with_field16(pcm16_stereo, 12, 0)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"block_alignment_one_more", wave_with(with_field16(pcm16_stereo, 12, 5)), CONVERT_NOT_PCM16,
                     NOT_PCM},
        hostile_case{"block_alignment_of_one_channel", wave_with(with_field16(pcm16_stereo, 12, 2)),
                     CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"rate_zero", wave_with(with_field32(pcm16_stereo, 4, 0)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"float_16_bits", wave_with(format_body(3, 1, 8000, 16, 18)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"alaw_16_bits", wave_with(format_body(6, 1, 8000, 16, 18)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"adpcm_tag_2", wave_with(format_body(2, 1, 8000, 4, 18)), CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"block_of_14_bytes", wave_with(bytes(pcm16_stereo.begin(), pcm16_stereo.begin() + 14)),
                     CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"extensible_in_18_bytes", wave_with(format_body(0xFFFE, 2, 8000, 32, 18)), CONVERT_NOT_PCM16,
                     NOT_PCM},
        hostile_case{"extensible_declared_40_file_ends",
                     riff_file({{"fmt ", bytes(extensible_float.begin(), extensible_float.begin() + 30), 40}}),
                     CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"extensible_alaw_sub_format", wave_with(with_field16(extensible_float, 24, 6)),
                     CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"extensible_foreign_guid", wave_with(with_field16(extensible_float, 38, 0x1234)),
                     CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"extensible_float_16_bits", wave_with(with_field16(with_field16(extensible_float, 14, 16), 12, 4)),
                     CONVERT_NOT_PCM16, NOT_PCM},
        hostile_case{"nan_and_infinities", wave_with(format_body(3, 1, 8000, 32, 18), non_finite_floats()), CONVERT_OK,
                     " OK, 2 samples clipped.\n"},
        hostile_case{"data_shorter_than_a_frame", wave_with(format_body(1, 64, 8000, 32, 18), bytes(255, 1)),
                     CONVERT_OK, " OK.\n"},
        hostile_case{"huge_rate", wave_with(with_field32(pcm16_stereo, 4, 0xFFFFFFFFu)), CONVERT_OK, " OK.\n"},
        hostile_case{"rate_one", wave_with(with_field32(format_body(1, 1, 8000, 8, 18), 4, 1), bytes(3, 200)),
                     CONVERT_OK, " OK.\n"}));

}  // namespace
