// The rate a headerless voice file most likely plays at, decided from its
// decoded samples once its kind is known (see identify.h).
//
// Nothing in a file says its rate; what it holds does, where it holds
// something whose frequencies are known. Standard tones (DTMF, call
// progress, special information tones) and mains hum sit at fixed hertz, so
// their steady narrow peaks, measured in cycles per sample, name the rate
// outright where they fit one candidate rate's standard frequencies and no
// other's. Speech that stops where a telephone channel stops it, short of
// the file's own band edge, names the rate at which that edge falls in the
// channel's range. Anything else is unsure, the likeliest rate named from
// speech's pitch and spectral centroid, which fall in known ranges of hertz
// but too widely to settle the rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/vox_decoding.h"
#include "identify/identify.h"

// The steady narrow peaks kept from a file's long-term spectrum, strongest first.
inline constexpr std::size_t RATE_MAX_PEAKS = 12;

struct rate_peak {
    double frequency = 0;  // cycles per sample
    double share = 0;      // of the spectrum's power
};

struct rate_features {
    double lag = 0;            // median pitch period in samples of the voiced loud frames; 0 when too few
    double centroid = 0;       // spectral centroid of the loud frames, cycles per sample; 0 when silent
    double edge = 0.5;         // where the content stops, cycles per sample; 0.5 when it reaches the band's edge
    double edge_drop = 0;      // how far the spectrum falls there, in tenths of a decade (dB / 10)
    double tonal_share = 0;    // share of the power in the long-term spectrum's narrow peaks
    double tone_share = 0;     // share of the loud frames' power in peaks that recur over frames
    std::size_t peak_count = 0;
    std::array<rate_peak, RATE_MAX_PEAKS> peaks{};  // the long-term spectrum's, for hum
    std::size_t tone_count = 0;
    std::array<rate_peak, RATE_MAX_PEAKS> tones{};  // the loud frames', for standard tones
};

// Measures what the rate is decided on from `n` decoded samples.
rate_features measure_rate_features(const std::int16_t* samples, std::size_t n);

// Fills the rate fields of `found` (rate, rate_confidence, rate_unsure,
// rate_decided_by, rate_tone_hz, pitch_hz, centroid_hz) from the features.
void decide_rate(const rate_features& features, identification& found);

// Both, on the first `size` bytes of a file as `decoder` reads them (at most
// IDENTIFY_ANALYSED_BYTES).
void identify_rate(sorvel::codec::vox_decoder decoder, const std::uint8_t* bytes, std::size_t size,
                   identification& found);
