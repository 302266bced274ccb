// Running the shipped coder and holding it to the reference coder, for the
// codec's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/adpcm.h"
#include "codec/adpcm_streams.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

using sorvel::codec::adpcm_state;

// What one call of a coder stored and the state it left.
struct coded {
    bytes stored;  // (count + 1) / 2 bytes
    adpcm_state state;
};

// Every file starts from predictor 0 and step index 16; written out here so
// that a wrong starting index in the codec's header cannot hide.
inline constexpr adpcm_state FILE_START{0, 16};

// Runs a coder on one call's worth of samples and returns every byte it
// stored and the state it left. Bytes past (count + 1) / 2 are checked to be
// untouched.
template <typename Coder>
coded run_coder(Coder coder, const samples_t& samples, adpcm_state start) {
    const int count = static_cast<int>(samples.size());
    const std::size_t stored = count > 0 ? (static_cast<std::size_t>(count) + 1) / 2 : 0;
    bytes out(stored + 8, 0xA5);
    adpcm_state state = start;
    coder(samples.data(), out.data(), count, &state);
    for (std::size_t i = stored; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "byte " << i << " written";
    out.resize(stored);
    return {out, state};
}

// adpcm_encode on one call.
coded encode(const samples_t& samples, adpcm_state start = FILE_START);

// The shipped coder equals the reference: adpcm_encode and reference_encode
// code `samples` from `start` into the same bytes and leave the same state,
// which goes into `end` when it is given. A failure names the first byte or
// the state field that differs.
::testing::AssertionResult matches_reference(const samples_t& samples, adpcm_state start,
                                             adpcm_state* end = nullptr);

// The same for adpcm_encode_planned with `plan` and `variant`, adding to
// `counts` when it is given.
::testing::AssertionResult matches_reference(
    const samples_t& samples, adpcm_state start, const sorvel::codec::segment_plan& plan,
    sorvel::codec::settle_counts* counts = nullptr,
    sorvel::codec::coder_variant variant = sorvel::codec::coder_variant::two_streams);

// The variants of the coder that this build runs on this machine, each
// named in the test's log, and those it does not, named as skipped.
std::vector<sorvel::codec::coder_variant> variants_here();


// Whether `shipped` holds what the reference coder stores for `samples` from
// `start`, and the state it leaves; a failure names the first difference.
::testing::AssertionResult same_as_reference(const coded& shipped, const samples_t& samples, adpcm_state start);

// Random samples scaled down to a quiet hiss.
samples_t quiet_noise(std::size_t count, std::uint32_t seed);

// Speech with a full-scale click every few thousand samples: the states of
// streams started apart part and meet again.
samples_t speech_with_clicks(std::size_t count);

// 300,000 samples of each kind of signal whose states behave differently
// when coded from a guessed start: speech, clicks, tones, square waves, noise,
// silence, a slow ramp.
struct long_signal {
    const char* name;
    samples_t samples;
};

const std::vector<long_signal>& long_signals();
