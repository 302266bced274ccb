// The encodings a voice file holds, one row each (ADPCM once per arithmetic):
// the names both programs and their reports give them, and how a wave file
// states them. Every name, format tag and sample size is read from here.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/vox_decoding.h"
#include "wave/wave_format.h"

struct voice_format {
    sorvel::codec::vox_encoding encoding;
    sorvel::codec::adpcm_arithmetic arithmetic;  // ADPCM's; dialogic for the others
    const char* option_name;  // as -e names it on both command lines; nullptr: -e adpcm with -a
    const char* kind_name;    // as identification, its reports, CSV and plans name it
    const char* description;  // as Sorvel -v names it
    std::uint16_t format_tag;
    std::uint16_t bits_per_sample;
    bool fact_chunk;            // a wave file of it has a "fact" chunk and an 18-byte format block
    const char* raw_extension;  // Sorvel-decode -t's headerless type of it; nullptr: not one it writes
};

inline constexpr voice_format VOICE_FORMATS[] = {
    {sorvel::codec::vox_encoding::adpcm, sorvel::codec::adpcm_arithmetic::dialogic, "adpcm", "dialogic-adpcm",
     "Dialogic ADPCM", FORMAT_TAG_DIALOGIC_ADPCM, 4, true, nullptr},
    {sorvel::codec::vox_encoding::adpcm, sorvel::codec::adpcm_arithmetic::multiply, nullptr, "multiply-adpcm",
     "Dialogic ADPCM", FORMAT_TAG_DIALOGIC_ADPCM, 4, true, nullptr},
    {sorvel::codec::vox_encoding::mulaw, sorvel::codec::adpcm_arithmetic::dialogic, "ulaw", "ulaw", "mu-law",
     FORMAT_TAG_MULAW, 8, true, "ulaw"},
    {sorvel::codec::vox_encoding::alaw, sorvel::codec::adpcm_arithmetic::dialogic, "alaw", "alaw", "A-law",
     FORMAT_TAG_ALAW, 8, true, "alaw"},
    {sorvel::codec::vox_encoding::pcm8, sorvel::codec::adpcm_arithmetic::dialogic, "pcm8", "pcm8", "8-bit PCM",
     FORMAT_TAG_PCM, 8, false, nullptr},
    {sorvel::codec::vox_encoding::pcm16, sorvel::codec::adpcm_arithmetic::dialogic, "pcm16", "pcm16", "16-bit PCM",
     FORMAT_TAG_PCM, 16, false, "sln"},
};

inline constexpr std::size_t VOICE_FORMAT_COUNT = sizeof VOICE_FORMATS / sizeof VOICE_FORMATS[0];

// The row of an encoding in an arithmetic (which matters only to ADPCM).
constexpr const voice_format& format_of(sorvel::codec::vox_encoding encoding,
                                        sorvel::codec::adpcm_arithmetic arithmetic =
                                            sorvel::codec::adpcm_arithmetic::dialogic) {
    for (const voice_format& format : VOICE_FORMATS)
        if (format.encoding == encoding &&
            (encoding != sorvel::codec::vox_encoding::adpcm || format.arithmetic == arithmetic))
            return format;
    return VOICE_FORMATS[0];
}

// The row -e names; nullptr for a name it does not take.
inline const voice_format* format_by_option(const char* name) {
    for (const voice_format& format : VOICE_FORMATS)
        if (format.option_name != nullptr && std::strcmp(format.option_name, name) == 0) return &format;
    return nullptr;
}

// The row a wave file's format tag and bits per sample state; nullptr for
// one no board plays. A tag names ADPCM in the board's arithmetic.
constexpr const voice_format* format_by_tag(std::uint16_t tag, std::uint16_t bits_per_sample) {
    for (const voice_format& format : VOICE_FORMATS)
        if (format.format_tag == tag && format.bits_per_sample == bits_per_sample) return &format;
    return nullptr;
}

// Bytes that `samples` samples take; ADPCM leaves out an odd last sample, as
// its codes come two to a byte.
constexpr std::uint64_t coded_bytes(sorvel::codec::vox_encoding encoding, std::uint64_t samples) {
    return samples * format_of(encoding).bits_per_sample / 8;
}
