#include "identify/identify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "codec/adpcm.h"
#include "identify/rate.h"

using namespace sorvel::codec;

namespace {

// The analysed bytes decode into at most this many samples (ADPCM: two a byte).
constexpr std::size_t MAX_SAMPLES = IDENTIFY_KIND_BYTES * 2;
constexpr int CLIP_LEVEL = 32000;
// The drift is measured on the means of blocks this long: 128 ms at 8 kHz,
// longer than any pitch period, so that speech itself averages out in them.
constexpr std::size_t DRIFT_BLOCK = 1024;

constexpr std::size_t PREDICTION_ORDER = 2;
// The means of shorter blocks (64 ms at 8 kHz) trace how two ADPCM decodings
// of the same codes part from each other over the file.
constexpr std::size_t TRACE_BLOCK = 512;
constexpr std::size_t MAX_TRACE_BLOCKS = MAX_SAMPLES / TRACE_BLOCK;

// The error left by the best linear predictor of this order, from the
// autocorrelation (Levinson-Durbin).
double prediction_error(const std::array<double, PREDICTION_ORDER + 1>& r) {
    std::array<double, PREDICTION_ORDER + 1> a{};
    std::array<double, PREDICTION_ORDER + 1> previous{};
    a[0] = 1;
    double error = r[0];
    for (std::size_t order = 1; order <= PREDICTION_ORDER; ++order) {
        if (error <= r[0] * 1e-9) return std::max(error, 0.0);
        double sum = r[order];
        for (std::size_t j = 1; j < order; ++j) sum += a[j] * r[order - j];
        const double reflection = -sum / error;
        previous = a;
        for (std::size_t j = 1; j < order; ++j) a[j] = previous[j] + reflection * previous[order - j];
        a[order] = reflection;
        error *= 1 - reflection * reflection;
    }
    return std::max(error, 0.0);
}

// What one decoding of the bytes looks like.
struct measures {
    std::size_t count = 0;
    double mean = 0;
    double deviation = 0;   // RMS about the mean
    double prediction_gain = 0;  // dB of the order-2 linear prediction: high for sound, near 0 for white noise
    double clipped = 0;     // share at full scale
    double centre = 0;      // share within a quarter of the largest excursion of the mean
    double drift = 0;       // RMS of the block means
    double leak = 0;        // the signal's own share of them: see measure()
    std::size_t jump_count = 0;  // leaps: steps from one sample to the next of over half the range
    double jumps = 0;       // their share of the steps
    double reversals = 0;   // share of turns (a rise then a fall, or the reverse) among consecutive changes
    int peak = 0;
    std::size_t trace_blocks = 0;
    std::array<double, MAX_TRACE_BLOCKS> trace{};  // means of the TRACE_BLOCK-sample blocks
};

// `byte_reading`: whether to count the samples near the middle, the leaps
// and the turns (for the byte kinds only; an ADPCM decoding's drift says
// more).
measures measure(const std::int16_t* x, std::size_t n, bool byte_reading) {
    measures m;
    m.count = n;
    if (n < 2) return m;
    // One pass for the sum, the level, the clipping and the sums of the
    // TRACE_BLOCK-sample blocks, whole numbers all.
    std::int64_t sum = 0;
    std::size_t clipped = 0;
    int peak = 0;
    int lowest = 0;
    int highest = 0;
    std::array<std::int64_t, MAX_TRACE_BLOCKS> block_sums{};
    for (std::size_t i = 0; i < n; ++i) {
        const int value = x[i];
        sum += value;
        const int magnitude = std::abs(value);
        peak = std::max(peak, magnitude);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        if (magnitude >= CLIP_LEVEL) ++clipped;
        block_sums[std::min(i / TRACE_BLOCK, MAX_TRACE_BLOCKS - 1)] += value;
    }
    m.mean = static_cast<double>(sum) / static_cast<double>(n);
    // The autocorrelation at lags 0 to 2, then the prediction error by
    // Levinson's recursion.
    std::array<double, PREDICTION_ORDER + 1> r{};
    for (std::size_t i = 0; i < n; ++i) {
        const double centred = x[i] - m.mean;
        if (i < PREDICTION_ORDER) {
            for (std::size_t lag = 0; lag <= i; ++lag) r[lag] += centred * (x[i - lag] - m.mean);
            continue;
        }
        for (std::size_t lag = 0; lag <= PREDICTION_ORDER; ++lag) r[lag] += centred * (x[i - lag] - m.mean);
    }
    const double variance = r[0] / static_cast<double>(n);
    m.deviation = std::sqrt(variance);
    m.prediction_gain = r[0] > 0 ? 10.0 * std::log10(r[0] / std::max(prediction_error(r), r[0] * 1e-4)) : 0.0;
    m.clipped = static_cast<double>(clipped) / static_cast<double>(n);
    m.peak = peak;
    if (byte_reading) {
        const double near = 0.25 * std::max(highest - m.mean, m.mean - lowest);
        const int half_range = (highest - lowest) / 2;
        std::size_t near_centre = 0;
        std::size_t changes = 0;
        std::size_t turns = 0;
        int last_change = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (std::abs(x[i] - m.mean) < near) ++near_centre;
            if (i == 0) continue;
            const int change = x[i] - x[i - 1];
            if (std::abs(change) > half_range) ++m.jump_count;
            if (change == 0) continue;
            if (last_change != 0) {
                ++changes;
                if ((change > 0) != (last_change > 0)) ++turns;
            }
            last_change = change;
        }
        m.centre = static_cast<double>(near_centre) / static_cast<double>(n);
        m.jumps = static_cast<double>(m.jump_count) / static_cast<double>(n - 1);
        m.reversals = changes > 0 ? static_cast<double>(turns) / static_cast<double>(changes) : 0.0;
    }
    m.trace_blocks = std::min(n / TRACE_BLOCK, MAX_TRACE_BLOCKS);
    for (std::size_t k = 0; k < m.trace_blocks; ++k)
        m.trace[k] = static_cast<double>(block_sums[k]) / TRACE_BLOCK;
    // The drift's blocks are two trace blocks each.
    static_assert(DRIFT_BLOCK == 2 * TRACE_BLOCK);
    double block_squares = 0;
    const std::size_t blocks = m.trace_blocks / 2;
    for (std::size_t k = 0; k < blocks; ++k) {
        const double block_mean = 0.5 * (m.trace[2 * k] + m.trace[2 * k + 1]);
        block_squares += block_mean * block_mean;
    }
    m.drift = blocks > 0 ? std::sqrt(block_squares / static_cast<double>(blocks)) : std::abs(m.mean);
    // The signal's own share of the block means (a tone whose periods do not
    // fit a block whole leaves some in each) changes when the blocks move by
    // half their length; a wander or an offset hardly does. The leak is the
    // RMS of that change over the square root of 2.
    double shifted_squares = 0;
    std::size_t shifted = 0;
    for (std::size_t k = 0; 2 * k + 2 < m.trace_blocks; ++k) {
        const double change = 0.5 * (m.trace[2 * k + 2] - m.trace[2 * k]);
        shifted_squares += change * change;
        ++shifted;
    }
    m.leak = shifted > 0 ? std::sqrt(shifted_squares / static_cast<double>(2 * shifted)) : 0.0;
    return m;
}

// How the step index behaves over the codes: a coder keeps it low on sound
// it follows, while bytes no ADPCM coder made push it to the top.
struct index_walk {
    double mean = 0;
    double top_share = 0;
};

index_walk walk_index(const std::uint8_t* bytes, std::size_t size) {
    index_walk walk;
    if (size == 0) return walk;
    std::int32_t index = INITIAL_STEP_INDEX;
    std::uint64_t sum = 0;
    std::size_t top = 0;
    for (std::size_t i = 0; i < size; ++i) {
        for (const unsigned code : {static_cast<unsigned>(bytes[i] >> 4), static_cast<unsigned>(bytes[i] & 15u)}) {
            index = std::clamp(index + index_adjust[code], MIN_STEP_INDEX, MAX_STEP_INDEX);
            sum += static_cast<std::uint64_t>(index);
            if (index == MAX_STEP_INDEX) ++top;
        }
    }
    walk.mean = static_cast<double>(sum) / static_cast<double>(2 * size);
    walk.top_share = static_cast<double>(top) / static_cast<double>(2 * size);
    return walk;
}

std::size_t decode(vox_decoder decoder, const std::uint8_t* bytes, std::size_t size, std::int16_t* out) {
    std::size_t length = size;
    if (decoder.encoding == vox_encoding::adpcm) length = std::min(length, MAX_SAMPLES / 2);
    else if (decoder.encoding == vox_encoding::pcm16) length = std::min(length, MAX_SAMPLES * 2) & ~std::size_t{1};
    else length = std::min(length, MAX_SAMPLES);
    return vox_decode(decoder, bytes, length, out);
}

// ---- The kind ------------------------------------------------------------

struct adpcm_hypothesis {
    vox_kind kind;
    adpcm_arithmetic arithmetic;
    int start;
};

constexpr std::array<adpcm_hypothesis, 4> ADPCM_HYPOTHESES = {{
    {vox_kind::dialogic_adpcm, adpcm_arithmetic::dialogic, INITIAL_STEP_INDEX},
    {vox_kind::multiply_adpcm, adpcm_arithmetic::multiply, MULTIPLY_INITIAL_STEP_INDEX},
    {vox_kind::dialogic_adpcm, adpcm_arithmetic::dialogic, MULTIPLY_INITIAL_STEP_INDEX},
    {vox_kind::multiply_adpcm, adpcm_arithmetic::multiply, INITIAL_STEP_INDEX},
}};

struct byte_hypothesis {
    vox_kind kind;
    vox_encoding encoding;
};

constexpr std::array<byte_hypothesis, 4> BYTE_HYPOTHESES = {{
    {vox_kind::ulaw, vox_encoding::mulaw},
    {vox_kind::alaw, vox_encoding::alaw},
    {vox_kind::pcm8, vox_encoding::pcm8},
    {vox_kind::pcm16, vox_encoding::pcm16},
}};
constexpr std::size_t EIGHT_BIT = 2;
static_assert(BYTE_HYPOTHESES[EIGHT_BIT].kind == vox_kind::pcm8);

// A coder keeps the step index well below the top on anything it follows.
constexpr double ADPCM_MEAN_INDEX_LIMIT = 47;
constexpr double ADPCM_TOP_SHARE_LIMIT = 0.2;
// A decoding this predictable (dB), clipping little, sounds like something.
constexpr double SOUND_GAIN = 2;
constexpr double CLIP_PENALTY = 30;  // dB off the gain for a decoding all at full scale
// Sound, whether speech, a tone or a ramp, passes through its middle: a
// sixth of a tone's samples and more of speech's lie within a quarter of the
// largest excursion from the mean. A decoding that almost never does (8-bit
// bytes read in pairs as 16-bit samples, which leap between the two halves of
// the range as the 8-bit signal crosses its middle) loses this many dB.
constexpr double HOLLOW_CENTRE = 0.02;
constexpr double HOLLOW_PENALTY = 20;
// The best decoding must beat the next by this much (dB) to be told from it;
// where the next also reads as sound (a steady tone or a ramp, whose bytes
// read smoothly in more than one way), by more.
constexpr double GAIN_MARGIN = 0.4;
constexpr double SOUND_TOO_GAIN = 8;
constexpr double SOUND_TOO_MARGIN = 3;
// An ADPCM decoding whose block means stay below this share of its level
// does not wander: strong evidence for ADPCM even where the bytes read as
// something smooth too (a steady tone's repeating codes).
constexpr double STEADY_DRIFT = 0.1;
// A steady ADPCM decoding clipping less than this share (a clipped tone's
// reaches a third), from codes that keep the step index this low on average
// and at its top no more than this share of the time (clipped speech drives
// it there a tenth of the time), is a clipped recording's unless the bytes
// read as a quiet file.
constexpr double CLIPPED_ADPCM_SHARE = 0.4;
constexpr double CLIPPED_ADPCM_INDEX = 36;
constexpr double CLIPPED_ADPCM_TOP_SHARE = 0.15;
// A start index other than the arithmetic's usual one must drift this much
// less than the usual one. The two starts' decodings differ by a constant
// after the first codes, and where a file opens on a level away from zero
// (an offset, a low voice's swing) the usual start's codes climb to it while
// the other start's decoding climbs less: it sits nearer zero though wrong.
constexpr double UNUSUAL_START_RATIO = 0.1;
// A wander below this share of the decoded signal's RMS level is too small to
// tell one hypothesis from another (a loud tone's decodings all keep within
// a few tens of their mean).
constexpr double NOTABLE_DRIFT = 0.02;
// Or they must differ by this many times the signal's own share of the block
// means (its leak), and by this share of the level at least.
constexpr double NOTABLE_LEAKS = 3;
constexpr double NOTABLE_FLOOR = 0.001;
// One ADPCM hypothesis must drift this much less than the other arithmetic.
constexpr double DRIFT_RATIO = 0.8;
// The share of the two arithmetics' difference found in one decoding must lie
// this far from a half, and this many standard errors further.
constexpr double ARITHMETIC_SHARE_MARGIN = 0.2;
constexpr double ARITHMETIC_SHARE_ERRORS = 3;
constexpr double ARITHMETIC_SHARE_RANGE = 0.5;
// The arithmetic the parting names is overruled (unsure) where its decoding
// from its usual start wanders this many times as much as the other's.
constexpr double VERDICT_CONFLICT_RATIO = 3;
// Where the two arithmetics' parting says nothing, a decoding clipping this
// share leaves the arithmetic unsure.
constexpr double CLIPPED_WANDER_SHARE = 0.01;
// Where the two arithmetics decode the codes alike, so that neither wanders
// notably less, the start index names the coder: Dialogic's coders start at
// 16, the multiply arithmetic's at 0. That holds where the start itself is
// clear, its decodings wandering less than PAIRED_START_RATIO as much as the
// other start's: the decodings from the two starts meet within the first
// codes and differ by a constant after, the wrong start's. A quiet coder's
// codes keep the step index at its bottom, where the two arithmetics decode
// alike, so this is what tells most quiet files. But bytes all within
// QUIET_EIGHT_BIT_PEAK of 128 are as likely a quiet 8-bit file (whose
// silence, 128, reads as the ADPCM codes of silence): there the start
// names nothing. Nor does a difference of less than PAIRED_START_OFFSET
// (three quarters of the smallest step): a coder's own rounding on near
// silence sits its decoding that far from zero.
constexpr double PAIRED_START_RATIO = 0.5;
constexpr double PAIRED_START_OFFSET = 12;
constexpr int QUIET_EIGHT_BIT_PEAK = 16 * 256;
// Codes that keep the step index this low on average are a coder following
// a quiet or slow signal: bytes of the other kinds, whatever they hold, are
// rarely all of the 64 values whose nibbles both lack their 4 bit.
constexpr double ADPCM_CERTAIN_INDEX = 8;
// A decoding whose mean sits five eighths of the range away from zero is no
// signal: a wrong reading's ADPCM wandering to a rail, or a wrong law
// reading a quiet file's bytes near its extremes. Recordings, even a loud
// low note clipped on one side, keep their mean within half the range.
constexpr double NO_SIGNAL_OFFSET = 20480;
// A reading this quiet (RMS, -36 dBFS) with every other reading this many
// times louder is the file's: see quiet_reading().
constexpr double QUIET_READING_LEVEL = 512;
constexpr double QUIET_READING_RATIO = 5;
// Bytes this nearly all 128 leave the kind unsure: see silence_of_both().
constexpr double AMBIGUOUS_SILENCE_SHARE = 0.99;

// Ramps and sawtooths read smoothly in more than one way, and quiet or rough
// speech may read as hardly predictable in every way. The right reading
// moves one way between its turns, where the other law's reading zigzags
// (A-law inverts every other bit of the code), and leaps from one sample to
// the next fewer times: reading one law as the other, or either as 8-bit
// linear, breaks a sawtooth where it crosses zero or at its segments, and
// breaks speech hundreds of times where its right reading hardly ever leaps.
// Among the readings within SOUND_TOO_MARGIN of the best, those turning
// REVERSAL_MARGIN more often than the steadiest one-byte reading are dropped
// (a 16-bit reading takes its samples from pairs of bytes, which, changing
// slowly, read as a slow staircase whatever they hold, so its turns set no
// bar). Of the rest, those that leap about as rarely as the one that leaps
// fewest times (within 1 / JUMP_RATIO of it) are the rare leapers, and every
// other must leap at least 1 / JUMP_RATIO times as often as the fewest; of
// several rare leapers, the most predictable must beat the others by the
// usual margin. Where no reading reaches SOUND_GAIN, the evidence must be
// stronger: the others leap 1 / QUIET_JUMP_RATIO times as often, and the
// fewest at most once in RARE_JUMPS steps.
constexpr double REVERSAL_MARGIN = 0.3;
constexpr double JUMP_RATIO = 0.6;
constexpr double QUIET_JUMP_RATIO = 0.1;
constexpr double RARE_JUMPS = 500;

double level(const measures& m) { return std::hypot(m.mean, m.deviation); }

bool no_signal(const measures& m) { return std::abs(m.mean) >= NO_SIGNAL_OFFSET; }

double byte_score(const measures& m) {
    return m.prediction_gain - CLIP_PENALTY * m.clipped - (m.centre < HOLLOW_CENTRE ? HOLLOW_PENALTY : 0.0);
}
// How far a decoding wanders, beside its own level: a wrong start index that
// never meets the right one's scales the whole decoding, its wander with it.
double drift_score(const measures& m) { return (m.drift + 32768.0 * m.clipped) / std::max(m.deviation, 1.0); }

// The one reading that moves most steadily and leaps least among those
// nearly as predictable as the best (see REVERSAL_MARGIN), or none.
std::size_t whole_reading(const std::array<measures, BYTE_HYPOTHESES.size()>& readings, double best_score) {
    constexpr std::size_t none = BYTE_HYPOTHESES.size();
    const bool quiet = best_score < SOUND_GAIN;
    std::array<bool, BYTE_HYPOTHESES.size()> candidate{};
    double steadiest = 2;
    for (std::size_t h = 0; h < readings.size(); ++h) {
        const double score = byte_score(readings[h]);
        candidate[h] = score > 0 && score >= best_score - SOUND_TOO_MARGIN;
        if (candidate[h] && BYTE_HYPOTHESES[h].encoding != vox_encoding::pcm16)
            steadiest = std::min(steadiest, readings[h].reversals);
    }
    std::size_t fewest = none;
    for (std::size_t h = 0; h < readings.size(); ++h) {
        if (candidate[h] && readings[h].reversals > steadiest + REVERSAL_MARGIN) candidate[h] = false;
        if (candidate[h] && (fewest == none || readings[h].jump_count < readings[fewest].jump_count)) fewest = h;
    }
    if (fewest == none) return none;
    const double least = static_cast<double>(readings[fewest].jump_count);
    if (quiet && least > static_cast<double>(readings[fewest].count) / RARE_JUMPS) return none;
    const double ratio = quiet ? QUIET_JUMP_RATIO : JUMP_RATIO;
    std::size_t chosen = none;
    double second_score = -1e9;
    for (std::size_t h = 0; h < readings.size(); ++h) {
        if (!candidate[h]) continue;
        const double jumps = static_cast<double>(readings[h].jump_count);
        if (JUMP_RATIO * jumps <= least) {
            // As rare a leaper as the fewest: the more predictable goes first.
            if (chosen == none || byte_score(readings[h]) > byte_score(readings[chosen])) {
                if (chosen != none) second_score = std::max(second_score, byte_score(readings[chosen]));
                chosen = h;
            } else {
                second_score = std::max(second_score, byte_score(readings[h]));
            }
        } else if (least > ratio * jumps) {
            return none;
        }
    }
    const double margin = second_score >= SOUND_TOO_GAIN ? SOUND_TOO_MARGIN : GAIN_MARGIN;
    if (second_score > -1e9 && byte_score(readings[chosen]) - second_score < margin) return none;
    return chosen;
}

bool silence_of_both(const std::uint8_t* bytes, std::size_t size) {
    const auto middle = static_cast<std::size_t>(std::count(bytes, bytes + size, std::uint8_t{0x80}));
    return static_cast<double>(middle) >= AMBIGUOUS_SILENCE_SHARE * static_cast<double>(size);
}

// A quiet file (a quiet prompt, or the faint noise before one) reads as
// sound in no way: its right reading is as unpredictable as the wrong ones.
// But it is quiet, near zero, where every wrong reading of the same bytes
// lands among the codes' louder values or off zero: the one reading below
// QUIET_READING_LEVEL with every other at least QUIET_READING_RATIO times as
// loud, or none.
std::size_t quiet_reading(const std::array<measures, BYTE_HYPOTHESES.size()>& readings) {
    constexpr std::size_t none = BYTE_HYPOTHESES.size();
    std::size_t quietest = 0;
    for (std::size_t h = 1; h < readings.size(); ++h)
        if (level(readings[h]) < level(readings[quietest])) quietest = h;
    const double quietest_level = level(readings[quietest]);
    if (quietest_level > QUIET_READING_LEVEL) return none;
    for (std::size_t h = 0; h < readings.size(); ++h)
        if (h != quietest && level(readings[h]) < QUIET_READING_RATIO * std::max(quietest_level, 1.0)) return none;
    return quietest;
}

// Which arithmetic made the codes, from their two decodings from one start.
// The decodings differ by the sum of the two arithmetics' rounding
// differences, which wanders or climbs steadily over the file. The right
// decoding is the signal, whose slow course owes nothing to that sum; the
// wrong one carries it. So the share of the difference's slow course (the
// means of TRACE_BLOCK-sample blocks, each series less its own mean) found in
// the Dialogic decoding is near 0 when that is right and near 1 when the
// multiply one is; `error` is the share's standard error, large when the
// difference is small beside the signal's own slow course.
struct arithmetic_verdict {
    double share = 0.5;
    double error = 1;
    bool dialogic() const { return share + ARITHMETIC_SHARE_ERRORS * error < 0.5 - ARITHMETIC_SHARE_MARGIN; }
    bool multiply() const { return share - ARITHMETIC_SHARE_ERRORS * error > 0.5 + ARITHMETIC_SHARE_MARGIN; }
    // A share far outside 0..1 means the signal's own slow course follows the
    // difference (a steady tone or ramp, whose codes repeat): no verdict then.
    bool fits() const { return share > -ARITHMETIC_SHARE_RANGE && share < 1 + ARITHMETIC_SHARE_RANGE; }
    bool clear() const { return fits() && (dialogic() || multiply()); }
};

arithmetic_verdict compare_arithmetics(const measures& dialogic, const measures& multiply) {
    arithmetic_verdict verdict;
    const std::size_t blocks = std::min(dialogic.trace_blocks, multiply.trace_blocks);
    if (blocks < 4) return verdict;
    double mean_decoded = 0;
    double mean_difference = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        mean_decoded += dialogic.trace[k];
        mean_difference += dialogic.trace[k] - multiply.trace[k];
    }
    mean_decoded /= static_cast<double>(blocks);
    mean_difference /= static_cast<double>(blocks);
    double cross = 0;
    double difference_squares = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        const double difference = dialogic.trace[k] - multiply.trace[k] - mean_difference;
        cross += (dialogic.trace[k] - mean_decoded) * difference;
        difference_squares += difference * difference;
    }
    if (difference_squares <= 0) return verdict;
    verdict.share = cross / difference_squares;
    double residual = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        const double difference = dialogic.trace[k] - multiply.trace[k] - mean_difference;
        const double left = dialogic.trace[k] - mean_decoded - verdict.share * difference;
        residual += left * left;
    }
    verdict.error = std::sqrt(residual / static_cast<double>(blocks - 2) / difference_squares);
    return verdict;
}

// Text: nearly all printable, with the spaces and line ends of words and
// lines, and seldom the same character twice running (a slow signal's 8-bit
// codes, printable as they may be, repeat one another most of the time).
bool looks_like_text(const std::uint8_t* bytes, std::size_t size) {
    std::size_t printable = 0;
    std::size_t breaks = 0;
    std::size_t repeats = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = bytes[i];
        if ((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t') ++printable;
        if (b == ' ' || b == '\n') ++breaks;
        if (i > 0 && b == bytes[i - 1]) ++repeats;
    }
    return printable * 100 >= size * 98 && breaks * 100 >= size * 3 && repeats * 100 < size * 20;
}

bool starts_with(const std::uint8_t* bytes, std::size_t size, std::string_view magic) {
    return size >= magic.size() && std::equal(magic.begin(), magic.end(), bytes,
                                              [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Files of other formats, whose first bytes say what they are.
bool known_container(const std::uint8_t* bytes, std::size_t size) {
    for (const std::string_view magic :
         {"RIFF", "RIFX", "FORM", "fLaC", "OggS", "ID3", "PK\x03\x04", "%PDF", "\x7f" "ELF", "MZ", "\x1f\x8b"}) {
        if (starts_with(bytes, size, magic)) return true;
    }
    return false;
}

void fill_levels(const measures& m, identification& found) {
    found.peak = m.peak;
    found.dc_offset = m.mean;
    found.clipped_share = m.clipped;
}

}  // namespace

identification identify_vox(const std::uint8_t* bytes, std::size_t size, std::uint64_t file_size,
                            identify_evidence* evidence) {
    identification found;
    identify_evidence unused;
    identify_evidence& seen = evidence != nullptr ? *evidence : unused;
    const std::size_t analysed = std::min(size, IDENTIFY_KIND_BYTES);
    if (analysed < IDENTIFY_MINIMUM_BYTES || bytes == nullptr) {
        found.duration_seconds = static_cast<double>(vox_samples_in(vox_encoding::adpcm, file_size)) / found.rate;
        return found;
    }
    if (known_container(bytes, analysed) || looks_like_text(bytes, analysed)) {
        found.kind = vox_kind::not_audio;
        return found;
    }

    std::vector<std::int16_t> samples(MAX_SAMPLES);

    // The four kinds one byte (or two) to a sample.
    std::array<measures, BYTE_HYPOTHESES.size()> byte_measures;
    for (std::size_t h = 0; h < BYTE_HYPOTHESES.size(); ++h) {
        const vox_decoder decoder = vox_decoder_start(BYTE_HYPOTHESES[h].encoding, adpcm_arithmetic::dialogic, 0);
        const std::size_t n = decode(decoder, bytes, analysed, samples.data());
        byte_measures[h] = measure(samples.data(), n, true);
        seen.byte_gain[h] = byte_measures[h].prediction_gain;
        seen.byte_clipped[h] = byte_measures[h].clipped;
        seen.byte_level[h] = level(byte_measures[h]);
        seen.byte_jumps[h] = byte_measures[h].jumps;
        seen.byte_reversals[h] = byte_measures[h].reversals;
    }
    std::size_t best_byte = 0;
    for (std::size_t h = 1; h < BYTE_HYPOTHESES.size(); ++h)
        if (byte_score(byte_measures[h]) > byte_score(byte_measures[best_byte])) best_byte = h;
    double second_byte_score = -1e9;
    for (std::size_t h = 0; h < BYTE_HYPOTHESES.size(); ++h)
        if (h != best_byte) second_byte_score = std::max(second_byte_score, byte_score(byte_measures[h]));

    // ADPCM in either arithmetic from either start.
    const index_walk walk = walk_index(bytes, analysed);
    seen.index_mean = walk.mean;
    seen.index_top_share = walk.top_share;
    std::array<measures, ADPCM_HYPOTHESES.size()> adpcm_measures;
    for (std::size_t h = 0; h < ADPCM_HYPOTHESES.size(); ++h) {
        const vox_decoder decoder =
            vox_decoder_start(vox_encoding::adpcm, ADPCM_HYPOTHESES[h].arithmetic, ADPCM_HYPOTHESES[h].start);
        const std::size_t n = decode(decoder, bytes, analysed, samples.data());
        adpcm_measures[h] = measure(samples.data(), n, false);
        seen.adpcm_drift[h] = adpcm_measures[h].drift;
        seen.adpcm_clipped[h] = adpcm_measures[h].clipped;
    }
    // The usual start of each arithmetic comes first; the other start shows
    // only in the first codes, so it must wander much less to win.
    // A wander too small to notice beside the signal's level says nothing.
    // A wander tells one decoding from another where it is worth noticing
    // beside the level, or where the two differ by well more than the
    // signal's own share of the block means (nothing, for a tone whose
    // periods fit a block whole).
    const auto notable = [](const measures& steadier, const measures& other) {
        const double leak = std::max(steadier.leak / std::max(steadier.deviation, 1.0),
                                     other.leak / std::max(other.deviation, 1.0));
        return drift_score(other) >= NOTABLE_DRIFT ||
               drift_score(other) - drift_score(steadier) >= NOTABLE_LEAKS * leak + NOTABLE_FLOOR;
    };
    std::size_t best_adpcm = 0;
    for (std::size_t h = 1; h < ADPCM_HYPOTHESES.size(); ++h) {
        const double ratio = h == 1 ? 1.0 : UNUSUAL_START_RATIO;
        if (drift_score(adpcm_measures[h]) < ratio * drift_score(adpcm_measures[best_adpcm]) &&
            (h == 1 || notable(adpcm_measures[h], adpcm_measures[best_adpcm])))
            best_adpcm = h;
    }
    // The arithmetic: first from how the two decodings from that start part,
    // then, where that is weak, from which of them wanders less.
    const bool start_16 = ADPCM_HYPOTHESES[best_adpcm].start == INITIAL_STEP_INDEX;
    const std::size_t dialogic_at_start = start_16 ? 0 : 2;
    const std::size_t multiply_at_start = start_16 ? 3 : 1;
    const arithmetic_verdict verdict =
        compare_arithmetics(adpcm_measures[dialogic_at_start], adpcm_measures[multiply_at_start]);
    seen.dialogic_share = verdict.share;
    seen.dialogic_share_error = verdict.error;
    bool arithmetic_clear = true;
    const bool quiet_eight_bit = byte_measures[EIGHT_BIT].peak < QUIET_EIGHT_BIT_PEAK;
    if (verdict.clear()) {
        // The arithmetic is settled; its own two starts then say where it
        // started, the usual one unless the other wanders far less (the
        // start above was found across the arithmetics, whose clipping can
        // differ more than their starts' do).
        const std::size_t usual = verdict.dialogic() ? 0 : 1;
        const std::size_t other = verdict.dialogic() ? 2 : 3;
        best_adpcm = drift_score(adpcm_measures[other]) < UNUSUAL_START_RATIO * drift_score(adpcm_measures[usual]) &&
                             notable(adpcm_measures[other], adpcm_measures[usual])
                         ? other
                         : usual;
        // Unless the arithmetic it names wanders far more than the other's
        // usual start: the two kinds of evidence disagree.
        const std::size_t rival = verdict.dialogic() ? 1 : 0;
        if (drift_score(adpcm_measures[usual]) > VERDICT_CONFLICT_RATIO * drift_score(adpcm_measures[rival]) &&
            notable(adpcm_measures[rival], adpcm_measures[usual]))
            arithmetic_clear = false;
    } else {
        for (std::size_t h = 0; h < ADPCM_HYPOTHESES.size(); ++h) {
            if (ADPCM_HYPOTHESES[h].arithmetic == ADPCM_HYPOTHESES[best_adpcm].arithmetic) continue;
            if (drift_score(adpcm_measures[best_adpcm]) > DRIFT_RATIO * drift_score(adpcm_measures[h]) ||
                !notable(adpcm_measures[best_adpcm], adpcm_measures[h]))
                arithmetic_clear = false;
        }
        if (!arithmetic_clear && !quiet_eight_bit) {
            const measures& dialogic_here = adpcm_measures[dialogic_at_start];
            const measures& multiply_here = adpcm_measures[multiply_at_start];
            const measures& dialogic_there = adpcm_measures[start_16 ? 2 : 0];
            const measures& multiply_there = adpcm_measures[start_16 ? 1 : 3];
            const double here = std::min(drift_score(dialogic_here), drift_score(multiply_here));
            const double there = std::min(drift_score(dialogic_there), drift_score(multiply_there));
            const measures& family = start_16 ? dialogic_here : multiply_here;
            const measures& rival = start_16 ? multiply_here : dialogic_here;
            const bool rival_steadier =
                drift_score(rival) < DRIFT_RATIO * drift_score(family) && notable(rival, family);
            // The two starts' difference in sample units, at this start's level.
            const double apart = (there - here) * std::max(family.deviation, 1.0);
            if (here < PAIRED_START_RATIO * there && apart >= PAIRED_START_OFFSET && !rival_steadier) {
                best_adpcm = start_16 ? dialogic_at_start : multiply_at_start;
                arithmetic_clear = true;
            }
        }
        // A clipped decoding's wander is mostly its clipping, which the two
        // arithmetics reach differently: only their parting tells them apart.
        if (adpcm_measures[best_adpcm].clipped >= CLIPPED_WANDER_SHARE) arithmetic_clear = false;
    }

    const measures& adpcm_best = adpcm_measures[best_adpcm];
    const double best_byte_score = byte_score(byte_measures[best_byte]);
    const bool byte_plausible = best_byte_score >= SOUND_GAIN;
    const bool adpcm_steady = adpcm_best.drift < STEADY_DRIFT * adpcm_best.deviation;
    // A clipped recording's codes decode to a few per cent at full scale,
    // as bytes of other kinds may too; but those wander, or push the step
    // index to its top, or read as a quiet file of their own kind.
    const std::size_t quiet = quiet_reading(byte_measures);
    const bool quiet_bytes = quiet < BYTE_HYPOTHESES.size();
    const bool clipped_recording = adpcm_best.clipped < CLIPPED_ADPCM_SHARE && adpcm_steady &&
                                   walk.mean <= CLIPPED_ADPCM_INDEX && walk.top_share <= CLIPPED_ADPCM_TOP_SHARE &&
                                   !quiet_bytes;
    // Bytes that read as a quiet file of one kind, and as ADPCM that
    // wanders, are that quiet file.
    const bool adpcm_plausible = !no_signal(adpcm_best) && (adpcm_steady || !quiet_bytes) &&
                                 walk.mean <= ADPCM_MEAN_INDEX_LIMIT &&
                                 walk.top_share <= ADPCM_TOP_SHARE_LIMIT &&
                                 (adpcm_best.clipped < 0.01 || clipped_recording ||
                                  (walk.mean <= ADPCM_CERTAIN_INDEX && adpcm_best.clipped < 0.1));

    vox_decoder chosen;
    const measures* chosen_measures = nullptr;
    if (adpcm_plausible && (!byte_plausible || adpcm_steady || walk.mean <= ADPCM_CERTAIN_INDEX)) {
        const adpcm_hypothesis& h = ADPCM_HYPOTHESES[best_adpcm];
        found.likeliest = h.kind;
        found.kind = arithmetic_clear ? h.kind : vox_kind::unsure;
        found.start_step_index = h.start;
        chosen = vox_decoder_start(vox_encoding::adpcm, h.arithmetic, h.start);
        chosen_measures = &adpcm_measures[best_adpcm];
    } else {
        const byte_hypothesis& h = BYTE_HYPOTHESES[best_byte];
        found.likeliest = h.kind;
        const double margin = second_byte_score >= SOUND_TOO_GAIN ? SOUND_TOO_MARGIN : GAIN_MARGIN;
        const bool clear = byte_plausible && best_byte_score - second_byte_score >= margin && !adpcm_plausible;
        found.kind = clear ? h.kind : vox_kind::unsure;
        std::size_t reading = best_byte;
        if (quiet_bytes && (!clear || quiet != best_byte) && (!adpcm_plausible || clear)) {
            // The quiet reading is the likeliest; told outright where nothing
            // else was, unsure where another reading sounded clearly.
            reading = quiet;
            found.likeliest = BYTE_HYPOTHESES[quiet].kind;
            found.kind = clear ? vox_kind::unsure : found.likeliest;
        } else if (!clear && !adpcm_plausible) {
            const std::size_t whole = whole_reading(byte_measures, best_byte_score);
            if (whole < BYTE_HYPOTHESES.size()) {
                reading = whole;
                found.kind = found.likeliest = BYTE_HYPOTHESES[whole].kind;
            }
        }
        chosen = vox_decoder_start(BYTE_HYPOTHESES[reading].encoding, adpcm_arithmetic::dialogic, 0);
        chosen_measures = &byte_measures[reading];
    }
    fill_levels(*chosen_measures, found);
    // Bytes nearly all 128 are silence read as 8-bit and as ADPCM (the
    // smallest steps up and down) alike: nothing tells which.
    if (silence_of_both(bytes, analysed) && vox_kind_is_audio(found.kind)) found.kind = vox_kind::unsure;
    // The likeliest reading decodes to no signal: nothing downstream may take
    // it for audio.
    if (no_signal(*chosen_measures)) found.kind = vox_kind::not_audio;

    identify_rate(chosen, bytes, size, found);
    found.duration_seconds =
        static_cast<double>(vox_samples_in(chosen.encoding, file_size)) / static_cast<double>(found.rate);
    return found;
}

const char* vox_kind_name(vox_kind kind) {
    if (const voice_format* format = format_of(kind)) return format->kind_name;
    return kind == vox_kind::not_audio ? "not-audio" : "unsure";
}

vox_decoder identified_decoder(const identification& found) {
    const voice_format* format = format_of(found.kind);
    if (format == nullptr) format = &format_of(vox_encoding::adpcm);
    if (format->encoding != vox_encoding::adpcm)
        return vox_decoder_start(format->encoding, adpcm_arithmetic::dialogic, 0);
    const int own_start =
        format->arithmetic == adpcm_arithmetic::multiply ? MULTIPLY_INITIAL_STEP_INDEX : INITIAL_STEP_INDEX;
    return vox_decoder_start(vox_encoding::adpcm, format->arithmetic,
                             found.start_step_index >= 0 ? found.start_step_index : own_start);
}
