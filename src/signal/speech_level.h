// The active speech level of a signal, measured as ITU-T P.56 measures it
// (method B): the signal's envelope, smoothed twice with a time constant of
// 0.03 s, is compared with thresholds a factor of two apart; the samples
// where it reaches a threshold, or fell below it less than 0.2 s before,
// count as active for that threshold; and the active level is the mean power
// over the active samples at the threshold that lies 15.9 dB under it,
// found between two thresholds by interpolation in dB. Pauses, however long,
// leave it as it is, where the mean power of the whole file falls with them.
//
// The meter also notes where the envelope first and last reaches each level
// 3 dB apart, so that the silence at a file's ends can be found once its
// speech level is known, without a third reading of the file.
//
// Samples are doubles in 16-bit units (full scale 32768), as in resample.h.
// Levels are in dB relative to a square wave at full scale (dBov, as P.56
// meters give them): a full-scale sine is at -3.01 dBov.
#pragma once

#include <cstddef>
#include <cstdint>

// The thresholds: 2^0 to 2^15 in 16-bit units, the steps of 6 dB P.56 uses
// over a 16-bit range.
inline constexpr int SPEECH_THRESHOLDS = 16;

// The envelope's levels whose first and last reach are noted: 3 dB apart,
// from 2^-20 to 2^16 in 16-bit units.
inline constexpr int ENVELOPE_STEPS = 74;
inline constexpr int ENVELOPE_LOWEST_EXPONENT = -20;

// What ITU-T G.711 calls 0 dBm0, in dBov: its full-scale sine (the largest
// a mu-law coder carries, 16-bit full scale here) is at +3.17 dBm0 and at
// -3.01 dBov, so 0 dBm0 is at -6.18 dBov. (A-law's full-scale sine is at
// +3.14 dBm0: 0.03 dB apart.)
inline constexpr double DBOV_AT_0_DBM0 = -6.18;

// The meter's running state: plain numbers, no allocation.
struct speech_meter {
    double smoothing = 0.0;   // g = exp(-1 / (rate * 0.03))
    std::uint64_t hangover_samples = 0;
    double first_stage = 0.0; // p(n)
    double envelope = 0.0;    // q(n)
    double sum_of_squares = 0.0;
    std::uint64_t samples = 0;
    // For each threshold: the samples counted active so far, and where the
    // envelope's present run at or above it started, or where its last run
    // ended. A run is counted whole when it ends; the gap before the next
    // one counts as active for up to the hangover.
    std::uint64_t active[SPEECH_THRESHOLDS] = {};
    std::uint64_t run_start[SPEECH_THRESHOLDS] = {};
    std::uint64_t last_reached[SPEECH_THRESHOLDS] = {};  // UINT64_MAX: never
    int thresholds_reached = 0;  // the thresholds 0 .. this-1 are reached by the latest sample
    // For each 3 dB step of the envelope, the first and last sample at which
    // it lay within that step (UINT64_MAX for never).
    std::uint64_t first_in_step[ENVELOPE_STEPS] = {};
    std::uint64_t last_in_step[ENVELOPE_STEPS] = {};
};

// Sets the meter up for a signal of `rate` samples per second.
void speech_meter_start(speech_meter& meter, double rate);

// Measures `count` more samples.
void speech_meter_take(speech_meter& meter, const double* samples, std::size_t count);

struct speech_level {
    bool found = false;         // false for silence: nothing reached the lowest threshold
    double active_dbov = 0.0;   // the active speech level
    double activity = 0.0;      // the share of the samples that are active, 0 to 1
    double long_term_dbov = 0.0;// the mean power of every sample
};

// The levels of everything measured so far.
speech_level speech_level_of(const speech_meter& meter);

// The first and last sample at which the envelope reached `level_dbov` or
// more, taken at the 3 dB step at or below it; false if it never did.
bool envelope_reach(const speech_meter& meter, double level_dbov, std::uint64_t& first, std::uint64_t& last);

// dBm0 to dBov and back.
inline constexpr double dbov_of_dbm0(double dbm0) { return dbm0 + DBOV_AT_0_DBM0; }
inline constexpr double dbm0_of_dbov(double dbov) { return dbov - DBOV_AT_0_DBM0; }
