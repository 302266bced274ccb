#include "sorvel/output_encoding.h"

#include "codec/g711.h"
#include "wave/byte_order.h"

bool parse_output_encoding(const char* name, output_encoding& encoding) {
    const voice_format* format = format_by_option(name);
    if (format == nullptr) return false;
    encoding = format->encoding;
    return true;
}

const char* output_extension(const output_format& output) { return output.wave ? ".wav" : ".vox"; }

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
