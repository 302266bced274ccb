#include "sorvel/prepared_conversion.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "codec/adpcm.h"
#include "io/standard_streams.h"
#include "signal/band_filter.h"
#include "pipeline/pipeline.h"
#include "signal/resample.h"
#include "signal/speech_level.h"
#include "sorvel/coded_blocks.h"
#include "wave/sample_decoding.h"

using namespace sorvel::codec;

namespace {

// Mono frames read at a time: a fixed buffer, whatever the length of the
// file.
constexpr std::size_t MONO_FRAMES = 4096;
constexpr int RUN_SAMPLES = CODING_RUN_BLOCKS * BLOCK_SAMPLES;

// -t: the silence is what lies more than this far below the speech level;
// the envelope, smoothed over 0.03 s, reaches that level some milliseconds
// after a sound starts and leaves it some 0.1 s after it stops, which keeps
// a soft final consonant; at the start the cut is moved this much earlier,
// so that a soft first consonant is kept too.
constexpr double TRIM_BELOW_LEVEL_DB = 30.0;
constexpr double TRIM_LEAD_HOLD_SECONDS = 0.05;

// The prepared samples of the first pass of -l and -t, kept in an unnamed
// temporary file so that the second pass reads them back instead of reading,
// mixing, resampling and filtering the input again: the samples at the
// output's rate, as doubles, 8 bytes each. Made once per file, on the heap:
// the stream and the buffer are too large for a worker thread's stack.
constexpr std::size_t SPOOL_SAMPLES = 8192;

struct sample_spool {
    input_stream file;
    double buffer[SPOOL_SAMPLES];
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    bool ok = true;  // every sample so far written

    void flush() {
        if (ok && count > 0) ok = write_all(file.file, buffer, count * sizeof(double));
        bytes += count * sizeof(double);
        count = 0;
    }

    void put(const double* samples, std::size_t length) {
        while (length > 0 && ok) {
            std::size_t room = SPOOL_SAMPLES - count;
            if (room > length) room = length;
            for (std::size_t i = 0; i < room; ++i) buffer[count + i] = samples[i];
            count += room;
            samples += room;
            length -= room;
            if (count == SPOOL_SAMPLES) flush();
        }
    }
};

// A spool, or null when no temporary file (or no memory for one) can be had:
// the second pass then reads the input again, as -n does.
std::unique_ptr<sample_spool> open_spool() {
    std::unique_ptr<sample_spool> spool(new (std::nothrow) sample_spool);
    if (spool != nullptr && !open_scratch(spool->file)) spool.reset();
    return spool;
}

// Where a pass's samples go: the measuring of the first pass of -n, -l and
// -t (and the spool of -l and -t), or the coder.
struct measuring_sink {
    double peak = 0.0;
    bool metering = false;
    speech_meter meter;
    sample_spool* spool = nullptr;
    bool operator()(const double* samples, std::size_t count) {
        peak = peak_of(samples, count, peak);
        if (metering) speech_meter_take(meter, samples, count);
        if (spool != nullptr) spool->put(samples, count);
        return true;
    }
};

struct coding_sink {
    output_stream& out;
    progress_marks& marks;
    run_coder coder;
    double gain = 1.0;
    std::uint64_t clipped = 0;
    // The samples kept, [keep_from, keep_to) by their index in the prepared
    // signal; the rest is trimmed away.
    std::uint64_t position = 0;
    std::uint64_t keep_from = 0;
    std::uint64_t keep_to = UINT64_MAX;
    int count = 0;
    std::int16_t samples[RUN_SAMPLES];

    coding_sink(output_stream& output, progress_marks& progress) : out(output), marks(progress) {}

    bool code_run() {
        const bool written = code_samples(coder, out, samples, count, marks);
        count = 0;
        return written;
    }

    bool operator()(const double* values, std::size_t value_count) {
        // Only the part of these samples within the kept span.
        const std::uint64_t start = position;
        position += value_count;
        if (position <= keep_from || start >= keep_to) return true;
        if (start < keep_from) {
            values += keep_from - start;
            value_count -= static_cast<std::size_t>(keep_from - start);
        }
        if (position > keep_to) value_count -= static_cast<std::size_t>(position - keep_to);
        while (value_count > 0) {
            std::size_t room = static_cast<std::size_t>(RUN_SAMPLES - count);
            if (room > value_count) room = value_count;
            clipped += round_to_16_bits(values, room, gain, samples + count);
            count += static_cast<int>(room);
            values += room;
            value_count -= room;
            if (count == RUN_SAMPLES && !code_run()) return false;
        }
        return true;
    }

    bool finish() { return count == 0 || code_run(); }
};

// Reads the frames of `data`, mixes them to mono, resamples them when
// `output_rate` differs from the file's and filters them to the telephone
// band with -b, handing every sample in order to `take`; `clipped_input` is
// set to the float samples beyond full scale that were read as full scale.
// The band filter starts from rest in each pass.
template <typename Take>
encode_outcome prepared_pass(input_stream& in, const sample_data& data, const wave_format& format,
                             std::uint32_t output_rate, bool band, std::uint64_t& clipped_input, Take&& take) {
    band_filter filter{};
    if (band) band_filter_design(filter, output_rate);
    frame_reader reader;
    frame_reader_start(reader, in, data, format);
    rate_stage stage;
    if (!rate_stage_open(stage, format.rate, output_rate)) return encode_outcome::write_failed;
    double mono[MONO_FRAMES];
    const encode_outcome outcome = run_pass<encode_outcome>(
        stage, mono, MONO_FRAMES,
        [&reader](double* block, std::size_t room, std::size_t& count) {
            return read_mono_frames(reader, block, room, count) == read_status::failed ? encode_outcome::read_failed
                                                                                       : encode_outcome::ok;
        },
        [&](double* samples, std::size_t count) {
            if (band) band_filter_run(filter, samples, count);
            return take(samples, count);
        });
    clipped_input = reader.clipped;
    return outcome;
}

// -l's gain: the one that brings the active speech level to its target,
// unless that would take the peak above -1 dBFS; then the one that brings
// the peak there, and how far the level falls short.
void set_level_gain(const speech_level& level, double peak, const preparation& prepare, preparation_facts& facts) {
    if (!level.found) return;  // silence keeps its level, as with -n
    const double wanted = std::pow(10.0, (dbov_of_dbm0(prepare.level_dbm0) - level.active_dbov) / 20.0);
    const double most = normalising_gain(peak);
    facts.gain = wanted;
    if (wanted > most) {
        facts.gain = most;
        facts.level_short_db = 20.0 * std::log10(wanted / most);
    }
}

// -t's span: from the first sound, less the lead hold and the pad, to the
// last, plus the pad; a file without sound is kept whole.
void set_trimmed_span(const speech_meter& meter, const speech_level& level, std::uint32_t rate,
                      const preparation& prepare, preparation_facts& facts) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (!level.found || !envelope_reach(meter, level.active_dbov - TRIM_BELOW_LEVEL_DB, first, last)) return;
    const std::uint64_t pad = static_cast<std::uint64_t>(prepare.pad_ms) * rate / 1000;
    const std::uint64_t lead = pad + static_cast<std::uint64_t>(TRIM_LEAD_HOLD_SECONDS * rate);
    facts.cut_start = first > lead ? first - lead : 0;
    const std::uint64_t end = last + 1 + pad;
    facts.cut_end = end < meter.samples ? meter.samples - end : 0;
}

// The second pass from the spool: its samples, in order, to the coder.
encode_outcome replay_spool(sample_spool& spool, coding_sink& coder) {
    scratch_written(spool.file, spool.bytes);
    for (std::uint64_t left = spool.bytes / sizeof(double); left > 0;) {
        const std::size_t want = left < SPOOL_SAMPLES ? static_cast<std::size_t>(left) : SPOOL_SAMPLES;
        std::size_t got = 0;
        if (input_read(spool.file, spool.buffer, want * sizeof(double), got) == read_status::failed ||
            got != want * sizeof(double))
            return encode_outcome::read_failed;
        if (!coder(spool.buffer, want)) return encode_outcome::write_failed;
        left -= want;
    }
    return encode_outcome::ok;
}

// The first pass of -n, -l and -t: the peak, the speech level and the span
// of sound, measured after mixing, resampling and filtering, set in `facts`;
// `samples` is the number of prepared samples. With `spool`, -l and -t keep
// the prepared samples in it for the second pass (or leave it null when it
// could not be written in full).
encode_outcome measure_first_pass(input_stream& in, const sample_data& data, const wave_format& format,
                                  const preparation& prepare, std::uint32_t output_rate, preparation_facts& facts,
                                  std::uint64_t& samples, std::uint64_t& clipped_input,
                                  std::unique_ptr<sample_spool>* spool) {
    measuring_sink measured;
    measured.metering = prepare.set_level || prepare.trim;
    if (measured.metering) {
        speech_meter_start(measured.meter, output_rate);
        if (spool != nullptr) {
            *spool = open_spool();
            measured.spool = spool->get();
        }
    }
    const encode_outcome first = prepared_pass(in, data, format, output_rate, prepare.band, clipped_input, measured);
    if (first != encode_outcome::ok) return first;
    if (spool != nullptr && *spool != nullptr) {
        (*spool)->flush();
        // A spool that could not be written in full is not used.
        if (!(*spool)->ok) spool->reset();
    }
    samples = measured.meter.samples;
    if (prepare.normalise) facts.gain = normalising_gain(measured.peak);
    if (measured.metering) {
        const speech_level level = speech_level_of(measured.meter);
        facts.level_found = level.found;
        facts.level_dbm0 = dbm0_of_dbov(level.active_dbov);
        if (prepare.set_level) set_level_gain(level, measured.peak, prepare, facts);
        if (prepare.trim) set_trimmed_span(measured.meter, level, output_rate, prepare, facts);
    }
    return encode_outcome::ok;
}

}  // namespace

encode_outcome encode_prepared(input_stream& in, output_stream& out, const sample_data& data,
                               const wave_format& format, const preparation& prepare, std::uint64_t& clipped,
                               progress_marks& marks, preparation_facts& facts, output_encoding encoding) {
    clipped = 0;
    facts = preparation_facts{};
    const std::uint32_t output_rate = prepare.rate != 0 ? prepare.rate : format.rate;
    std::uint64_t samples = 0;
    std::unique_ptr<sample_spool> spool;
    std::uint64_t clipped_input = 0;
    if (needs_measuring(prepare)) {
        const encode_outcome first =
            measure_first_pass(in, data, format, prepare, output_rate, facts, samples, clipped_input, &spool);
        if (first != encode_outcome::ok) return first;
    }
    coding_sink coder(out, marks);
    coder.coder.encoding = encoding;
    coder.gain = facts.gain;
    coder.keep_from = facts.cut_start;
    coder.keep_to = samples - facts.cut_end;
    if (!prepare.trim) coder.keep_to = UINT64_MAX;
    encode_outcome second = encode_outcome::ok;
    if (spool != nullptr) {
        second = replay_spool(*spool, coder);
    } else {
        second = prepared_pass(in, data, format, output_rate, prepare.band, clipped_input, coder);
    }
    // Float samples beyond full scale, read as full scale.
    if (second == encode_outcome::ok) coder.clipped += clipped_input;
    if (second == encode_outcome::ok && !coder.finish()) second = encode_outcome::write_failed;
    clipped = coder.clipped;
    return second;
}

encode_outcome count_prepared_samples(input_stream& in, const sample_data& data, const wave_format& format,
                                      const preparation& prepare, std::uint64_t& samples) {
    const std::uint32_t output_rate = prepare.rate != 0 ? prepare.rate : format.rate;
    samples = 0;
    if (prepare.trim) {
        // The span kept depends on what the first pass measures.
        preparation_facts facts;
        std::uint64_t clipped_input = 0;
        const encode_outcome measured =
            measure_first_pass(in, data, format, prepare, output_rate, facts, samples, clipped_input, nullptr);
        samples -= facts.cut_start + facts.cut_end;
        return measured;
    }
    // The band filter changes no sample's count: it is left out here.
    std::uint64_t clipped_input = 0;
    return count_samples<encode_outcome>(
        [&](auto&& take) { return prepared_pass(in, data, format, output_rate, false, clipped_input, take); }, samples);
}
