#include "sorvel/parallel_coding.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "codec/adpcm.h"
#include "codec/adpcm_segments.h"
#include "io/workers.h"

using namespace sorvel::codec;

namespace {

// The samples go in chunks, each cut into pieces that the threads code at
// once, a group to a job (two, or as many as the vector lanes of the coder's
// variant hold), as segments of one stream (adpcm_segments.h), each piece
// from a start guessed from the samples before it (the first piece of the
// file from the true one). A chunk is set going as soon as it is read: while
// the workers code it, this thread settles the chunk before in order, which
// makes its codes those of one stream and gives the true state at its end,
// writes it, and takes its share of the jobs while it waits. A chunk whose
// states never met is a signal (a steady tone, a square wave) on which
// guesses fail; the next chunks then go as one stream, one job each, set
// going once the true state before them is known, for a number of chunks
// that doubles with every such failure in a row (up to 64) and starts again
// from one once the pieces of a chunk all met. A settled chunk is written
// by a worker while this thread reads the next one.

// A job of two streams codes JOB_SAMPLES, as two pieces; a wider group codes
// pieces of JOB_SAMPLES / group, but never shorter than MIN_PIECE_SAMPLES,
// since each piece costs its warm-up in the lanes and a settling on this
// thread. The chunks, and the memory, are the same whatever the group.
constexpr int JOB_SAMPLES = 48 * BLOCK_SAMPLES;
constexpr int MIN_PIECE_SAMPLES = 94 * KEPT_STATE_INTERVAL;
constexpr int JOBS_PER_THREAD = 6;
constexpr int MOST_JOBS = 16;
constexpr int MOST_CHUNK_SAMPLES = MOST_JOBS * JOB_SAMPLES;
constexpr int MOST_PIECES = (MOST_CHUNK_SAMPLES + MIN_PIECE_SAMPLES - 1) / MIN_PIECE_SAMPLES;
constexpr int MOST_ONE_STREAM_CHUNKS = 64;
// The warm-up of a piece in 8 vector lanes or more: four times the usual
// one, which the lanes code cheaply, makes a wrong guess, whose repair is
// coded alone on this thread while it settles, rare (on speech, one piece in
// eight rather than one in three).
constexpr int LANES_WARM_UP = 4 * WARM_UP_SAMPLES;
static_assert(JOB_SAMPLES / 2 <= MAX_SEGMENT_SAMPLES && MIN_PIECE_SAMPLES >= LANES_WARM_UP);

// How a job codes its pieces: in the vector lanes where the processor has
// them, otherwise two at once as two streams (one after the other where the
// target has too few registers for two).
coder_variant job_variant() {
    const coder_variant best = adpcm_best_variant();
    return adpcm_lanes_of(best) > 2 ? best : coder_variant::two_streams;
}

// Chunks of several jobs' samples per thread, so that the thread that also
// reads, settles and writes takes fewer of them, and one that the system
// holds back delays the others little.
int chunk_samples_for(const worker_pool* pool) {
    const int jobs = JOBS_PER_THREAD * workers_count(pool);
    return (jobs < MOST_JOBS ? jobs : MOST_JOBS) * JOB_SAMPLES;
}

struct chunk {
    std::int16_t* samples = nullptr;  // LANES_WARM_UP of the chunk before lie in front
    int before = 0;                   // how many of those there are
    std::uint8_t* codes = nullptr;
    run_of_blocks run;
    bool one_stream = false;  // coded as one stream from `state`, not as pieces
    adpcm_state state{};      // one stream: the start, and once coded the end
    int pieces = 0;
    adpcm_segment* piece = nullptr;
    int warm_up = WARM_UP_SAMPLES;  // of each piece's guess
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
    int piece_samples = 0;
    int warm_up = WARM_UP_SAMPLES;
    chunk chunks[2];
    piece_group groups[2][MOST_PIECES];
    // Two chunks are in flight at once: one settled while the next is coded.
    adpcm_segment pieces[2][MOST_PIECES];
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
        // A piece guesses its start from the samples before it, in this
        // chunk or, for the first, the end of the chunk before.
        const int before = static_cast<int>(piece.samples - owner.samples) + owner.before;
        if (before > 0) adpcm_guess_start(piece, piece.samples, before, owner.warm_up);
        members[count++] = &piece;
    }
    adpcm_code_segment_group(members, count, job.variant);
}

void code_one_stream(void* context) {
    chunk& whole = *static_cast<chunk*>(context);
    adpcm_encode(whole.samples, whole.codes, whole.run.samples, &whole.state);
}

// Sets the workers coding a chunk: as one stream from `state`, the true state
// before it, or in pieces, the first from `state` when the chunk has no
// samples before it and otherwise from a guess.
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
        piece.warm_up_count = 0;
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
// pieces of both (the kept states in 16 bits, half what they were), near
// 4.2 MiB: at most this many exist at once, whatever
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
    const int chunk_samples = chunk_samples_for(pool);
    coder->pool = pool;
    coder->variant = job_variant();
    coder->group = adpcm_lanes_of(coder->variant);
    // Whole intervals, so that no piece ends in a short one coded alone.
    const int piece_samples = JOB_SAMPLES / coder->group / KEPT_STATE_INTERVAL * KEPT_STATE_INTERVAL;
    coder->piece_samples = piece_samples > MIN_PIECE_SAMPLES ? piece_samples : MIN_PIECE_SAMPLES;
    coder->warm_up = coder->group >= 8 ? LANES_WARM_UP : WARM_UP_SAMPLES;
    coder->chunk_blocks = chunk_samples / BLOCK_SAMPLES;
    const std::size_t room = LANES_WARM_UP + static_cast<std::size_t>(chunk_samples);
    coder->sample_space.reset(new (std::nothrow) std::int16_t[2 * room]);
    coder->code_space.reset(new (std::nothrow) std::uint8_t[2 * (static_cast<std::size_t>(chunk_samples) + 1) / 2]);
    if (!coder->sample_space || !coder->code_space) return nullptr;
    for (int which = 0; which < 2; ++which) {
        coder->chunks[which].samples = coder->sample_space.get() + which * room + LANES_WARM_UP;
        coder->chunks[which].warm_up = coder->warm_up;
        coder->chunks[which].codes = coder->code_space.get() + which * chunk_samples / 2;
        coder->chunks[which].piece = coder->pieces[which];
    }
    return coder;
}

// Copies the end of the chunk before in front of the next one, for its first
// piece's warm-up: the chunk before's buffer is read into again while the
// next one may still be coded.
void keep_end_before(const chunk& before, chunk& next) {
    const int count = before.run.samples < before.warm_up ? before.run.samples : before.warm_up;
    std::memcpy(next.samples - count, before.samples + before.run.samples - count,
                static_cast<std::size_t>(count) * sizeof(std::int16_t));
    next.before = count;
}

// The writing of a settled chunk's codes, given to the workers so that this
// thread reads the next chunk meanwhile. One at a time, in order: each is
// waited for before the next chunk codes into the same buffer, and before
// the end. Only the writing thread touches the marks (printed as they are
// made only where this thread prints nothing else meanwhile).
struct chunk_writing {
    output_stream* out = nullptr;
    const std::uint8_t* codes = nullptr;
    int samples = 0;
    progress_marks* marks = nullptr;
    bool written = true;
    job_group job;
};

void write_chunk(void* context) {
    chunk_writing& writing = *static_cast<chunk_writing*>(context);
    writing.written = write_coded_blocks(*writing.out, writing.codes, writing.samples, *writing.marks);
}

// Codes every chunk of the samples, as the comment at the top tells.
encode_outcome encode_chunks(parallel_coder& coder, input_stream& in, output_stream& out, std::uint64_t& remaining,
                             progress_marks& marks) {
    worker_pool* pool = coder.pool;
    adpcm_state state{0, INITIAL_STEP_INDEX};
    int one_stream_left = 0;   // chunks still to go as one stream
    int one_stream_next = 1;   // how many after the next failure
    chunk_writing writing;
    writing.out = &out;
    writing.marks = &marks;

    int current = 0;
    coder.chunks[current].run = read_run(in, coder.chunks[current].samples, remaining, coder.chunk_blocks);
    coder.chunks[current].before = 0;
    start_chunk(coder, current, state, false);
    for (;;) {
        chunk& now = coder.chunks[current];
        chunk& after = coder.chunks[1 - current];
        after.run = now.run.is_last ? run_of_blocks{} : read_run(in, after.samples, remaining, coder.chunk_blocks);
        const bool more = !now.run.is_last && after.run.samples > 0;
        // The chunk before's codes are written before the next chunk codes
        // into their buffer.
        workers_wait(pool, writing.job);
        if (!writing.written) {
            workers_wait(pool, now.jobs);
            return encode_outcome::write_failed;
        }
        // In pieces, the next chunk goes at once, from guesses; as one
        // stream, once this one is settled.
        const bool early = more && one_stream_left == 0;
        if (early) {
            keep_end_before(now, after);
            start_chunk(coder, 1 - current, state, false);
        }
        const bool in_pieces = !now.one_stream;
        if (settle_chunk(coder, current, state)) {
            one_stream_left = one_stream_next;
            if (one_stream_next < MOST_ONE_STREAM_CHUNKS) one_stream_next *= 2;
        } else if (in_pieces) {
            one_stream_next = 1;
        }
        if (more && !early) {
            --one_stream_left;
            start_chunk(coder, 1 - current, state, true);
        }
        writing.codes = now.codes;
        writing.samples = now.run.samples;
        workers_submit(pool, writing.job, job_kind::segment, write_chunk, &writing);
        if (!more) {
            workers_wait(pool, writing.job);
            if (!writing.written) return encode_outcome::write_failed;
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
    return sample_bytes / BYTES_PER_SAMPLE >= static_cast<std::uint64_t>(chunk_samples_for(pool));
}
