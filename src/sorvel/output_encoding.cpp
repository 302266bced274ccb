#include "sorvel/output_encoding.h"

#include <cstring>

#include "codec/g711.h"
#include "wave/byte_order.h"
#include "wave/wave_format.h"

namespace {

constexpr std::uint16_t FORMAT_TAG_DIALOGIC_ADPCM = 0x0017;

struct encoding_entry {
    const char* option;  // as -e names it
    const char* name;    // as -v names it
    output_encoding encoding;
};

constexpr encoding_entry ENCODINGS[] = {
    {"adpcm", "Dialogic ADPCM", output_encoding::adpcm},
    {"ulaw", "mu-law", output_encoding::mulaw},
    {"alaw", "A-law", output_encoding::alaw},
    {"pcm8", "8-bit PCM", output_encoding::pcm8},
    {"pcm16", "16-bit PCM", output_encoding::pcm16},
};

// The canonical header of a PCM wave file: RIFF, a 16-byte format block and
// the data chunk's header.
constexpr std::size_t PCM_HEADER_BYTES = 44;

std::uint16_t bits_per_sample(output_encoding encoding) {
    switch (encoding) {
    case output_encoding::adpcm: return 4;
    case output_encoding::pcm16: return 16;
    case output_encoding::mulaw:
    case output_encoding::alaw:
    case output_encoding::pcm8: break;
    }
    return 8;
}

std::uint16_t format_tag(output_encoding encoding) {
    switch (encoding) {
    case output_encoding::adpcm: return FORMAT_TAG_DIALOGIC_ADPCM;
    case output_encoding::mulaw: return FORMAT_TAG_MULAW;
    case output_encoding::alaw: return FORMAT_TAG_ALAW;
    case output_encoding::pcm8:
    case output_encoding::pcm16: break;
    }
    return FORMAT_TAG_PCM;
}

bool has_fact_chunk(output_encoding encoding) {
    return encoding != output_encoding::pcm8 && encoding != output_encoding::pcm16;
}

std::size_t header_bytes(output_encoding encoding) {
    return has_fact_chunk(encoding) ? MAX_OUTPUT_HEADER_BYTES : PCM_HEADER_BYTES;
}

}  // namespace

bool parse_output_encoding(const char* name, output_encoding& encoding) {
    for (const encoding_entry& entry : ENCODINGS) {
        if (std::strcmp(name, entry.option) == 0) {
            encoding = entry.encoding;
            return true;
        }
    }
    return false;
}

const char* output_encoding_name(output_encoding encoding) {
    for (const encoding_entry& entry : ENCODINGS)
        if (entry.encoding == encoding) return entry.name;
    return "?";
}

const char* output_extension(const output_format& output) { return output.wave ? ".wav" : ".vox"; }

std::size_t bytes_per_coded_sample(output_encoding encoding) { return encoding == output_encoding::pcm16 ? 2 : 1; }

std::uint64_t coded_bytes(output_encoding encoding, std::uint64_t samples) {
    if (encoding == output_encoding::adpcm) return samples / 2;
    return samples * bytes_per_coded_sample(encoding);
}

void code_linear_samples(output_encoding encoding, const std::int16_t* samples, std::uint8_t* bytes,
                         std::size_t count) {
    switch (encoding) {
    case output_encoding::mulaw:
        sorvel::codec::mulaw_encode(samples, bytes, count);
        return;
    case output_encoding::alaw:
        sorvel::codec::alaw_encode(samples, bytes, count);
        return;
    case output_encoding::pcm8:
        for (std::size_t i = 0; i < count; ++i) bytes[i] = pcm8_from_linear(samples[i]);
        return;
    case output_encoding::pcm16:
        for (std::size_t i = 0; i < count; ++i) store_le16(bytes + 2 * i, static_cast<std::uint16_t>(samples[i]));
        return;
    case output_encoding::adpcm:
        break;
    }
}

bool fits_wave_file(output_encoding encoding, std::uint64_t samples) {
    const std::uint64_t data = coded_bytes(encoding, samples);
    return data + (data & 1u) + (header_bytes(encoding) - 8) <= 0xFFFFFFFFull;
}

std::size_t make_output_header(unsigned char (&header)[MAX_OUTPUT_HEADER_BYTES], output_encoding encoding,
                               std::uint16_t channels, std::uint32_t rate, std::uint64_t samples) {
    // ADPCM's codes come two to a byte: an odd last sample is not written.
    if (encoding == output_encoding::adpcm) samples -= samples % 2;
    const std::size_t length = header_bytes(encoding);
    const auto data = static_cast<std::uint32_t>(coded_bytes(encoding, samples));
    const std::uint32_t padded = data + (data & 1u);
    const std::uint16_t bits = bits_per_sample(encoding);
    // ADPCM's frame is half a byte: its block is the byte that holds two.
    const std::uint16_t block_align = encoding == output_encoding::adpcm
                                          ? 1
                                          : static_cast<std::uint16_t>(channels * (bits / 8));
    const std::uint32_t bytes_per_second = encoding == output_encoding::adpcm ? (rate + 1) / 2 : rate * block_align;
    std::memcpy(header, "RIFF", 4);
    store_le32(header + 4, static_cast<std::uint32_t>(length - 8) + padded);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    store_le32(header + 16, has_fact_chunk(encoding) ? 18 : 16);  // format block size
    store_le16(header + 20, format_tag(encoding));
    store_le16(header + 22, channels);
    store_le32(header + 24, rate);
    store_le32(header + 28, bytes_per_second);
    store_le16(header + 32, block_align);
    store_le16(header + 34, bits);
    std::size_t at = 36;
    if (has_fact_chunk(encoding)) {
        store_le16(header + 36, 0);  // no extra format bytes
        std::memcpy(header + 38, "fact", 4);
        store_le32(header + 42, 4);
        // Samples per channel: the frames the file plays.
        store_le32(header + 46, static_cast<std::uint32_t>(channels == 0 ? 0 : samples / channels));
        at = 50;
    }
    std::memcpy(header + at, "data", 4);
    store_le32(header + at + 4, data);
    return length;
}
