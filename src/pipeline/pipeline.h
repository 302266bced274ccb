// How samples flow through a conversion in both programs: a source gives
// blocks (a wave file's frames mixed to mono, a voice file's decoded
// samples), the rate stage resamples them when the rates differ, and a take
// gets them in order (band filter, measuring, level, trim, rounding, coder,
// output). A header that states the count first has it from a pass of its
// own. A pass's outcome is the caller's enum, with `ok` and `write_failed`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signal/resample.h"

// Resampled samples taken from libsoxr at a time.
inline constexpr std::size_t RESAMPLED_SAMPLES = 8192;

// libsoxr's converter, open only when the rates differ, and its output.
struct rate_stage {
    rate_converter converter;
    bool converting = false;
    double resampled[RESAMPLED_SAMPLES];
};

// Sets the stage up for `input_rate` to `output_rate`. False when libsoxr
// cannot be had (no memory), which leaves no output to write.
bool rate_stage_open(rate_stage& stage, std::uint32_t input_rate, std::uint32_t output_rate);

// Runs one pass: `read(block, room, count)` puts up to `room` samples in
// `block` and sets `count`, 0 at the end, returning Outcome::ok or why it
// stopped; `take(samples, count)`, which may change them, gets every sample
// in order, resampled when the stage converts; false: a write failed.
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
        // libsoxr may take less than offered: the rest is offered again.
        for (std::size_t offered = 0; offered < count;) {
            std::size_t used = 0;
            const std::size_t made = rate_convert(stage.converter, block + offered, count - offered, used,
                                                  stage.resampled, RESAMPLED_SAMPLES, ok);
            if (!ok || (used == 0 && made == 0)) return Outcome::write_failed;
            if (!take(stage.resampled, made)) return Outcome::write_failed;
            offered += used;
        }
    }
    // The end of the input drains the samples of the filter's delay.
    while (stage.converting) {
        std::size_t used = 0;
        const std::size_t made =
            rate_convert(stage.converter, nullptr, 0, used, stage.resampled, RESAMPLED_SAMPLES, ok);
        if (!ok) return Outcome::write_failed;
        if (made == 0) break;
        if (!take(stage.resampled, made)) return Outcome::write_failed;
    }
    return Outcome::ok;
}

// Counts the samples that `pass`, run with the take it is given, makes.
template <typename Outcome, typename Pass>
Outcome count_samples(Pass&& pass, std::uint64_t& samples) {
    samples = 0;
    return pass([&samples](const auto*, std::size_t count) {
        samples += count;
        return true;
    });
}
