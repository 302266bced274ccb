#include "sorvel/conversion.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/adpcm.h"
#include "codec/adpcm_segments.h"
#include "io/console.h"
#include "io/files.h"
#include "io/standard_streams.h"
#include "io/workers.h"
#include "sorvel/coded_blocks.h"
#include "sorvel/prepared_conversion.h"
#include "wave/byte_order.h"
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

constexpr std::size_t BYTES_PER_SAMPLE = 2;

constexpr std::size_t BLOCK_BYTES = BLOCK_SAMPLES * BYTES_PER_SAMPLE;

struct run_of_blocks {
    int blocks = 0;       // blocks read: all full but perhaps the last
    int samples = 0;
    bool is_last = false;  // no samples follow this run
    bool read_failed = false;
};

run_of_blocks read_run(input_stream& in, std::int16_t* samples, std::uint64_t& remaining, int most_blocks) {
    run_of_blocks run;
    while (run.blocks < most_blocks && !run.is_last) {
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
    swap_le16_samples(samples, static_cast<std::size_t>(run.samples));
    return run;
}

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

// ---- a long file on several threads ----
//
// The samples go in chunks, each cut into pieces that the threads code at
// once, two to a job, as segments of one stream (adpcm_segments.h): the first
// piece of a chunk from the true state, the others from guessed ones. While
// the workers code one chunk, this thread writes the one before and reads the
// one after, then takes its share of the chunk's jobs; it then settles the
// chunk's pieces in order, which makes the codes those of one stream, and
// sets the next chunk going from the true state it reached. A chunk whose states never met is a signal (a steady
// tone, a square wave) on which guesses fail; the next chunks then go as one
// stream, one job each, for a number of chunks that doubles with every such
// failure in a row (up to 64) and starts again from one once the pieces of a
// chunk all met.

constexpr int PIECE_SAMPLES = 24 * BLOCK_SAMPLES;
constexpr int JOBS_PER_THREAD = 6;
constexpr int MOST_JOBS = 16;
constexpr int MOST_PIECES = 2 * MOST_JOBS;
constexpr int MOST_ONE_STREAM_CHUNKS = 64;
static_assert(PIECE_SAMPLES % 2 == 0 && PIECE_SAMPLES <= MAX_SEGMENT_SAMPLES && PIECE_SAMPLES >= WARM_UP_SAMPLES);

// Jobs per chunk: several per thread, so that the thread that also reads and
// writes takes fewer of them, and one that the system holds back delays the
// others little.
int jobs_per_chunk(const worker_pool* pool) {
    const int jobs = JOBS_PER_THREAD * workers_count(pool);
    return jobs < MOST_JOBS ? jobs : MOST_JOBS;
}

struct chunk {
    std::int16_t* samples = nullptr;
    std::uint8_t* codes = nullptr;
    run_of_blocks run;
    bool one_stream = false;  // coded as one stream from `state`, not as pieces
    adpcm_state state{};      // one stream: the start, and once coded the end
    int pieces = 0;
    adpcm_segment piece[MOST_PIECES];
    job_group jobs;
};

struct piece_pair {
    chunk* owner = nullptr;
    int first = 0;
};

struct parallel_coder {
    worker_pool* pool = nullptr;
    int chunk_blocks = 0;
    chunk chunks[2];
    piece_pair pairs[2][MOST_JOBS];
    std::unique_ptr<std::int16_t[]> sample_space;
    std::unique_ptr<std::uint8_t[]> code_space;
};

void code_pair(void* context) {
    const piece_pair& pair = *static_cast<piece_pair*>(context);
    chunk& owner = *pair.owner;
    adpcm_segment& first = owner.piece[pair.first];
    adpcm_segment* second = pair.first + 1 < owner.pieces ? &owner.piece[pair.first + 1] : nullptr;
    // A piece after the first guesses its start from the samples before it.
    if (pair.first > 0) adpcm_guess_start(first, first.samples, first.samples - owner.samples);
    if (second != nullptr) adpcm_guess_start(*second, second->samples, second->samples - owner.samples);
    adpcm_code_segments(first, second);
}

void code_one_stream(void* context) {
    chunk& whole = *static_cast<chunk*>(context);
    adpcm_encode(whole.samples, whole.codes, whole.run.samples, &whole.state);
}

// Sets the workers coding a chunk that starts in `state`.
void start_chunk(parallel_coder& coder, int which, const adpcm_state& state, bool one_stream) {
    chunk& next = coder.chunks[which];
    next.one_stream = one_stream;
    next.state = state;
    if (one_stream) {
        next.pieces = 0;
        workers_submit(coder.pool, next.jobs, job_kind::segment, code_one_stream, &next);
        return;
    }
    next.pieces = (next.run.samples + PIECE_SAMPLES - 1) / PIECE_SAMPLES;
    for (int k = 0; k < next.pieces; ++k) {
        adpcm_segment& piece = next.piece[k];
        const int first = k * PIECE_SAMPLES;
        piece.samples = next.samples + first;
        piece.out = next.codes + first / 2;
        piece.count = next.run.samples - first < PIECE_SAMPLES ? next.run.samples - first : PIECE_SAMPLES;
        piece.start = state;
    }
    for (int k = 0; k < next.pieces; k += 2) {
        piece_pair& pair = coder.pairs[which][k / 2];
        pair = {&next, k};
        workers_submit(coder.pool, next.jobs, job_kind::segment, code_pair, &pair);
    }
}

// Waits for the chunk, settles its pieces from `state` and moves `state` to
// its end. Returns whether any piece's states never met.
bool settle_chunk(parallel_coder& coder, int which, adpcm_state& state) {
    chunk& done = coder.chunks[which];
    workers_wait(coder.pool, done.jobs);
    if (done.one_stream) {
        state = done.state;
        return false;
    }
    bool never_met = false;
    for (int k = 0; k < done.pieces; ++k)
        if (adpcm_settle_segment(done.piece[k], &state) == settle_outcome::never_met) never_met = true;
    return never_met;
}

std::unique_ptr<parallel_coder> make_parallel_coder(worker_pool* pool) {
    auto coder = std::make_unique<parallel_coder>();
    const int jobs = jobs_per_chunk(pool);
    const int chunk_samples = 2 * jobs * PIECE_SAMPLES;
    coder->pool = pool;
    coder->chunk_blocks = chunk_samples / BLOCK_SAMPLES;
    coder->sample_space = std::make_unique<std::int16_t[]>(2 * static_cast<std::size_t>(chunk_samples));
    coder->code_space = std::make_unique<std::uint8_t[]>(2 * (static_cast<std::size_t>(chunk_samples) + 1) / 2);
    for (int which = 0; which < 2; ++which) {
        coder->chunks[which].samples = coder->sample_space.get() + which * chunk_samples;
        coder->chunks[which].codes = coder->code_space.get() + which * chunk_samples / 2;
    }
    return coder;
}

// The same bytes, marks and failures as encode_samples.
encode_outcome encode_samples_in_parallel(file_conversion& file, std::uint64_t remaining) {
    const std::unique_ptr<parallel_coder> coder = make_parallel_coder(file.pool);
    adpcm_state state{0, INITIAL_STEP_INDEX};
    int one_stream_left = 0;   // chunks still to go as one stream
    int one_stream_next = 1;   // how many after the next failure

    int current = 0;
    coder->chunks[current].run = read_run(file.in, coder->chunks[current].samples, remaining, coder->chunk_blocks);
    start_chunk(*coder, current, state, false);
    for (;;) {
        chunk& now = coder->chunks[current];
        chunk& after = coder->chunks[1 - current];
        after.run = now.run.is_last ? run_of_blocks{} : read_run(file.in, after.samples, remaining, coder->chunk_blocks);
        const bool in_pieces = !now.one_stream;
        if (settle_chunk(*coder, current, state)) {
            one_stream_left = one_stream_next;
            if (one_stream_next < MOST_ONE_STREAM_CHUNKS) one_stream_next *= 2;
        } else if (in_pieces) {
            one_stream_next = 1;
        }
        const bool more = !now.run.is_last && after.run.samples > 0;
        if (more) {
            const bool one_stream = one_stream_left > 0;
            if (one_stream) --one_stream_left;
            start_chunk(*coder, 1 - current, state, one_stream);
        }
        const bool written = write_coded_blocks(file.out, now.codes, now.run.samples, file.marks);
        if (!written || !more) {
            if (more) workers_wait(file.pool, after.jobs);
            if (!written) return encode_outcome::write_failed;
            if (now.run.read_failed || after.run.read_failed) return encode_outcome::read_failed;
            return encode_outcome::ok;
        }
        current = 1 - current;
    }
}

// Whether a file has samples enough to gain from coding on several threads:
// a whole chunk of them.
bool worth_parallel(const file_conversion& file, std::uint64_t sample_bytes) {
    if (workers_count(file.pool) < 2) return false;
    return sample_bytes / BYTES_PER_SAMPLE >= 2 * static_cast<std::uint64_t>(jobs_per_chunk(file.pool)) * PIECE_SAMPLES;
}

// Where a wave file's samples are and how they are stored: 16-bit PCM only
// for the plain conversion, any supported format when the file is prepared.
wave_check read_samples_layout(input_stream& in, sample_data& data, wave_format& format,
                               const preparation& preparation) {
    if (is_plain(preparation)) return read_layout(in, data, format);
    return read_any_layout(in, data, format);
}

// Whether a prepared file's samples would come out as they are: 16-bit mono
// PCM already at the rate asked for, and no level change.
bool needs_no_preparation(const wave_format& format, const preparation& preparation) {
    return is_mono_pcm16(format) && !preparation.normalise && format.rate == preparation.rate;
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
        coded = worth_parallel(file, sample_bytes) ? encode_samples_in_parallel(file, sample_bytes)
                                                   : encode_samples(file, sample_bytes);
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
    if (file.how != conversion_outcome::coded) return file.how;
    if (others_in_flight && !output_still_replaceable(file.out, file.in)) {
        output_discard(file.out);
        return conversion_outcome::output_not_opened;
    }
    const bool committed = output_commit(file.out);
    input_close(file.in);
    return committed ? conversion_outcome::converted : conversion_outcome::write_failed;
}

// Prints how the conversion ended and gives its result.
int report(conversion_outcome how, const char* in_path, const char* out_path, std::uint64_t clipped) {
    switch (how) {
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

// Prints `count` progress marks, many to a call.
void print_marks(std::uint64_t count) {
    constexpr char MANY[] = "................................................................";
    constexpr std::uint64_t MANY_COUNT = sizeof MANY - 1;
    for (; count >= MANY_COUNT; count -= MANY_COUNT) print_text(MANY);
    print_text(MANY + (MANY_COUNT - count));
}

}  // namespace

void code_file(file_conversion& file) {
    file.how = code_streams(file);
    // A failure leaves nothing behind; the input is let go at once.
    if (file.how != conversion_outcome::coded) {
        output_discard(file.out);
        input_close(file.in);
    }
}

int finish_file(file_conversion& file) {
    const conversion_outcome how = commit(file, true);
    print_formatted(ARROW_LINE, file.in_path.c_str(), file.out_path.c_str());
    // A name taken since the output was opened refuses the file as if it
    // had been taken from the start: no marks.
    if (how != conversion_outcome::output_not_opened) print_marks(file.marks.count);
    const int result = report(how, file.in_path.c_str(), file.out_path.c_str(), file.clipped);
    if (file.verbose && result == CONVERT_OK) print_file_report(file.facts);
    return result;
}

int convert_file(const char* in_path, const char* out_path) { return convert_file(in_path, out_path, preparation{}); }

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
    const int result = report(commit(file, false), file.in_path.c_str(), file.out_path.c_str(), file.clipped);
    if (file.verbose && result == CONVERT_OK) print_file_report(file.facts);
    return result;
}
