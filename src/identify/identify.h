// Identifying a headerless voice file: which of the kinds a board plays its
// bytes most likely hold (Dialogic ADPCM, ADPCM from a coder with the
// multiply arithmetic, mu-law, A-law, 8-bit unsigned, 16-bit linear), the
// step index an ADPCM stream starts from, the rate it most likely plays at,
// and the level of what it decodes to.
//
// The bytes are decoded under every hypothesis and each result is measured:
// how smooth it is from sample to sample (a wrong kind decodes to something
// close to white noise; where a steady signal's bytes read smoothly in more
// than one way, the wrong readings turn or leap more often), how far it
// drifts or clips (a wrong ADPCM arithmetic or start index wanders away from
// zero, bytes that no ADPCM coder made drive the step to its top; of the two
// arithmetics' decodings from one start, the wrong one carries the slow
// course of their difference; where the two decode alike, a clear start
// index names the coder). A quiet file, which reads as sound in no way, is
// told by the one reading that is quiet where every other reading of its
// bytes is loud. The rate is chosen among 6000, 8000, 11025 and 16000 samples
// per second from standard tones and mains hum, whose frequencies fix it
// outright, or from speech's pitch, spectrum and band (rate.h). Where the
// evidence is weak the kind or the rate is unsure rather than a guess, naming
// the likeliest; where the likeliest reading decodes to no signal (its mean
// most of the range away from zero) the kind is `not_audio`.
//
// The work per file is bounded: only the first IDENTIFY_ANALYSED_BYTES bytes
// are looked at (the kind from the first IDENTIFY_KIND_BYTES of them), so a
// caller may read no more than that of a large file and pass its whole size
// for the duration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/vox_decoding.h"
#include "wave/formats.h"

// The audio kinds are the rows of the table of formats, in its order; a file
// may also be told to hold no audio, or not be told at all.
enum class vox_kind { dialogic_adpcm, multiply_adpcm, ulaw, alaw, pcm8, pcm16, not_audio, unsure };

// At most this many bytes from the start of a file are analysed: 64 seconds
// of 8 kHz ADPCM, 32 of 8-bit samples, 16 of 16-bit ones, for the rate, whose
// evidence may follow a long silence; the kind is told from the first
// IDENTIFY_KIND_BYTES (8 seconds of 8 kHz ADPCM, 4 of 8-bit samples, 2 of
// 16-bit ones).
inline constexpr std::size_t IDENTIFY_ANALYSED_BYTES = 262144;
inline constexpr std::size_t IDENTIFY_KIND_BYTES = 32768;

// Below this many bytes a file is too short to tell anything: `unsure`.
inline constexpr std::size_t IDENTIFY_MINIMUM_BYTES = 800;

// What the rate was decided on: nothing, standard tones (DTMF, call
// progress, special information tones), mains hum, a band that stops where a
// telephone channel stops it, the pitch and centroid of speech (which name
// the likeliest rate but never settle it), or tones that fit none of the
// candidate rates or more than one.
enum class rate_basis { none, tones, hum, band, speech, fits_none };

struct identification {
    vox_kind kind = vox_kind::unsure;       // what the file most likely holds, or unsure / not_audio
    vox_kind likeliest = vox_kind::unsure;  // the best-scoring audio kind even when `kind` is unsure
    int start_step_index = -1;              // for ADPCM: 16 or 0; -1 for other kinds
    int rate = 8000;                        // 6000, 8000, 11025 or 16000: the likeliest, even when unsure
    double rate_confidence = 0;             // 0..1: how often an answer so confident is right
    bool rate_unsure = true;                // the evidence does not settle the rate
    rate_basis rate_decided_by = rate_basis::none;  // what the rate was decided on
    double rate_tone_hz = 0;                // for tones or hum: the strongest standard tone, or the mains frequency
    double duration_seconds = 0;            // of the whole file, at `rate`
    int peak = 0;                           // largest magnitude of the analysed decoded samples
    double dc_offset = 0;                   // their mean, in 16-bit units
    double clipped_share = 0;               // share of them at full scale (magnitude 32000 or more)
    double pitch_hz = 0;                    // median pitch of the voiced frames at `rate`; 0 when none
    double centroid_hz = 0;                 // the loudest frames' spectral centroid at `rate`
};

// A rate given as settled (not unsure) has at least this confidence.
inline constexpr double IDENTIFY_RATE_CONFIDENT = 0.95;

// What a decision was made on, for tuning and for a closer look at one file.
struct identify_evidence {
    // The mu-law, A-law, 8-bit and 16-bit decodings: prediction gain in dB
    // (high for sound, near 0 for white noise) and clipped share.
    double byte_gain[4] = {};
    double byte_clipped[4] = {};
    // Their levels: the RMS about zero, in 16-bit units.
    double byte_level[4] = {};
    // Their shares of leaps (a step between neighbours of more than half
    // the range) and of turns among consecutive changes.
    double byte_jumps[4] = {};
    double byte_reversals[4] = {};
    // ADPCM decoded in the Dialogic arithmetic from index 16, the multiply
    // arithmetic from 0, Dialogic from 0, multiply from 16: the RMS of the
    // 1024-sample block means, and the clipped share.
    double adpcm_drift[4] = {};
    double adpcm_clipped[4] = {};
    // At the chosen start: the share of the two arithmetics' difference found
    // in the Dialogic decoding (near 0: Dialogic, near 1: multiply) and its
    // standard error.
    double dialogic_share = 0.5;
    double dialogic_share_error = 1;
    // The step index over the codes: its mean and its share of time at the top.
    double index_mean = 0;
    double index_top_share = 0;
};

// Identifies a file from its first `size` bytes (all of it, or at least the
// first IDENTIFY_ANALYSED_BYTES), `file_size` being its whole size; fills
// `evidence` when given.
identification identify_vox(const std::uint8_t* bytes, std::size_t size, std::uint64_t file_size,
                            identify_evidence* evidence = nullptr);

inline identification identify_vox(const std::uint8_t* bytes, std::size_t size) {
    return identify_vox(bytes, size, size);
}

// The kind's name in reports, CSV and plans: its format's kind_name,
// "not-audio" or "unsure".
const char* vox_kind_name(vox_kind kind);

// Whether a kind is one the decoder can decode.
inline bool vox_kind_is_audio(vox_kind kind) { return kind != vox_kind::not_audio && kind != vox_kind::unsure; }

// An audio kind's row in the table of formats; nullptr for the others.
inline const voice_format* format_of(vox_kind kind) {
    static_assert(VOICE_FORMAT_COUNT == static_cast<std::size_t>(vox_kind::not_audio));
    return vox_kind_is_audio(kind) ? &VOICE_FORMATS[static_cast<std::size_t>(kind)] : nullptr;
}

// The encoding of a kind; ADPCM for one that is not audio.
inline sorvel::codec::vox_encoding encoding_of(vox_kind kind) {
    const voice_format* format = format_of(kind);
    return format != nullptr ? format->encoding : sorvel::codec::vox_encoding::adpcm;
}

// The kind of an encoding in an arithmetic (which matters only to ADPCM).
inline vox_kind kind_of(sorvel::codec::vox_encoding encoding,
                        sorvel::codec::adpcm_arithmetic arithmetic = sorvel::codec::adpcm_arithmetic::dialogic) {
    return static_cast<vox_kind>(&format_of(encoding, arithmetic) - VOICE_FORMATS);
}

// The decoder for what was identified (for ADPCM from the identified start
// step index, else the arithmetic's own); the board's ADPCM for a file that
// is not audio or unsure.
sorvel::codec::vox_decoder identified_decoder(const identification& found);
