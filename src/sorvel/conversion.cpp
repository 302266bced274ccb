#include "sorvel/conversion.h"

#include <cstdint>
#include <string>

#include "codec/adpcm.h"
#include "io/console.h"
#include "io/files.h"
#include "io/process.h"
#include "io/search.h"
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
constexpr char CONVERTED_SHORT[] = " OK, %s.\n";
constexpr char CONVERTED_CLIPPED_SHORT[] = " OK, %llu samples clipped, %s.\n";
constexpr char OUTPUT_IS_INPUT[] = "'%s' is the input itself: give -o DIR to write the wave file elsewhere.\a\n";
constexpr char TOO_LARGE[] = "'%s' would pass the 4 GiB limit of a wave file.\a\n";
constexpr char OUTPUT_OF_ANOTHER_FOLDER[] =
    "'%s' is already the output of '%s': a '**' pattern keeps their folders apart, or give each folder its own -o "
    "DIR.\a\n";
constexpr char OUTPUT_OF_ANOTHER[] = "'%s' is already the output of '%s': give one of them its own -o DIR.\a\n";
constexpr char RUN_INPUT[] = "'%s' is an input of this run: not replaced.\a\n";
constexpr char FOLDER_NOT_MADE[] = "Folder '%s' cannot be made%s.\a\n";

// Codes the samples into the output on this thread alone, one progress mark
// per block of BLOCK_SAMPLES, the last one perhaps shorter.
encode_outcome encode_samples(file_conversion& file, std::uint64_t remaining) {
    std::int16_t samples[CODING_RUN_BLOCKS * BLOCK_SAMPLES];
    run_coder coder;
    coder.encoding = file.output.encoding;
    for (;;) {
        const run_of_blocks run = read_run(file.in, samples, remaining, CODING_RUN_BLOCKS);
        if (!code_samples(coder, file.out, samples, run.samples, file.marks)) return encode_outcome::write_failed;
        if (run.read_failed) return encode_outcome::read_failed;
        if (run.is_last) return encode_outcome::ok;
    }
}

// Whether the output's name holds the output another input of this run has
// made, which is then named in `other_input`.
bool output_of_another(file_conversion& file) {
    file.other_input = input_that_made(file.out_path.c_str());
    return !file.other_input.empty() && file.other_input != file.in_path;
}

// Where a wave file's samples are and how they are stored: 16-bit PCM only
// for the plain conversion, any supported format when the file is prepared.
wave_check read_samples_layout(input_stream& in, sample_data& data, wave_format& format,
                               const preparation& prepare) {
    if (is_plain(prepare)) return read_layout(in, data, format);
    return read_any_layout(in, data, format);
}

// Whether a 16-bit file read for the plain conversion has a format block
// that describes its frames as a wave header must restate them: 1 to
// MAX_CHANNELS channels, a rate, and a block alignment of one sample per
// channel. The headerless conversion codes the samples whatever those fields
// say; a wave output, or a file mixed to mono, needs them right. (A prepared
// file's format block has passed these checks already.)
bool describes_its_frames(const wave_format& format) {
    return format.channels >= 1 && format.channels <= MAX_CHANNELS && format.rate != 0 &&
           format.frame_bytes == format.channels * BYTES_PER_SAMPLE;
}

// Whether a prepared file's samples would come out as they are: 16-bit mono
// PCM already at the rate asked for, and no level change, filter or trim.
bool needs_no_preparation(const wave_format& format, const preparation& prepare) {
    return is_mono_pcm16(format) && !prepare.normalise && !prepare.set_level && !prepare.band && !prepare.trim &&
           format.rate == prepare.rate;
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

// A wave output's header, stating `samples` samples.
bool write_header(output_stream& out, output_encoding encoding, std::uint16_t channels, std::uint32_t rate,
                  std::uint64_t samples) {
    unsigned char header[MAX_WAVE_HEADER_BYTES];
    const std::size_t length = make_wave_header(header, encoding, channels, rate, samples);
    return output_write(out, header, length);
}

// Ends a wave output once its samples are written: the pad byte that an odd
// data size needs, and, when the header went out before the length was
// known, the header again over the first one with the sizes now known.
conversion_outcome finish_wave(file_conversion& file, std::uint16_t channels, std::uint32_t rate, bool patch) {
    const output_encoding encoding = file.output.encoding;
    const std::uint64_t samples = file.marks.samples;
    if (!fits_wave_file(encoding, samples)) return conversion_outcome::too_large;
    if (coded_bytes(encoding, samples) % 2 != 0) {
        const std::uint8_t pad = 0;
        if (!output_write(file.out, &pad, 1)) return conversion_outcome::write_failed;
    }
    if (!patch) return conversion_outcome::coded;
    unsigned char header[MAX_WAVE_HEADER_BYTES];
    const std::size_t length = make_wave_header(header, encoding, channels, rate, samples);
    return output_write_at(file.out, 0, header, length) ? conversion_outcome::coded : conversion_outcome::write_failed;
}

// A wave file of Dialogic ADPCM holds one channel, since the coder's state
// runs through every sample: a file of several, which would be coded as
// stored, is mixed to mono at its own rate instead.
preparation effective_preparation(const file_conversion& file, const wave_format& format) {
    preparation prepare = file.prepare;
    if (file.output.wave && file.output.encoding == output_encoding::adpcm && is_plain(prepare) &&
        format.channels > 1)
        prepare.rate = format.rate;
    return prepare;
}

// Codes the samples as they are stored, behind a wave header whose length
// is the input's, known before any sample is coded; `channels` is set to
// those the output holds. Gives `coded` unless it stops before coding.
conversion_outcome code_as_stored(file_conversion& file, const sample_data& data, const wave_format& format,
                                  encode_outcome& coded, std::uint16_t& channels) {
    const output_encoding encoding = file.output.encoding;
    // A wave file holds whole frames: a part frame at the end of the data is
    // left out, as the header counts frames. A headerless file takes every
    // whole sample.
    const std::uint64_t unit = file.output.wave ? format.frame_bytes : BYTES_PER_SAMPLE;
    const std::uint64_t sample_bytes = data.length - data.length % unit;
    channels = format.channels;
    if (file.output.wave) {
        const std::uint64_t samples = sample_bytes / BYTES_PER_SAMPLE;
        if (!fits_wave_file(encoding, samples)) return conversion_outcome::too_large;
        if (!write_header(file.out, encoding, channels, format.rate, samples)) return conversion_outcome::write_failed;
    }
    input_seek(file.in, data.offset);
    // Segments on several threads code ADPCM; short of memory for the
    // chunks, the file is coded on this thread.
    const bool in_parallel = encoding == output_encoding::adpcm && worth_coding_in_parallel(file.pool, sample_bytes) &&
                             encode_in_parallel(file.in, file.out, sample_bytes, file.pool, file.marks, coded);
    if (!in_parallel) coded = encode_samples(file, sample_bytes);
    return conversion_outcome::coded;
}

// Codes the samples as `prepare` makes them, mono. Their number is known
// only at the end: a file's wave header is written again then
// (`patch_header`); standard output cannot go back, so there the samples are
// counted in a pass of their own first.
conversion_outcome code_prepared(file_conversion& file, const sample_data& data, const wave_format& format,
                                 const preparation& prepare, encode_outcome& coded, bool& patch_header) {
    const output_encoding encoding = file.output.encoding;
    const std::uint32_t output_rate = prepare.rate != 0 ? prepare.rate : format.rate;
    if (file.output.wave) {
        std::uint64_t samples = 0;
        if (file.standard_streams) {
            const encode_outcome counted = count_prepared_samples(file.in, data, format, prepare, samples);
            if (counted == encode_outcome::read_failed) return conversion_outcome::read_failed;
            if (counted != encode_outcome::ok) return conversion_outcome::write_failed;
            if (!fits_wave_file(encoding, samples)) return conversion_outcome::too_large;
        }
        patch_header = !file.standard_streams;
        if (!write_header(file.out, encoding, 1, output_rate, samples)) return conversion_outcome::write_failed;
    }
    preparation_facts prepared;
    coded = encode_prepared(file.in, file.out, data, format, prepare, file.clipped, file.marks, prepared, encoding);
    file.facts.prepared = true;
    file.facts.normalised = prepare.normalise;
    file.facts.gain = prepared.gain;
    file.facts.band = prepare.band;
    file.facts.set_level = prepare.set_level;
    file.facts.target_dbm0 = prepare.level_dbm0;
    file.facts.level_found = prepared.level_found;
    file.facts.level_dbm0 = prepared.level_dbm0;
    file.facts.level_short_db = prepared.level_short_db;
    file.facts.trimmed = prepare.trim;
    file.facts.cut_start = prepared.cut_start;
    file.facts.cut_end = prepared.cut_end;
    file.facts.output_rate = output_rate;
    return conversion_outcome::coded;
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
        if (file.output.wave && is_plain(file.prepare) && !describes_its_frames(format))
            return conversion_outcome::not_pcm;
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

    if (file.standard_streams) {
        output_attach_standard(file.out);
    } else {
        if (file.folders_from != std::string::npos) {
            file.folder_made = platform_make_folders(file.out_path, file.folders_from, file.folder);
            if (file.folder_made != folder_status::made) return conversion_outcome::folder_not_made;
        }
        const output_open_status opened = output_open(file.out, file.out_path.c_str(), file.in);
        // -w names the output .wav: beside a .wav input, its own name.
        if (opened == output_open_status::same_as_input && file.output.wave)
            return conversion_outcome::output_is_input;
        if (opened == output_open_status::written_by_this_run && output_of_another(file))
            return conversion_outcome::output_of_another;
        if (opened == output_open_status::input_of_this_run) return conversion_outcome::output_is_run_input;
        if (opened != output_open_status::ok) return conversion_outcome::output_not_opened;
        file.out.made_from = file.in_path;
    }
    const preparation prepare = effective_preparation(file, format);
    file.facts.format = format;
    file.facts.output = file.output;
    file.facts.output_rate = format.rate;
    file.facts.frames = format.frame_bytes != 0 ? data.length / format.frame_bytes : 0;
    encode_outcome coded = encode_outcome::ok;
    std::uint16_t channels = 1;
    bool patch_header = false;
    const conversion_outcome started =
        is_plain(prepare) || needs_no_preparation(format, prepare)
            ? code_as_stored(file, data, format, coded, channels)
            : code_prepared(file, data, format, prepare, coded, patch_header);
    if (started != conversion_outcome::coded) return started;
    file.facts.clipped = file.clipped;
    file.facts.output_samples = file.marks.samples;
    file.facts.output_channels = channels;
    switch (coded) {
    case encode_outcome::ok: {
        const conversion_outcome ended =
            file.output.wave ? finish_wave(file, channels, file.facts.output_rate, patch_header)
                             : conversion_outcome::coded;
        if (ended != conversion_outcome::coded) return ended;
        // Every byte written out here, on the thread that coded them: the
        // commit only puts the file in place, and a write that finds no room
        // fails before the file's turn. In a batch on several threads the
        // commit is another thread's work, and should find nothing to write.
        if (!file.standard_streams && !output_flush(file.out, file.pool != nullptr))
            return conversion_outcome::write_failed;
        return conversion_outcome::coded;
    }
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
        return output_of_another(file) ? conversion_outcome::output_of_another : conversion_outcome::output_not_opened;
    }
    const bool committed = output_commit(file.out);
    input_close(file.in);
    return committed ? conversion_outcome::converted : conversion_outcome::write_failed;
}

// The line a refusal or failure prints, naming the input or the output
// where it names a file, and its result; any other is a write failure.
struct outcome_line {
    conversion_outcome outcome;
    const char* text;
    bool names_input;
    int result;
};

constexpr outcome_line OUTCOME_LINES[] = {
    {conversion_outcome::input_not_opened, OPEN_FAILED, true, CONVERT_INPUT_NOT_OPENED},
    {conversion_outcome::not_wave, NO_WAVE_FILE, false, CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED},
    {conversion_outcome::not_pcm, NOT_PCM, false, CONVERT_NOT_PCM16},
    {conversion_outcome::no_data, NO_DATA, false, CONVERT_NO_DATA},
    {conversion_outcome::output_not_opened, OPEN_FAILED, false, CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED},
    {conversion_outcome::read_failed, READ_FAILED, true, CONVERT_IO_FAILED},
    {conversion_outcome::output_is_input, OUTPUT_IS_INPUT, false, CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED},
    {conversion_outcome::too_large, TOO_LARGE, false, CONVERT_IO_FAILED},
    {conversion_outcome::output_is_run_input, RUN_INPUT, false, CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED},
};

// Prints how the conversion ended and gives its result. `note` is what -l
// adds to a converted file's line when the peak held its level down.
int print_outcome(const file_conversion& file, conversion_outcome outcome, const std::string& note) {
    const char* in_path = file.in_path.c_str();
    const char* out_path = file.out_path.c_str();
    const std::uint64_t clipped = file.clipped;
    switch (outcome) {
    case conversion_outcome::converted:
        if (clipped == 0 && note.empty())
            print_text(CONVERTED);
        else if (note.empty())
            print_formatted(CONVERTED_CLIPPED, static_cast<unsigned long long>(clipped));
        else if (clipped == 0)
            print_formatted(CONVERTED_SHORT, note.c_str());
        else
            print_formatted(CONVERTED_CLIPPED_SHORT, static_cast<unsigned long long>(clipped), note.c_str());
        return CONVERT_OK;
    case conversion_outcome::output_of_another:
        print_formatted(in_same_folder(file.other_input, file.in_path) ? OUTPUT_OF_ANOTHER : OUTPUT_OF_ANOTHER_FOLDER,
                        out_path, file.other_input.c_str());
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    case conversion_outcome::folder_not_made:
        print_formatted(FOLDER_NOT_MADE, file.folder.c_str(), folder_problem(file.folder_made));
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;
    default:
        break;
    }
    for (const outcome_line& line : OUTCOME_LINES) {
        if (line.outcome != outcome) continue;
        print_formatted(line.text, line.names_input ? in_path : out_path);
        return line.result;
    }
    print_formatted(WRITE_FAILED, out_path);
    return CONVERT_IO_FAILED;
}

// The outcome printed (with -v, the report line after a converted file),
// the file's lines are written out at once: an interruption later in the run
// keeps every line of the files decided.
int report(const file_conversion& file, conversion_outcome outcome) {
    const int result = print_outcome(file, outcome, level_short_note(file.facts));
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
    if (outcome != conversion_outcome::output_not_opened && outcome != conversion_outcome::output_is_input &&
        outcome != conversion_outcome::output_of_another && outcome != conversion_outcome::output_is_run_input &&
        outcome != conversion_outcome::folder_not_made)
        print_marks(file.marks.count);
    const int result = report(file, outcome);
    interruptions_release();
    return result;
}

int convert_file(file_conversion& file) {
    print_formatted(ARROW_LINE, file.in_path.c_str(), file.out_path.c_str());
    file.marks.print = true;
    code_file(file);
    interruptions_hold();
    const int result = report(file, commit(file, false));
    interruptions_release();
    return result;
}
