#include "sorvel/conversion.h"

#include <cstddef>
#include <cstdint>

#include "codec/adpcm.h"
#include "io/console.h"
#include "io/files.h"
#include "sorvel/coded_blocks.h"
#include "sorvel/prepared_conversion.h"
#include "wave/byte_order.h"
#include "wave/wave_format.h"
#include "wave/wave_reader.h"

namespace {

constexpr char ARROW_LINE[] = "%s -> %s : \n";
constexpr char OPEN_FAILED[] = "Open '%s' is failed!\a\n";
constexpr char NO_WAVE_FILE[] = "No wave file.\n";
constexpr char NOT_PCM[] = "Wave file is not PCM format.\n";
constexpr char READ_FAILED[] = "Read '%s' is failed!\a\n";
constexpr char WRITE_FAILED[] = "Write '%s' is failed!\a\n";
constexpr char CONVERTED[] = " OK.\n";
constexpr char CONVERTED_CLIPPED[] = " OK, %llu samples clipped.\n";

constexpr std::size_t BYTES_PER_SAMPLE = 2;

// Samples are read and coded a run of blocks at a time, because the coder
// gains from long runs; each block's codes are still written, and its mark
// printed, in order, so that the output, the marks and where a failure is
// reported are those of a loop over single blocks.
constexpr int RUN_BLOCKS = 64;
constexpr std::size_t BLOCK_BYTES = BLOCK_SAMPLES * BYTES_PER_SAMPLE;

struct run_of_blocks {
    int blocks = 0;       // blocks read: all full but perhaps the last
    int samples = 0;
    bool is_last = false;  // no samples follow this run
    bool read_failed = false;
};

run_of_blocks read_run(input_stream& in, std::int16_t* samples, std::uint64_t& remaining) {
    run_of_blocks run;
    while (run.blocks < RUN_BLOCKS && !run.is_last) {
        const std::size_t wanted = remaining < BLOCK_BYTES ? static_cast<std::size_t>(remaining) : BLOCK_BYTES;
        std::size_t got = 0;
        if (wanted == 0) {
            run.is_last = true;
        } else if (input_read(in, samples + run.samples, wanted, got) == read_status::failed || got < wanted) {
            // The samples' length was fixed when the file was opened: a file
            // that ends before it has shrunk while being read.
            run.read_failed = true;
            run.is_last = true;
        } else {
            const int count = static_cast<int>(got / BYTES_PER_SAMPLE);
            remaining -= got;
            run.is_last = count < BLOCK_SAMPLES;
            run.samples += count;
            ++run.blocks;
        }
    }
    return run;
}

// Codes the samples into the output, one progress mark per block of
// BLOCK_SAMPLES, the last one perhaps shorter.
encode_outcome encode_samples(input_stream& in, output_stream& out, const sample_data& data) {
    std::int16_t samples[RUN_BLOCKS * BLOCK_SAMPLES];
    std::uint8_t codes[(RUN_BLOCKS * BLOCK_SAMPLES + 1) / 2];
    adpcm_state state{0, INITIAL_STEP_INDEX};
    std::uint64_t remaining = data.length - data.length % BYTES_PER_SAMPLE;

    input_seek(in, data.offset);
    for (;;) {
        const run_of_blocks run = read_run(in, samples, remaining);
        swap_le16_samples(samples, static_cast<std::size_t>(run.samples));
        adpcm_encode(samples, codes, run.samples, &state);
        if (!write_coded_blocks(out, codes, run.samples)) return encode_outcome::write_failed;
        if (run.read_failed) return encode_outcome::read_failed;
        if (run.is_last) return encode_outcome::ok;
    }
}

enum class outcome { converted, input_not_opened, not_wave, not_pcm, output_not_opened, read_failed, write_failed };

// Where a wave file's samples are and how they are stored: 16-bit PCM only
// for the plain conversion, any supported format when the file is prepared.
wave_check read_samples_layout(input_stream& in, sample_data& data, wave_format& format,
                               const preparation& preparation) {
    if (is_plain(preparation)) return read_layout(in, data);
    return read_any_layout(in, data, format);
}

// Whether a prepared file's samples would come out as they are: 16-bit mono
// PCM already at the rate asked for, and no level change.
bool needs_no_preparation(const wave_format& format, const preparation& preparation) {
    return is_mono_pcm16(format) && !preparation.normalise && format.rate == preparation.rate;
}

// The whole conversion, with both streams closed on every path. The output
// takes its name only when every byte is written; any failure leaves an
// existing output as it was.
outcome convert_streams(const char* in_path, const char* out_path, const preparation& preparation,
                        std::uint64_t& clipped) {
    input_stream in;
    if (!input_open(in, in_path)) return outcome::input_not_opened;
    sample_data data;
    wave_format format;
    const wave_check check = read_samples_layout(in, data, format, preparation);
    // A wave file, once read, is never replaced by a later output of this run.
    if (check != wave_check::not_wave) protect_input(in);
    switch (check) {
    case wave_check::accepted:
        break;
    case wave_check::not_wave:
        return outcome::not_wave;
    case wave_check::not_pcm:
        return outcome::not_pcm;
    case wave_check::read_failed:
        return outcome::read_failed;
    }

    output_stream out;
    if (output_open(out, out_path, in) != output_open_status::ok) return outcome::output_not_opened;
    const bool as_stored = is_plain(preparation) || needs_no_preparation(format, preparation);
    switch (as_stored ? encode_samples(in, out, data)
                      : encode_prepared(in, out, data, format, preparation, clipped)) {
    case encode_outcome::ok:
        break;
    case encode_outcome::read_failed:
        return outcome::read_failed;
    case encode_outcome::write_failed:
        return outcome::write_failed;
    }
    input_close(in);
    return output_commit(out) ? outcome::converted : outcome::write_failed;
}

// Prints how the conversion ended and gives its result.
int report(outcome how, const char* in_path, const char* out_path, std::uint64_t clipped) {
    switch (how) {
    case outcome::converted:
        if (clipped == 0)
            print_text(CONVERTED);
        else
            print_formatted(CONVERTED_CLIPPED, static_cast<unsigned long long>(clipped));
        return CONVERT_OK;
    case outcome::input_not_opened:
        print_formatted(OPEN_FAILED, in_path);
        return CONVERT_INPUT_NOT_OPENED;
    case outcome::not_wave:
        print_text(NO_WAVE_FILE);
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    case outcome::not_pcm:
        print_text(NOT_PCM);
        return CONVERT_NOT_PCM16;
    case outcome::output_not_opened:
        print_formatted(OPEN_FAILED, out_path);
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    case outcome::read_failed:
        print_formatted(READ_FAILED, in_path);
        return CONVERT_IO_FAILED;
    case outcome::write_failed:
        print_formatted(WRITE_FAILED, out_path);
        return CONVERT_IO_FAILED;
    }
    return CONVERT_IO_FAILED;
}

}  // namespace

int convert_file(const char* in_path, const char* out_path) { return convert_file(in_path, out_path, preparation{}); }

int convert_file(const char* in_path, const char* out_path, const preparation& preparation) {
    print_formatted(ARROW_LINE, in_path, out_path);
    std::uint64_t clipped = 0;
    const outcome how = convert_streams(in_path, out_path, preparation, clipped);
    return report(how, in_path, out_path, clipped);
}
