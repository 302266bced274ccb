#include "sorvel/conversion.h"

#include <cstdint>

#include "codec/adpcm.h"
#include "io/console.h"
#include "io/files.h"
#include "io/process.h"
#include "io/standard_streams.h"
#include "sorvel/coded_blocks.h"
#include "sorvel/parallel_coding.h"
#include "sorvel/prepared_conversion.h"
#include "wave/wave_format.h"
#include "wave/wave_reader.h"

using namespace sorvel::codec;

namespace {

constexpr char ARROW_LINE[] = "%s -> %s : \n";
constexpr char OPEN_FAILED[] = "Open '%s' is failed!\a\n";
constexpr char NO_WAVE_FILE[] = "No wave file.\n";
constexpr char NOT_PCM[] = "Wave file is not PCM format.\n";
constexpr char NO_DATA[] = "Wave file has no data chunk.\n";
constexpr char READ_FAILED[] = "Read '%s' is failed!\a\n";
constexpr char WRITE_FAILED[] = "Write '%s' is failed!\a\n";
constexpr char CONVERTED[] = " OK.\n";
constexpr char CONVERTED_CLIPPED[] = " OK, %llu samples clipped.\n";

// Codes the samples into the output on this thread alone, one progress mark
// per block of BLOCK_SAMPLES, the last one perhaps shorter.
encode_outcome encode_samples(file_conversion& file, std::uint64_t remaining) {
    std::int16_t samples[CODING_RUN_BLOCKS * BLOCK_SAMPLES];
    std::uint8_t codes[(CODING_RUN_BLOCKS * BLOCK_SAMPLES + 1) / 2];
    adpcm_state state{0, INITIAL_STEP_INDEX};
    for (;;) {
        const run_of_blocks run = read_run(file.in, samples, remaining, CODING_RUN_BLOCKS);
        adpcm_encode(samples, codes, run.samples, &state);
        if (!write_coded_blocks(file.out, codes, run.samples, file.marks)) return encode_outcome::write_failed;
        if (run.read_failed) return encode_outcome::read_failed;
        if (run.is_last) return encode_outcome::ok;
    }
}

// Where a wave file's samples are and how they are stored: 16-bit PCM only
// for the plain conversion, any supported format when the file is prepared.
wave_check read_samples_layout(input_stream& in, sample_data& data, wave_format& format,
                               const preparation& prepare) {
    if (is_plain(prepare)) return read_layout(in, data, format);
    return read_any_layout(in, data, format);
}

// Whether a prepared file's samples would come out as they are: 16-bit mono
// PCM already at the rate asked for, and no level change.
bool needs_no_preparation(const wave_format& format, const preparation& prepare) {
    return is_mono_pcm16(format) && !prepare.normalise && format.rate == prepare.rate;
}

// Standard input, copied to its end into an unnamed temporary file.
conversion_outcome open_standard_input(input_stream& in) {
    switch (spool_standard_input(in)) {
    case spool_status::ok:
        return conversion_outcome::coded;
    case spool_status::read_failed:
        return conversion_outcome::read_failed;
    case spool_status::no_room:
        break;
    }
    return conversion_outcome::input_not_opened;
}

conversion_outcome code_streams(file_conversion& file) {
    if (file.standard_streams) {
        const conversion_outcome opened = open_standard_input(file.in);
        if (opened != conversion_outcome::coded) return opened;
    } else if (!input_open(file.in, file.in_path.c_str())) {
        return conversion_outcome::input_not_opened;
    }
    sample_data data;
    wave_format format;
    const wave_check check = read_samples_layout(file.in, data, format, file.prepare);
    // A wave file, once read, is never replaced by a later output of this run.
    if (check != wave_check::not_wave && !file.standard_streams) protect_input(file.in);
    // A streaming writer that cannot go back to fill in the data's size
    // leaves it 0 (or 0xFFFFFFFF): from standard input, the data runs to the
    // end.
    if (check == wave_check::accepted && file.standard_streams && data.length == 0)
        data.length = file.in.size - data.offset;
    switch (check) {
    case wave_check::accepted:
        break;
    case wave_check::not_wave:
        return conversion_outcome::not_wave;
    case wave_check::not_pcm:
        return conversion_outcome::not_pcm;
    case wave_check::no_data:
        return conversion_outcome::no_data;
    case wave_check::read_failed:
        return conversion_outcome::read_failed;
    }

    if (file.standard_streams)
        output_attach_standard(file.out);
    else if (output_open(file.out, file.out_path.c_str(), file.in) != output_open_status::ok)
        return conversion_outcome::output_not_opened;
    encode_outcome coded;
    file.facts.format = format;
    file.facts.output_rate = format.rate;
    file.facts.frames = format.frame_bytes != 0 ? data.length / format.frame_bytes : 0;
    if (is_plain(file.prepare) || needs_no_preparation(format, file.prepare)) {
        const std::uint64_t sample_bytes = data.length - data.length % BYTES_PER_SAMPLE;
        input_seek(file.in, data.offset);
        // Short of memory for the chunks, the file is coded on this thread.
        const bool in_parallel = worth_coding_in_parallel(file.pool, sample_bytes) &&
                                 encode_in_parallel(file.in, file.out, sample_bytes, file.pool, file.marks, coded);
        if (!in_parallel) coded = encode_samples(file, sample_bytes);
    } else {
        coded = encode_prepared(file.in, file.out, data, format, file.prepare, file.clipped, file.marks,
                                file.facts.gain);
        file.facts.prepared = true;
        file.facts.normalised = file.prepare.normalise;
        if (file.prepare.rate != 0) file.facts.output_rate = file.prepare.rate;
    }
    file.facts.clipped = file.clipped;
    file.facts.output_samples = file.marks.samples;
    switch (coded) {
    case encode_outcome::ok:
        // Every byte written out here, on the thread that coded them: the
        // commit only puts the file in place, and a write that finds no room
        // fails before the file's turn. In a batch on several threads the
        // commit is another thread's work, and should find nothing to write.
        if (!file.standard_streams && !output_flush(file.out, file.pool != nullptr))
            return conversion_outcome::write_failed;
        return conversion_outcome::coded;
    case encode_outcome::read_failed:
        return conversion_outcome::read_failed;
    case encode_outcome::write_failed:
        return conversion_outcome::write_failed;
    }
    return conversion_outcome::write_failed;
}

// Puts a coded output in place. In a batch of files converted at once the
// output's name is looked at again first: a file converted earlier in the
// run may have taken it since it was opened.
conversion_outcome commit(file_conversion& file, bool others_in_flight) {
    if (file.outcome != conversion_outcome::coded) return file.outcome;
    if (others_in_flight && !output_still_replaceable(file.out, file.in)) {
        output_discard(file.out);
        return conversion_outcome::output_not_opened;
    }
    const bool committed = output_commit(file.out);
    input_close(file.in);
    return committed ? conversion_outcome::converted : conversion_outcome::write_failed;
}

// Prints how the conversion ended and gives its result.
int print_outcome(conversion_outcome outcome, const char* in_path, const char* out_path, std::uint64_t clipped) {
    switch (outcome) {
    case conversion_outcome::converted:
        if (clipped == 0)
            print_text(CONVERTED);
        else
            print_formatted(CONVERTED_CLIPPED, static_cast<unsigned long long>(clipped));
        return CONVERT_OK;
    case conversion_outcome::input_not_opened:
        print_formatted(OPEN_FAILED, in_path);
        return CONVERT_INPUT_NOT_OPENED;
    case conversion_outcome::not_wave:
        print_text(NO_WAVE_FILE);
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    case conversion_outcome::not_pcm:
        print_text(NOT_PCM);
        return CONVERT_NOT_PCM16;
    case conversion_outcome::no_data:
        print_text(NO_DATA);
        return CONVERT_NO_DATA;
    case conversion_outcome::output_not_opened:
        print_formatted(OPEN_FAILED, out_path);
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    case conversion_outcome::read_failed:
        print_formatted(READ_FAILED, in_path);
        return CONVERT_IO_FAILED;
    case conversion_outcome::coded:
    case conversion_outcome::write_failed:
        print_formatted(WRITE_FAILED, out_path);
        return CONVERT_IO_FAILED;
    }
    return CONVERT_IO_FAILED;
}

// The outcome printed (with -v, the report line after a converted file),
// the file's lines are written out at once: an interruption later in the run
// keeps every line of the files decided.
int report(const file_conversion& file, conversion_outcome outcome) {
    const int result = print_outcome(outcome, file.in_path.c_str(), file.out_path.c_str(), file.clipped);
    if (file.verbose && result == CONVERT_OK) print_file_report(file.facts);
    print_done();
    return result;
}

// Prints `count` progress marks, many to a call.
void print_marks(std::uint64_t count) {
    constexpr char MANY[] = "................................................................";
    constexpr std::uint64_t MANY_COUNT = sizeof MANY - 1;
    for (; count >= MANY_COUNT; count -= MANY_COUNT) print_text(MANY);
    print_text(MANY + (MANY_COUNT - count));
}

}  // namespace

void code_file(file_conversion& file) {
    file.outcome = code_streams(file);
    // A failure leaves nothing behind; the input is let go at once.
    if (file.outcome != conversion_outcome::coded) {
        output_discard(file.out);
        input_close(file.in);
    }
}

int finish_file(file_conversion& file) {
    interruptions_hold();
    const conversion_outcome outcome = commit(file, true);
    print_formatted(ARROW_LINE, file.in_path.c_str(), file.out_path.c_str());
    // A name taken since the output was opened refuses the file as if it
    // had been taken from the start: no marks.
    if (outcome != conversion_outcome::output_not_opened) print_marks(file.marks.count);
    const int result = report(file, outcome);
    interruptions_release();
    return result;
}

int convert_file(const char* in_path, const char* out_path, const preparation& prepare, worker_pool* pool) {
    file_conversion file;
    file.in_path = in_path;
    file.out_path = out_path;
    file.prepare = prepare;
    file.pool = pool;
    return convert_one(file);
}

int convert_one(file_conversion& file) {
    print_formatted(ARROW_LINE, file.in_path.c_str(), file.out_path.c_str());
    file.marks.print = true;
    code_file(file);
    interruptions_hold();
    const int result = report(file, commit(file, false));
    interruptions_release();
    return result;
}
