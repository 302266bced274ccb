// The identification on small files of each kind, made here from the test
// signals by the project's coder, by a multiply-arithmetic coder written
// below on the reference model, and by the test's own G.711 tables; the
// unsure and not-audio cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "adpcm_reference.h"
#include "codec/adpcm.h"
#include "g711_reference.h"
#include "identify/identify.h"
#include "signals.h"
#include "test_support.h"

using namespace sorvel::codec;

namespace {

using bytes_t = std::vector<std::uint8_t>;

bytes_t dialogic_vox(const samples_t& samples) {
    bytes_t out((samples.size() + 1) / 2);
    adpcm_state state{0, INITIAL_STEP_INDEX};
    adpcm_encode(samples.data(), out.data(), static_cast<int>(samples.size()), &state);
    return out;
}

// A coder in the multiply arithmetic from step index 0, as sox's VOX writer
// codes (the reference model's).
bytes_t multiply_vox(const samples_t& samples) { return reference_multiply_vox(samples); }

bytes_t pcm16_bytes(const samples_t& samples) {
    bytes_t out;
    for (const std::int16_t s : samples) {
        out.push_back(static_cast<std::uint8_t>(s & 0xFF));
        out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return out;
}

identification identify(const bytes_t& file) { return identify_vox(file.data(), file.size()); }

struct kind_case {
    const char* name;
    bytes_t (*make)(const samples_t&);
    vox_kind kind;
    int start_step_index;
    double samples_per_byte;
};

const kind_case KIND_CASES[] = {
    {"Sorvel's coder", dialogic_vox, vox_kind::dialogic_adpcm, 16, 2},
    {"multiply coder", multiply_vox, vox_kind::multiply_adpcm, 0, 2},
    {"mu-law", [](const samples_t& s) { return coded_with(s, reference_mulaw_code); }, vox_kind::ulaw, -1, 1},
    {"A-law", [](const samples_t& s) { return coded_with(s, reference_alaw_code); }, vox_kind::alaw, -1, 1},
    {"8-bit unsigned", unsigned8, vox_kind::pcm8, -1, 1},
    {"16-bit linear", pcm16_bytes, vox_kind::pcm16, -1, 0.5},
};

// Two seconds of each signal, coded as each kind, are told for what they
// are, with the duration at the rate found.
TEST(Identify, EachKindOfEachSignal) {
    const std::pair<const char*, samples_t> signals[] = {
        {"speech-like", speech_like(16000, 3)},
        {"speech-like, other seed", speech_like(16000, 11)},
    };
    for (const auto& [signal_name, samples] : signals) {
        for (const kind_case& c : KIND_CASES) {
            SCOPED_TRACE(std::string(signal_name) + " by " + c.name);
            const bytes_t file = c.make(samples);
            const identification found = identify(file);
            EXPECT_EQ(vox_kind_name(found.kind), std::string(vox_kind_name(c.kind)));
            EXPECT_EQ(found.likeliest, c.kind);
            EXPECT_EQ(found.start_step_index, c.start_step_index);
            EXPECT_NEAR(found.duration_seconds, static_cast<double>(file.size()) * c.samples_per_byte / found.rate,
                        1e-9);
            EXPECT_GE(found.rate_confidence, 0.0);
            EXPECT_LE(found.rate_confidence, 1.0);
            EXPECT_TRUE(found.rate == 6000 || found.rate == 8000 || found.rate == 11025 || found.rate == 16000);
            EXPECT_EQ(found.clipped_share, 0.0);
        }
    }
}

// A steady tone repeats its bytes every few samples, so that several
// readings of them look steady too: the answer is the kind it is, or unsure
// with that kind as the likeliest, never another kind. (8-bit unsigned bytes
// of a 1 kHz tone at 8 kHz, four samples repeating, read as 16-bit linear
// just as well: that case is left out.)
TEST(Identify, ATonesKindOrUnsure) {
    const samples_t tone = sine_1000hz(16000);
    for (const kind_case& c : KIND_CASES) {
        if (c.kind == vox_kind::pcm8) continue;
        SCOPED_TRACE(c.name);
        const identification found = identify(c.make(tone));
        EXPECT_TRUE(found.kind == c.kind || found.kind == vox_kind::unsure) << vox_kind_name(found.kind);
        EXPECT_EQ(found.likeliest, c.kind);
        EXPECT_EQ(found.start_step_index, c.start_step_index);
    }
}

// Fixtures of what the identification once got wrong, each told for what it
// is or left unsure with it as the likeliest, never taken for another kind:
// 8-bit bytes of a 1 kHz tone, which read in pairs as a 16-bit square wave
// that never passes through its middle; the slow ramp over the whole range in
// ADPCM, loud and slow enough that every decoding wanders with the signal,
// but whose codes keep the step index at its bottom; a loud 700 Hz tone at
// 6000 samples per second whose decodings in both arithmetics keep within a
// few tens of their mean.
TEST(Identify, SteadySignalsNeverTakenForAnotherKind) {
    samples_t tone_700(16000);
    for (std::size_t i = 0; i < tone_700.size(); ++i)
        tone_700[i] = static_cast<std::int16_t>(
            std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * 700.0 * static_cast<double>(i) / 6000.0)));
    struct steady_case {
        const char* name;
        bytes_t file;
        vox_kind kind;
        int start_step_index;
    };
    const steady_case cases[] = {
        {"8-bit 1 kHz tone", unsigned8(sine_1000hz(16000)), vox_kind::pcm8, -1},
        {"slow ramp, Sorvel's coder", dialogic_vox(slow_ramp(24000)), vox_kind::dialogic_adpcm, 16},
        {"slow ramp, multiply coder", multiply_vox(slow_ramp(24000)), vox_kind::multiply_adpcm, 0},
        {"700 Hz tone, Sorvel's coder", dialogic_vox(tone_700), vox_kind::dialogic_adpcm, 16},
        {"700 Hz tone, multiply coder", multiply_vox(tone_700), vox_kind::multiply_adpcm, 0},
    };
    for (const steady_case& c : cases) {
        SCOPED_TRACE(c.name);
        const identification found = identify(c.file);
        EXPECT_TRUE(found.kind == c.kind || found.kind == vox_kind::unsure) << vox_kind_name(found.kind);
        EXPECT_EQ(vox_kind_name(found.likeliest), std::string(vox_kind_name(c.kind)));
        if (found.kind == c.kind) {
            EXPECT_EQ(found.start_step_index, c.start_step_index);
        }
    }
    // The 8-bit tone is told outright: its 16-bit reading is hollow.
    EXPECT_EQ(identify(unsigned8(sine_1000hz(16000))).kind, vox_kind::pcm8);
    // So is Sorvel's 1 kHz tone in ADPCM: its periods fit the blocks whole,
    // so that the few tens the wrong decodings wander are theirs, not the
    // tone's.
    const identification dialogic = identify(dialogic_vox(sine_1000hz(16000)));
    EXPECT_EQ(dialogic.kind, vox_kind::dialogic_adpcm);
    EXPECT_EQ(dialogic.start_step_index, 16);
}

// Steady signals told outright. A sawtooth's bytes read smoothly as every
// kind of byte; the right reading rises one way between its resets and leaps
// only there, while the other law's reading zigzags and 8-bit or the other
// law leap again where the signal crosses zero. In ADPCM a sawtooth and a
// loud tone at 6000 samples per second keep the step index low or steady, so
// that the two arithmetics decode them alike: the start index, clear from how
// little its decodings wander, names the coder. (8-bit bytes of a sawtooth
// written without dither read as mu-law as steadily, with one full-range leap
// a period either way: that case is left out.)
TEST(Identify, SawtoothsAndTonesToldOutright) {
    samples_t tone_700(16000);
    for (std::size_t i = 0; i < tone_700.size(); ++i)
        tone_700[i] = static_cast<std::int16_t>(
            std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * 700.0 * static_cast<double>(i) / 6000.0)));
    samples_t sawtooth(16000);
    for (std::size_t i = 0; i < sawtooth.size(); ++i)
        sawtooth[i] = static_cast<std::int16_t>(static_cast<int>((i * 53) % 16000) - 8000);
    const std::pair<const char*, samples_t> signals[] = {
        {"sawtooth of 37 a sample", ramp(16000)},
        {"sawtooth of 53 a sample", sawtooth},
        {"700 Hz tone at 6000 samples per second", tone_700},
    };
    for (const auto& [signal_name, samples] : signals) {
        for (const kind_case& c : KIND_CASES) {
            if (c.kind == vox_kind::pcm8) continue;
            SCOPED_TRACE(std::string(signal_name) + " by " + c.name);
            const identification found = identify(c.make(samples));
            EXPECT_EQ(vox_kind_name(found.kind), std::string(vox_kind_name(c.kind)));
            EXPECT_EQ(found.start_step_index, c.start_step_index);
        }
    }
}

// Rough sound, barely predictable in any reading: speech-like sound under
// a hiss as loud, below the 2 dB of prediction gain that makes a reading
// sound by itself. Its right reading never leaps from one sample to the next
// by half its range, where reading its bytes as another kind leaps at every
// few samples, so 8-bit and 16-bit linear are still told. Read as each
// other, mu-law and A-law keep every sample's sign and so leap no more
// than the right reading under a steady hiss: those are told or unsure,
// never taken for a third kind.
TEST(Identify, RoughSoundToldByItsLeaps) {
    samples_t rough = speech_like(16000, 3);
    std::uint32_t seed = 99;
    for (std::int16_t& s : rough) {
        int hiss = 0;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            hiss += static_cast<int>(seed >> 24) - 128;
        }
        s = static_cast<std::int16_t>(std::clamp(s + 5 * hiss, -32768, 32767));
    }
    // KIND_CASES lists the two ADPCM coders first, then the byte kinds in
    // the evidence's order.
    for (std::size_t k = 2; k < std::size(KIND_CASES); ++k) {
        const kind_case& c = KIND_CASES[k];
        SCOPED_TRACE(c.name);
        identify_evidence evidence;
        const bytes_t file = c.make(rough);
        const identification found = identify_vox(file.data(), file.size(), file.size(), &evidence);
        EXPECT_LT(evidence.byte_gain[k - 2], 2.0);
        if (c.kind == vox_kind::pcm8 || c.kind == vox_kind::pcm16) {
            EXPECT_EQ(vox_kind_name(found.kind), std::string(vox_kind_name(c.kind)));
        } else {
            EXPECT_TRUE(found.kind == c.kind || found.kind == vox_kind::unsure) << vox_kind_name(found.kind);
        }
    }
}

// A slow signal's 8-bit codes repeat one another: printable as they may be,
// with spaces among them, they are not text. The bytes here are A-law codes
// of a slow ramp over the lowest quarter of the range, all printable.
TEST(Identify, RepeatingPrintableCodesAreNotText) {
    bytes_t codes;
    for (int value = -32000; value < -8200; value += 3)
        codes.push_back(static_cast<std::uint8_t>(reference_alaw_code(value)));
    const auto printable = static_cast<std::size_t>(
        std::count_if(codes.begin(), codes.end(), [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; }));
    ASSERT_EQ(printable, codes.size());
    ASSERT_GT(std::count(codes.begin(), codes.end(), ' ') * 100, static_cast<long>(codes.size()) * 3);
    const identification found = identify(codes);
    EXPECT_NE(found.kind, vox_kind::not_audio);
    EXPECT_EQ(found.likeliest, vox_kind::alaw);
}

// The levels are those of the decoded samples, which 16-bit linear keeps
// exactly: a tone of amplitude 8000 over an offset of 1000, and a full-scale
// square wave, all of it clipped.
TEST(Identify, PeakOffsetAndClippedShareOfTheDecodedSamples) {
    samples_t tone = sine_1000hz(16000);
    for (std::int16_t& s : tone) s = static_cast<std::int16_t>(s + 1000);
    const identification offset = identify(pcm16_bytes(tone));
    EXPECT_EQ(offset.kind, vox_kind::pcm16);
    EXPECT_EQ(offset.peak, 9000);
    EXPECT_NEAR(offset.dc_offset, 1000.0, 0.5);
    EXPECT_EQ(offset.clipped_share, 0.0);

    // Speech-like sound driven six times too loud, saturated at full scale:
    // the share the test counts itself.
    samples_t loud = speech_like(16000, 5);
    int clipped = 0;
    for (std::int16_t& s : loud) {
        s = static_cast<std::int16_t>(std::clamp(s * 6, -32768, 32767));
        if (std::abs(static_cast<int>(s)) >= 32000) ++clipped;
    }
    ASSERT_GT(clipped, 100);
    const identification saturated = identify(pcm16_bytes(loud));
    EXPECT_EQ(saturated.kind, vox_kind::pcm16);
    EXPECT_EQ(saturated.peak, 32768);
    EXPECT_DOUBLE_EQ(saturated.clipped_share, clipped / 16000.0);
}

// Where nothing is clear the answer is unsure, not a guess: white noise
// bytes, silence, and files too short to measure; text and files of other
// formats are not audio.
TEST(Identify, UnsureAndNotAudio) {
    bytes_t noise(16000);
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : noise) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    const bytes_t short_tone = coded_with(sine_1000hz(IDENTIFY_MINIMUM_BYTES - 1), reference_mulaw_code);
    std::string text;
    while (text.size() < 4000) text += "Please hold while we connect your call.\n";
    bytes_t wave = pcm16_bytes(speech_like(8000));
    const char riff[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wave.insert(wave.begin(), riff, riff + sizeof riff);

    const std::pair<const char*, std::pair<bytes_t, vox_kind>> cases[] = {
        {"white noise bytes", {noise, vox_kind::unsure}},
        {"shorter than the minimum", {short_tone, vox_kind::unsure}},
        {"empty", {bytes_t{}, vox_kind::unsure}},
        {"text", {bytes_t(text.begin(), text.end()), vox_kind::not_audio}},
        {"a wave file", {wave, vox_kind::not_audio}},
    };
    for (const auto& [name, file_and_kind] : cases) {
        SCOPED_TRACE(name);
        const identification found = identify(file_and_kind.first);
        EXPECT_EQ(vox_kind_name(found.kind), std::string(vox_kind_name(file_and_kind.second)));
        EXPECT_EQ(found.start_step_index, -1);
        EXPECT_FALSE(vox_kind_is_audio(found.kind));
    }
}

// The samples times `gain`, plus `offset`, saturated.
samples_t scaled(samples_t samples, double gain, int offset) {
    for (std::int16_t& s : samples)
        s = static_cast<std::int16_t>(std::clamp(static_cast<int>(std::lround(s * gain)) + offset, -32768, 32767));
    return samples;
}

samples_t faint_noise_then(const samples_t& samples, std::size_t noise_count) {
    samples_t out(noise_count);
    std::uint32_t seed = 7;
    for (std::int16_t& s : out) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<std::int16_t>(static_cast<int>(seed >> 26) - 32);  // within +-32: -60 dBFS
    }
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// Each sample twice: pitch and formants an octave lower.
samples_t lowered(const samples_t& samples) {
    samples_t out;
    for (const std::int16_t s : samples) out.insert(out.end(), {s, s});
    return out;
}

// Files that real recordings make and the identification once got wrong,
// each made here as the recording would be: a quiet 8-bit prompt at
// -40 dBFS (once left unsure, or read as multiply ADPCM), the same after five
// seconds of faint noise that fill the analysed bytes, a low voice over an
// offset in Sorvel's ADPCM (whose decoding from index 0, having climbed less
// to the offset in the first codes, once won for sitting nearer zero), and a
// clipped A-law prompt, which 8-bit may read as steadily.
TEST(Identify, QuietLowAndClippedRecordings) {
    struct recording_case {
        const char* name;
        bytes_t file;
        vox_kind kind;
        int start_step_index;
    };
    const samples_t speech = speech_like(32000, 3);
    const recording_case cases[] = {
        {"8-bit prompt at -40 dBFS", unsigned8(scaled(speech, 0.01, 0)), vox_kind::pcm8, -1},
        {"8-bit prompt at -40 dBFS, other voice", unsigned8(scaled(speech_like(32000, 11), 0.01, 0)), vox_kind::pcm8,
         -1},
        {"8-bit prompt after 5 s of faint noise", unsigned8(faint_noise_then(speech, 40000)), vox_kind::pcm8, -1},
        {"low voice over an offset of 400, Sorvel's coder",
         dialogic_vox(scaled(lowered(speech_like(16000, 3)), 1, 400)), vox_kind::dialogic_adpcm, 16},
        {"low voice over an offset of -400, Sorvel's coder",
         dialogic_vox(scaled(lowered(speech_like(16000, 5)), 1, -400)), vox_kind::dialogic_adpcm, 16},
        {"A-law prompt 30 dB too loud, clipped", coded_with(scaled(speech, 32, 0), reference_alaw_code), vox_kind::alaw,
         -1},
    };
    for (const recording_case& c : cases) {
        SCOPED_TRACE(c.name);
        const identification found = identify(c.file);
        EXPECT_EQ(vox_kind_name(found.kind), std::string(vox_kind_name(c.kind)));
        EXPECT_EQ(found.start_step_index, c.start_step_index);
    }
}

// A reading whose decoding sits most of the range away from zero is no
// signal, whatever else it looks like: not audio, so that nothing decodes it
// as sound (16-bit speech over an offset of 25000 once passed as 16-bit).
// Bytes all 128 are 8-bit silence and ADPCM's smallest steps alike: unsure.
TEST(Identify, NoSignalIsNotAudioAndAmbiguousSilenceUnsure) {
    const samples_t speech = speech_like(16000, 3);
    const identification raised = identify(pcm16_bytes(scaled(speech, 0.2, 25000)));
    EXPECT_EQ(vox_kind_name(raised.kind), std::string("not-audio"));
    EXPECT_EQ(raised.likeliest, vox_kind::pcm16);
    EXPECT_GE(raised.dc_offset, 24000.0);
    EXPECT_FALSE(vox_kind_is_audio(raised.kind));

    const identification middle = identify(bytes_t(16000, 0x80));
    EXPECT_EQ(vox_kind_name(middle.kind), std::string("unsure"));
    EXPECT_FALSE(vox_kind_is_audio(middle.kind));
}

// Only the first bytes are analysed; the duration is of the whole file.
TEST(Identify, ALargeFileFromItsFirstBytes) {
    const bytes_t file = dialogic_vox(speech_like(3 * IDENTIFY_ANALYSED_BYTES));
    const identification whole = identify(file);
    const identification first = identify_vox(file.data(), IDENTIFY_ANALYSED_BYTES, file.size());
    EXPECT_EQ(first.kind, vox_kind::dialogic_adpcm);
    EXPECT_EQ(first.kind, whole.kind);
    EXPECT_EQ(first.rate, whole.rate);
    EXPECT_EQ(first.peak, whole.peak);
    EXPECT_DOUBLE_EQ(first.duration_seconds, static_cast<double>(file.size()) * 2 / first.rate);
}

// The decoder for what was found: the multiply arithmetic from index 0 for
// other coders' files, the Dialogic arithmetic from 16 for Sorvel's.
TEST(Identify, DecoderForWhatWasFound) {
    identification found;
    found.kind = vox_kind::multiply_adpcm;
    found.start_step_index = 0;
    vox_decoder decoder = identified_decoder(found);
    EXPECT_EQ(decoder.encoding, vox_encoding::adpcm);
    EXPECT_EQ(decoder.arithmetic, adpcm_arithmetic::multiply);
    EXPECT_EQ(decoder.state.step_index, 0);
    found.kind = vox_kind::dialogic_adpcm;
    found.start_step_index = 16;
    decoder = identified_decoder(found);
    EXPECT_EQ(decoder.arithmetic, adpcm_arithmetic::dialogic);
    EXPECT_EQ(decoder.state.step_index, 16);
    found.kind = vox_kind::alaw;
    EXPECT_EQ(identified_decoder(found).encoding, vox_encoding::alaw);
}

}  // namespace
