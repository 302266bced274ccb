#include "sorvel/prepared_conversion.h"

#include <cstddef>

#include "codec/adpcm.h"
#include "resample/resample.h"
#include "sorvel/coded_blocks.h"
#include "wave/sample_decoding.h"

using namespace sorvel::codec;

namespace {

// Mono frames read at a time, and resampled samples taken at a time: fixed
// buffers, whatever the length of the file.
constexpr std::size_t MONO_FRAMES = 4096;
constexpr std::size_t RESAMPLED_SAMPLES = 8192;
constexpr int RUN_SAMPLES = CODING_RUN_BLOCKS * BLOCK_SAMPLES;

// Where a pass's samples go: the peak finder of the first pass of -n, or
// the coder.
struct peak_sink {
    double peak = 0.0;
    bool take(const double* samples, std::size_t count) {
        peak = peak_of(samples, count, peak);
        return true;
    }
    // The first pass counts nothing: the second counts every clipped sample.
    void count_clipped_input(std::uint64_t) {}
};

// The pass that only counts the samples, for a wave header written ahead
// of them.
struct counting_sink {
    std::uint64_t samples = 0;
    bool take(const double*, std::size_t count) {
        samples += count;
        return true;
    }
    void count_clipped_input(std::uint64_t) {}
};

struct coding_sink {
    output_stream& out;
    progress_marks& marks;
    output_encoding encoding = output_encoding::adpcm;
    double gain = 1.0;
    std::uint64_t clipped = 0;
    adpcm_state state{0, INITIAL_STEP_INDEX};
    int count = 0;
    std::int16_t samples[RUN_SAMPLES];
    std::uint8_t codes[RUN_SAMPLES / 2];

    coding_sink(output_stream& output, progress_marks& progress) : out(output), marks(progress) {}

    bool code_run() {
        bool written = false;
        if (encoding == output_encoding::adpcm) {
            adpcm_encode(samples, codes, count, &state);
            written = write_coded_blocks(out, codes, count, marks);
        } else {
            written = write_sample_blocks(out, encoding, samples, count, marks);
        }
        count = 0;
        return written;
    }

    bool take(const double* values, std::size_t value_count) {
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

    // Float samples beyond full scale, taken as full scale when read.
    void count_clipped_input(std::uint64_t count_read) { clipped += count_read; }
};

// Reads the frames of `data`, mixes them to mono and, when `output_rate`
// differs from the file's, resamples them, handing every sample in order to
// `sink`.
template <typename sink_type>
encode_outcome run_pass(input_stream& in, const sample_data& data, const wave_format& format,
                     std::uint32_t output_rate, sink_type& sink) {
    frame_reader reader;
    frame_reader_start(reader, in, data, format);
    const bool resampling = output_rate != format.rate;
    rate_converter converter;
    // libsoxr fails only without memory, which leaves no output to write.
    if (resampling && !rate_converter_open(converter, format.rate, output_rate)) return encode_outcome::write_failed;

    double mono[MONO_FRAMES];
    double resampled[RESAMPLED_SAMPLES];
    bool ok = true;
    for (;;) {
        std::size_t frames = 0;
        if (read_mono_frames(reader, mono, MONO_FRAMES, frames) == read_status::failed)
            return encode_outcome::read_failed;
        if (frames == 0) break;
        if (!resampling) {
            if (!sink.take(mono, frames)) return encode_outcome::write_failed;
            continue;
        }
        for (std::size_t offered = 0; offered < frames;) {
            std::size_t used = 0;
            const std::size_t made =
                rate_convert(converter, mono + offered, frames - offered, used, resampled, RESAMPLED_SAMPLES, ok);
            if (!ok || (used == 0 && made == 0)) return encode_outcome::write_failed;
            if (!sink.take(resampled, made)) return encode_outcome::write_failed;
            offered += used;
        }
    }
    if (resampling) {
        for (;;) {
            std::size_t used = 0;
            const std::size_t made = rate_convert(converter, nullptr, 0, used, resampled, RESAMPLED_SAMPLES, ok);
            if (!ok) return encode_outcome::write_failed;
            if (made == 0) break;
            if (!sink.take(resampled, made)) return encode_outcome::write_failed;
        }
    }
    sink.count_clipped_input(reader.clipped);
    return encode_outcome::ok;
}

}  // namespace

encode_outcome encode_prepared(input_stream& in, output_stream& out, const sample_data& data,
                               const wave_format& format, const preparation& prepare, std::uint64_t& clipped,
                               progress_marks& marks, double& gain, output_encoding encoding) {
    clipped = 0;
    const std::uint32_t output_rate = prepare.rate != 0 ? prepare.rate : format.rate;
    gain = 1.0;
    if (prepare.normalise) {
        peak_sink peak;
        const encode_outcome first = run_pass(in, data, format, output_rate, peak);
        if (first != encode_outcome::ok) return first;
        gain = normalising_gain(peak.peak);
    }
    coding_sink coder(out, marks);
    coder.gain = gain;
    coder.encoding = encoding;
    encode_outcome second = run_pass(in, data, format, output_rate, coder);
    if (second == encode_outcome::ok && !coder.finish()) second = encode_outcome::write_failed;
    clipped = coder.clipped;
    return second;
}

encode_outcome count_prepared_samples(input_stream& in, const sample_data& data, const wave_format& format,
                                      const preparation& prepare, std::uint64_t& samples) {
    counting_sink counter;
    const encode_outcome counted =
        run_pass(in, data, format, prepare.rate != 0 ? prepare.rate : format.rate, counter);
    samples = counter.samples;
    return counted;
}
