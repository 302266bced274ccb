// The one way samples flow through a conversion, whichever program runs it:
// a source gives blocks of samples (a wave file's frames mixed to mono, or a
// voice file's decoded samples), the rate stage resamples them when the
// output's rate differs from the input's, and each block goes on, in order,
// to a take: the band filter, the measuring of a first pass, the rounding to
// 16 bits, the coder and the output. A header that must state the count of
// samples before them has them counted in a pass of their own.
//
// A pass's outcome is the caller's enum, with at least `ok` and
// `write_failed`; a source may end a pass with any other of its values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signal/resample.h"

// Resampled samples taken from libsoxr at a time.
inline constexpr std::size_t RESAMPLED_SAMPLES = 8192;

// The rate stage of one pass: libsoxr's converter, open only when the rates
// differ, and the room its output is taken into.
struct rate_stage {
    rate_converter converter;
    bool converting = false;
    double resampled[RESAMPLED_SAMPLES];
};

// Sets the stage up for `input_rate` to `output_rate`: a converter when they
// differ, none when they are the same. False when libsoxr cannot be had (no
// memory), which leaves no output to write.
bool rate_stage_open(rate_stage& stage, std::uint32_t input_rate, std::uint32_t output_rate);

// Runs one pass: `read(block, room, count)` fills `block` (room for `room`
// samples) with the next samples and sets `count`, 0 at the end, returning
// Outcome::ok or why it stopped; `take(samples, count)` gets every sample in
// order, resampled when the stage converts, the converter's last samples
// after the source's end, and returns false when a write failed. `take` may
// change the samples it is given.
template <typename Outcome, typename Read, typename Take>
Outcome run_pass(rate_stage& stage, double* block, std::size_t room, Read&& read, Take&& take) {
    bool ok = true;
    for (;;) {
        std::size_t count = 0;
        const Outcome got = read(block, room, count);
        if (got != Outcome::ok) return got;
        if (count == 0) break;
        if (!stage.converting) {
            if (!take(block, count)) return Outcome::write_failed;
            continue;
        }
        // libsoxr may take less than it is offered: the rest is offered
        // again once its output has been taken.
        for (std::size_t offered = 0; offered < count;) {
            std::size_t used = 0;
            const std::size_t made = rate_convert(stage.converter, block + offered, count - offered, used,
                                                  stage.resampled, RESAMPLED_SAMPLES, ok);
            if (!ok || (used == 0 && made == 0)) return Outcome::write_failed;
            if (!take(stage.resampled, made)) return Outcome::write_failed;
            offered += used;
        }
    }
    // The converter holds the samples of its filter's delay: the end of
    // the input drains them.
    while (stage.converting) {
        std::size_t used = 0;
        const std::size_t made = rate_convert(stage.converter, nullptr, 0, used, stage.resampled, RESAMPLED_SAMPLES, ok);
        if (!ok) return Outcome::write_failed;
        if (made == 0) break;
        if (!take(stage.resampled, made)) return Outcome::write_failed;
    }
    return Outcome::ok;
}

// Counts the samples a pass makes, for a header written before them: `pass`
// runs the pass with the take it is given.
template <typename Outcome, typename Pass>
Outcome count_samples(Pass&& pass, std::uint64_t& samples) {
    samples = 0;
    return pass([&samples](const auto*, std::size_t count) {
        samples += count;
        return true;
    });
}
