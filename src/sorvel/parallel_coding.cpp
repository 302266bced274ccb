#include "sorvel/parallel_coding.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "codec/adpcm.h"
#include "codec/adpcm_segments.h"
#include "io/workers.h"

using namespace sorvel::codec;

namespace {

// The samples go in chunks, each cut into pieces that the threads code at
// once, a group to a job (two, or as many as the vector lanes of the coder's
// variant hold), as segments of one stream (adpcm_segments.h): the first
// piece of a chunk from the true state, the others from guessed ones. While
// the workers code one chunk, this thread writes the one before and reads the
// one after, then takes its share of the chunk's jobs; it then settles the
// chunk's pieces in order, which makes the codes those of one stream, and
// sets the next chunk going from the true state it reached. A chunk whose
// states never met is a signal (a steady tone, a square wave) on which
// guesses fail; the next chunks then go as one stream, one job each, for a
// number of chunks that doubles with every such failure in a row (up to 64)
// and starts again from one once the pieces of a chunk all met.

// A job codes JOB_SAMPLES, as pieces of JOB_SAMPLES / group each, so that
// the chunks, and the memory, are the same whatever the group.
constexpr int JOB_SAMPLES = 48 * BLOCK_SAMPLES;
constexpr int JOBS_PER_THREAD = 6;
constexpr int MOST_JOBS = 16;
constexpr int MOST_PIECES = MAX_LANES * MOST_JOBS;
constexpr int MOST_ONE_STREAM_CHUNKS = 64;
static_assert(JOB_SAMPLES % (2 * MAX_LANES) == 0 && JOB_SAMPLES / 2 <= MAX_SEGMENT_SAMPLES &&
              JOB_SAMPLES / MAX_LANES >= WARM_UP_SAMPLES);

// How a job codes its pieces: in the vector lanes where the processor has
// them, otherwise two at once as two streams (one after the other where the
// target has too few registers for two).
coder_variant job_variant() {
    const coder_variant best = adpcm_best_variant();
    return adpcm_lanes_of(best) > 2 ? best : coder_variant::two_streams;
}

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
    adpcm_segment* piece = nullptr;  // the coder's pieces, while this chunk is coded and settled
    job_group jobs;
};

struct piece_group {
    chunk* owner = nullptr;
    int first = 0;
    int count = 0;  // pieces from `first`
    coder_variant variant = coder_variant::two_streams;
};

struct parallel_coder {
    worker_pool* pool = nullptr;
    int chunk_blocks = 0;
    coder_variant variant = coder_variant::two_streams;
    int group = 2;          // pieces a job codes at once
    int piece_samples = 0;  // JOB_SAMPLES / group
    chunk chunks[2];
    piece_group groups[2][MOST_JOBS];
    // One chunk at a time is coded and settled (the next starts once the one
    // before is settled), so the two share their pieces.
    adpcm_segment pieces[MOST_PIECES];
    std::unique_ptr<std::int16_t[]> sample_space;
    std::unique_ptr<std::uint8_t[]> code_space;
};

void code_group(void* context) {
    const piece_group& job = *static_cast<piece_group*>(context);
    chunk& owner = *job.owner;
    adpcm_segment* members[MAX_LANES];
    int count = 0;
    for (int k = job.first; k < job.first + job.count && k < owner.pieces; ++k) {
        adpcm_segment& piece = owner.piece[k];
        // A piece after the first guesses its start from the samples before it.
        if (k > 0) adpcm_guess_start(piece, piece.samples, piece.samples - owner.samples);
        members[count++] = &piece;
    }
    adpcm_code_segment_group(members, count, job.variant);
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
    const int piece_samples = coder.piece_samples;
    next.pieces = (next.run.samples + piece_samples - 1) / piece_samples;
    for (int k = 0; k < next.pieces; ++k) {
        adpcm_segment& piece = next.piece[k];
        const int first = k * piece_samples;
        piece.samples = next.samples + first;
        piece.out = next.codes + first / 2;
        piece.count = next.run.samples - first < piece_samples ? next.run.samples - first : piece_samples;
        piece.start = state;
    }
    for (int k = 0; k < next.pieces; k += coder.group) {
        piece_group& job = coder.groups[which][k / coder.group];
        job = {&next, k, coder.group, coder.variant};
        workers_submit(coder.pool, next.jobs, job_kind::segment, code_group, &job);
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

// A coder holds two chunks of up to 768,000 samples and their codes, and the
// pieces they share, near 4.2 MiB: at most this many exist at once, whatever
// the number of threads, so that the run's memory stays within a fixed
// budget. A long file that finds none free is coded on its own thread, with
// the same bytes.
constexpr int MOST_CODERS = 2;
std::atomic<int> coders_in_use{0};

struct coder_release {
    void operator()(parallel_coder* coder) const {
        delete coder;
        coders_in_use.fetch_sub(1);
    }
};

using coder_holder = std::unique_ptr<parallel_coder, coder_release>;

// The coder and its two chunks' buffers; null when the memory cannot be had
// or the coders allowed are all in use.
coder_holder make_parallel_coder(worker_pool* pool) {
    if (coders_in_use.fetch_add(1) >= MOST_CODERS) {
        coders_in_use.fetch_sub(1);
        return nullptr;
    }
    coder_holder coder(new (std::nothrow) parallel_coder);
    if (!coder) {
        coders_in_use.fetch_sub(1);
        return nullptr;
    }
    const int jobs = jobs_per_chunk(pool);
    const int chunk_samples = jobs * JOB_SAMPLES;
    coder->pool = pool;
    coder->variant = job_variant();
    coder->group = adpcm_lanes_of(coder->variant);
    coder->piece_samples = JOB_SAMPLES / coder->group;
    coder->chunk_blocks = chunk_samples / BLOCK_SAMPLES;
    coder->sample_space.reset(new (std::nothrow) std::int16_t[2 * static_cast<std::size_t>(chunk_samples)]);
    coder->code_space.reset(new (std::nothrow) std::uint8_t[2 * (static_cast<std::size_t>(chunk_samples) + 1) / 2]);
    if (!coder->sample_space || !coder->code_space) return nullptr;
    for (int which = 0; which < 2; ++which) {
        coder->chunks[which].samples = coder->sample_space.get() + which * chunk_samples;
        coder->chunks[which].codes = coder->code_space.get() + which * chunk_samples / 2;
        coder->chunks[which].piece = coder->pieces;
    }
    return coder;
}


// Codes every chunk of the samples, as the comment at the top tells.
encode_outcome encode_chunks(parallel_coder& coder, input_stream& in, output_stream& out, std::uint64_t& remaining,
                             progress_marks& marks) {
    worker_pool* pool = coder.pool;
    adpcm_state state{0, INITIAL_STEP_INDEX};
    int one_stream_left = 0;   // chunks still to go as one stream
    int one_stream_next = 1;   // how many after the next failure

    int current = 0;
    coder.chunks[current].run = read_run(in, coder.chunks[current].samples, remaining, coder.chunk_blocks);
    start_chunk(coder, current, state, false);
    for (;;) {
        chunk& now = coder.chunks[current];
        chunk& after = coder.chunks[1 - current];
        after.run = now.run.is_last ? run_of_blocks{} : read_run(in, after.samples, remaining, coder.chunk_blocks);
        const bool in_pieces = !now.one_stream;
        if (settle_chunk(coder, current, state)) {
            one_stream_left = one_stream_next;
            if (one_stream_next < MOST_ONE_STREAM_CHUNKS) one_stream_next *= 2;
        } else if (in_pieces) {
            one_stream_next = 1;
        }
        const bool more = !now.run.is_last && after.run.samples > 0;
        if (more) {
            const bool one_stream = one_stream_left > 0;
            if (one_stream) --one_stream_left;
            start_chunk(coder, 1 - current, state, one_stream);
        }
        const bool written = write_coded_blocks(out, now.codes, now.run.samples, marks);
        if (!written || !more) {
            if (more) workers_wait(pool, after.jobs);
            if (!written) return encode_outcome::write_failed;
            if (now.run.read_failed || after.run.read_failed) return encode_outcome::read_failed;
            return encode_outcome::ok;
        }
        current = 1 - current;
    }
}

}  // namespace

bool encode_in_parallel(input_stream& in, output_stream& out, std::uint64_t sample_bytes, worker_pool* pool,
                        progress_marks& marks, encode_outcome& outcome) {
    std::uint64_t remaining = sample_bytes;
    const coder_holder coder = make_parallel_coder(pool);
    if (!coder) return false;
    outcome = encode_chunks(*coder, in, out, remaining, marks);
    return true;
}

bool worth_coding_in_parallel(const worker_pool* pool, std::uint64_t sample_bytes) {
    if (workers_count(pool) < 2) return false;
    return sample_bytes / BYTES_PER_SAMPLE >= static_cast<std::uint64_t>(jobs_per_chunk(pool)) * JOB_SAMPLES;
}
