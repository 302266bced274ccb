#include "sorvel/parallel_coding.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "codec/adpcm.h"
#include "codec/adpcm_segments.h"
#include "io/threads.h"
#include "io/workers.h"
#include "wave/byte_order.h"

using namespace sorvel::codec;

namespace {

// The samples go in chunks, each cut into pieces that the threads code at
// once, a group to a job (two, or as many as the vector lanes of the coder's
// variant hold), as segments of one stream (adpcm_segments.h), each piece
// from a start guessed from the samples before it (the first piece of the
// file from the true one). Each job reads its own pieces' samples from their
// place in the file, and the samples before its first piece for that one's
// guess, so that the reading is shared by the threads as the coding is.
// Two chunks are in flight: while the workers read and code one, this
// thread settles the one before in order, which makes its codes those of
// one stream and gives the true state at its end, and takes its share of
// the jobs while it waits (a third chunk in flight measured slower). A
// chunk whose states never met is a signal (a steady tone, a square wave)
// on which guesses fail; the chunks placed next then go as one stream, one
// job each, read by a job of their own as soon as they are placed and coded
// once the true state before them is known, for a number of chunks that
// doubles with every such failure in a row (up to 64) and starts again from
// one once the pieces of a chunk all met. A settled chunk's codes are
// written by a worker while this thread settles the next; they go round one
// buffer more than the chunks, so that the next chunk is set going without
// waiting for the codes before to be written.

// A job of two streams codes JOB_SAMPLES, as two pieces; a wider group codes
// pieces of JOB_SAMPLES / group, but never shorter than MIN_PIECE_SAMPLES,
// since each piece costs its warm-up in the lanes and a settling on this
// thread. The chunks, and the memory, are the same whatever the group.
constexpr int JOB_SAMPLES = 48 * BLOCK_SAMPLES;
constexpr int MIN_PIECE_SAMPLES = 93 * KEPT_STATE_INTERVAL;
constexpr int JOBS_PER_THREAD = 6;
constexpr int CHUNKS_IN_FLIGHT = 2;
constexpr int CODE_BUFFERS = CHUNKS_IN_FLIGHT + 1;
constexpr int MOST_CHUNK_SAMPLES = 16 * JOB_SAMPLES;
constexpr int MOST_PIECES = (MOST_CHUNK_SAMPLES + MIN_PIECE_SAMPLES - 1) / MIN_PIECE_SAMPLES;
constexpr int MOST_ONE_STREAM_CHUNKS = 64;
// The warm-up of a piece in 8 vector lanes or more: four times the usual
// one, which the lanes code cheaply, makes a wrong guess, whose repair is
// coded alone on this thread while it settles, rare (on speech, one piece in
// eight rather than one in three).
constexpr int LANES_WARM_UP = 4 * WARM_UP_SAMPLES;
static_assert(JOB_SAMPLES / 2 <= MAX_SEGMENT_SAMPLES && MIN_PIECE_SAMPLES >= LANES_WARM_UP);

// Pieces of whole intervals, so that no piece ends in a short one coded
// alone: JOB_SAMPLES / group of them, or MIN_PIECE_SAMPLES.
constexpr int piece_samples_of(int group) {
    const int share = JOB_SAMPLES / group / KEPT_STATE_INTERVAL * KEPT_STATE_INTERVAL;
    return share > MIN_PIECE_SAMPLES ? share : MIN_PIECE_SAMPLES;
}

// Jobs a chunk has at most: the group whose jobs are shortest sets it.
constexpr int jobs_in_longest_chunk(int group) {
    const int job = group * piece_samples_of(group);
    return (MOST_CHUNK_SAMPLES + job - 1) / job;
}
constexpr int most_jobs_in_a_chunk() {
    int most = 0;
    for (const int group : {2, 8, 32})
        if (jobs_in_longest_chunk(group) > most) most = jobs_in_longest_chunk(group);
    return most;
}
constexpr int MOST_GROUPS = most_jobs_in_a_chunk();

// How a job codes its pieces: in the vector lanes where the processor has
// them, otherwise two at once as two streams (one after the other where the
// target has too few registers for two).
coder_variant job_variant() {
    const coder_variant best = adpcm_best_variant();
    return adpcm_lanes_of(best) > 2 ? best : coder_variant::two_streams;
}

// Chunks of several jobs' samples per thread (JOBS_PER_THREAD jobs of
// JOB_SAMPLES, or as many whole wider jobs as fit in those, at least one),
// so that the thread that also settles takes fewer of them, and one that the
// system holds back delays the others little; as many jobs for each thread
// where the memory allows. Whole blocks, so that each chunk's blocks and
// marks are those of one stream.
int chunk_samples_for(const worker_pool* pool, int group) {
    const int job = group * piece_samples_of(group);
    const int threads = workers_count(pool);
    const int per_thread = JOBS_PER_THREAD * JOB_SAMPLES / job > 0 ? JOBS_PER_THREAD * JOB_SAMPLES / job : 1;
    const int most = MOST_CHUNK_SAMPLES / job;
    int jobs = per_thread * threads;
    if (jobs > most) jobs = most >= threads ? most - most % threads : most;
    return jobs * job / BLOCK_SAMPLES * BLOCK_SAMPLES;
}

struct chunk;

// A job: its share of a chunk's samples, read from the file, and, unless it
// only reads, the group of pieces they make, coded at once.
struct piece_group {
    chunk* owner = nullptr;
    int first_sample = 0;  // in the chunk
    int sample_count = 0;
    int samples_read = 0;  // fewer than sample_count where the file ended early or a read failed
    int first = 0;         // its first piece
    int count = 0;         // pieces from `first`; 0 for a job that only reads
    coder_variant variant = coder_variant::two_streams;
    // The samples before its first piece in the file, for that one's guess.
    std::int16_t before[LANES_WARM_UP];
};

struct chunk {
    const input_stream* in = nullptr;
    std::uint64_t offset = 0;          // of its first sample in the file
    std::uint64_t samples_before = 0;  // of the file's samples, before its first
    std::int16_t* samples = nullptr;
    std::uint8_t* codes = nullptr;
    int sample_count = 0;
    bool one_stream = false;  // coded as one stream from `state`, not as pieces
    adpcm_state state{};      // one stream: the start, and once coded the end
    int pieces = 0;
    adpcm_segment* piece = nullptr;
    int warm_up = WARM_UP_SAMPLES;  // of each piece's guess
    piece_group* groups = nullptr;
    int group_count = 0;
    job_group jobs;
};

struct parallel_coder {
    worker_pool* pool = nullptr;
    int chunk_samples = 0;
    coder_variant variant = coder_variant::two_streams;
    int group = 2;  // pieces a job codes at once
    int piece_samples = 0;
    // Chunk n of the file is chunks[n % CHUNKS_IN_FLIGHT].
    chunk chunks[CHUNKS_IN_FLIGHT];
    piece_group groups[CHUNKS_IN_FLIGHT][MOST_GROUPS];
    adpcm_segment pieces[CHUNKS_IN_FLIGHT][MOST_PIECES];
    // The chunks' samples, then their codes, in one large buffer. Codes go
    // round one buffer more than the chunks in flight, so that a chunk is
    // set going while the codes of the one before the chunk being settled
    // are still being written.
    std::unique_ptr<void, void (*)(void*)> space{nullptr, platform_free_large_buffer};
    std::uint8_t* codes = nullptr;
};

// Reads `count` samples at `offset` into `samples`, in this machine's order.
// Returns how many were read: fewer where the file has shrunk or a read
// failed, and those left are made silence, so that nothing undefined is
// coded (their codes are never written).
int read_samples_at(const input_stream& in, std::uint64_t offset, std::int16_t* samples, int count) {
    std::size_t got = 0;
    input_read_at(in, offset, samples, static_cast<std::size_t>(count) * BYTES_PER_SAMPLE, got);
    const int read = static_cast<int>(got / BYTES_PER_SAMPLE);
    swap_le16_samples(samples, static_cast<std::size_t>(read));
    if (read < count) std::memset(samples + read, 0, static_cast<std::size_t>(count - read) * sizeof(std::int16_t));
    return read;
}

void read_share(piece_group& job) {
    const chunk& owner = *job.owner;
    const std::uint64_t offset = owner.offset + static_cast<std::uint64_t>(job.first_sample) * BYTES_PER_SAMPLE;
    job.samples_read = read_samples_at(*owner.in, offset, owner.samples + job.first_sample, job.sample_count);
}

void read_only(void* context) { read_share(*static_cast<piece_group*>(context)); }

// Guesses the start of the job's first piece from the samples before it in
// the file, read for it here: those before it in the chunk are another
// job's, read meanwhile.
void guess_first_start(piece_group& job, adpcm_segment& piece) {
    const chunk& owner = *job.owner;
    const std::uint64_t before_in_file = owner.samples_before + static_cast<std::uint64_t>(job.first_sample);
    if (before_in_file == 0) return;  // the file's first piece: its start is the true one
    const int wanted =
        before_in_file < static_cast<std::uint64_t>(owner.warm_up) ? static_cast<int>(before_in_file) : owner.warm_up;
    const std::uint64_t offset =
        owner.offset + static_cast<std::uint64_t>(job.first_sample) * BYTES_PER_SAMPLE - wanted * BYTES_PER_SAMPLE;
    const int read = read_samples_at(*owner.in, offset, job.before, wanted);
    adpcm_guess_start(piece, job.before + read, read, owner.warm_up);
}

void code_group(void* context) {
    piece_group& job = *static_cast<piece_group*>(context);
    chunk& owner = *job.owner;
    read_share(job);
    adpcm_segment* members[MAX_LANES];
    int count = 0;
    for (int k = job.first; k < job.first + job.count && k < owner.pieces; ++k) {
        adpcm_segment& piece = owner.piece[k];
        if (k == job.first)
            guess_first_start(job, piece);
        else
            adpcm_guess_start(piece, piece.samples, static_cast<int>(piece.samples - owner.samples) - job.first_sample,
                              owner.warm_up);
        members[count++] = &piece;
    }
    adpcm_code_segment_group(members, count, job.variant);
}

void code_one_stream(void* context) {
    chunk& whole = *static_cast<chunk*>(context);
    adpcm_encode(whole.samples, whole.codes, whole.sample_count, &whole.state);
}

// Places the chunk at `offset` in the file, after `samples_before` samples,
// with `count` samples.
void place_chunk(chunk& next, std::uint64_t offset, std::uint64_t samples_before, int count) {
    next.offset = offset;
    next.samples_before = samples_before;
    next.sample_count = count;
    next.pieces = 0;
    next.group_count = 0;
}

// Sets the workers reading the chunk, for a one-stream coding set going
// once the state before it is known.
void start_reading(parallel_coder& coder, chunk& next) {
    next.one_stream = true;
    piece_group& job = next.groups[0];
    job = piece_group{};
    job.owner = &next;
    job.sample_count = next.sample_count;
    next.group_count = 1;
    workers_submit(coder.pool, next.jobs, job_traits{}, read_only, &job);
}

// Once it is read, sets the workers coding the chunk as one stream from
// `state`, the true state before it.
void start_one_stream(parallel_coder& coder, chunk& next, const adpcm_state& state) {
    workers_wait(coder.pool, next.jobs);
    next.state = state;
    workers_submit(coder.pool, next.jobs, job_traits{}, code_one_stream, &next);
}

// Sets the workers reading and coding the chunk in pieces, each from a
// guess but the file's first, from the file's start state.
void start_pieces(parallel_coder& coder, chunk& next) {
    next.one_stream = false;
    const int piece_samples = coder.piece_samples;
    next.pieces = (next.sample_count + piece_samples - 1) / piece_samples;
    for (int k = 0; k < next.pieces; ++k) {
        adpcm_segment& piece = next.piece[k];
        const int first = k * piece_samples;
        piece.samples = next.samples + first;
        piece.out = next.codes + first / 2;
        piece.count = next.sample_count - first < piece_samples ? next.sample_count - first : piece_samples;
        piece.start = adpcm_state{0, INITIAL_STEP_INDEX};
        piece.warm_up_count = 0;
    }
    next.group_count = (next.pieces + coder.group - 1) / coder.group;
    for (int g = 0; g < next.group_count; ++g) {
        piece_group& job = next.groups[g];
        job.owner = &next;
        job.first = g * coder.group;
        job.count = coder.group;
        job.variant = coder.variant;
        job.first_sample = job.first * piece_samples;
        const int last = job.first + coder.group < next.pieces ? job.first + coder.group : next.pieces;
        job.sample_count = (last == next.pieces ? next.sample_count : last * piece_samples) - job.first_sample;
        job.samples_read = 0;
        workers_submit(coder.pool, next.jobs, job_traits{}, code_group, &job);
    }
}

// The samples of the chunk that were read, up to the first job that read
// fewer than its share.
int samples_read_in(const chunk& done) {
    for (int g = 0; g < done.group_count; ++g) {
        const piece_group& job = done.groups[g];
        if (job.samples_read < job.sample_count) return job.first_sample + job.samples_read;
    }
    return done.sample_count;
}

// Waits for the chunk, settles its pieces from `state` and moves `state` to
// its end. Returns whether any piece's states never met.
bool settle_chunk(parallel_coder& coder, chunk& done, adpcm_state& state) {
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
// pieces of both (the kept states in 16 bits), near 4.2 MiB: at most this
// many exist at once, whatever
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
coder_holder make_parallel_coder(worker_pool* pool, const input_stream& in) {
    if (coders_in_use.fetch_add(1) >= MOST_CODERS) {
        coders_in_use.fetch_sub(1);
        return nullptr;
    }
    coder_holder coder(new (std::nothrow) parallel_coder);
    if (!coder) {
        coders_in_use.fetch_sub(1);
        return nullptr;
    }
    coder->pool = pool;
    coder->variant = job_variant();
    coder->group = adpcm_lanes_of(coder->variant);
    const int chunk_samples = chunk_samples_for(pool, coder->group);
    coder->piece_samples = piece_samples_of(coder->group);
    coder->chunk_samples = chunk_samples;
    const std::size_t room = static_cast<std::size_t>(chunk_samples);
    const std::size_t sample_bytes = CHUNKS_IN_FLIGHT * room * sizeof(std::int16_t);
    coder->space.reset(platform_allocate_large_buffer(sample_bytes + CODE_BUFFERS * room / 2));
    if (!coder->space) return nullptr;
    auto* const samples = static_cast<std::int16_t*>(coder->space.get());
    coder->codes = static_cast<std::uint8_t*>(coder->space.get()) + sample_bytes;
    for (int which = 0; which < CHUNKS_IN_FLIGHT; ++which) {
        chunk& each = coder->chunks[which];
        each.in = &in;
        each.samples = samples + which * room;
        each.warm_up = coder->group >= 8 ? LANES_WARM_UP : WARM_UP_SAMPLES;
        each.piece = coder->pieces[which];
        each.groups = coder->groups[which];
    }
    return coder;
}

// The writing of a settled chunk's codes, given to the workers so that this
// thread settles the next chunk meanwhile. One at a time, in order: each is
// waited for before the next is set going, and so before another chunk's
// codes go into the same buffer, and before the end. Only the writing thread touches the marks (printed as they are
// made only where this thread prints nothing else meanwhile). Where the
// output replaces a file, the system's writing of the data is started as
// each chunk is written, beside the coding: putting the output in place
// would otherwise make the system write it all then.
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
    writing.written = write_coded_blocks(*writing.out, writing.codes, writing.samples, *writing.marks) &&
                      output_flush(*writing.out, true);
}

// Waits for the jobs of the chunks in flight from chunk `first` to before
// chunk `end`.
void wait_for_chunks(parallel_coder& coder, std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t n = first; n < end; ++n) workers_wait(coder.pool, coder.chunks[n % CHUNKS_IN_FLIGHT].jobs);
}

// Codes every chunk of the samples, as the comment at the top tells.
encode_outcome encode_chunks(parallel_coder& coder, input_stream& in, output_stream& out, std::uint64_t sample_bytes,
                             progress_marks& marks) {
    worker_pool* pool = coder.pool;
    adpcm_state state{0, INITIAL_STEP_INDEX};
    int one_stream_left = 0;  // chunks still to go as one stream
    int one_stream_next = 1;  // how many after the next failure
    chunk_writing writing;
    writing.out = &out;
    writing.marks = &marks;

    const std::uint64_t data_offset = input_position(in);
    const std::uint64_t total_samples = sample_bytes / BYTES_PER_SAMPLE;
    std::uint64_t placed_samples = 0;
    std::uint64_t placed = 0;   // chunks placed and set going
    std::uint64_t settled = 0;  // chunks settled, and their writing set going
    // Places the next chunk, in the samples of the chunk CHUNKS_IN_FLIGHT
    // before it and the codes of the one CODE_BUFFERS before it, and sets it
    // going: in pieces, or read for one stream. False when no samples are
    // left.
    auto start_next = [&]() {
        const std::uint64_t left = total_samples - placed_samples;
        if (left == 0) return false;
        const int count =
            left < static_cast<std::uint64_t>(coder.chunk_samples) ? static_cast<int>(left) : coder.chunk_samples;
        chunk& next = coder.chunks[placed % CHUNKS_IN_FLIGHT];
        next.codes = coder.codes + placed % CODE_BUFFERS * static_cast<std::size_t>(coder.chunk_samples / 2);
        place_chunk(next, data_offset + placed_samples * BYTES_PER_SAMPLE, placed_samples, count);
        placed_samples += static_cast<std::uint64_t>(count);
        ++placed;
        if (one_stream_left == 0) {
            start_pieces(coder, next);
        } else {
            --one_stream_left;
            start_reading(coder, next);
        }
        return true;
    };

    while (placed < CHUNKS_IN_FLIGHT - 1 && start_next()) {
    }
    encode_outcome outcome = encode_outcome::ok;
    for (;;) {
        chunk& now = coder.chunks[settled % CHUNKS_IN_FLIGHT];
        // The next chunk takes the samples of the one before this, settled,
        // and codes whose writing was waited for a turn ago.
        start_next();
        const bool in_pieces = !now.one_stream;
        const bool never_met = settle_chunk(coder, now, state);
        // A file that ends before its samples do has shrunk while being read,
        // or a read failed: only the whole blocks before that count.
        const int read = samples_read_in(now);
        if (read < now.sample_count) {
            wait_for_chunks(coder, settled + 1, placed);
            workers_wait(pool, writing.job);
            if (!writing.written) {
                outcome = encode_outcome::write_failed;
                break;
            }
            writing.codes = now.codes;
            writing.samples = read / BLOCK_SAMPLES * BLOCK_SAMPLES;
            write_chunk(&writing);
            outcome = writing.written ? encode_outcome::read_failed : encode_outcome::write_failed;
            break;
        }
        if (never_met) {
            one_stream_left = one_stream_next;
            if (one_stream_next < MOST_ONE_STREAM_CHUNKS) one_stream_next *= 2;
        } else if (in_pieces) {
            one_stream_next = 1;
        }
        ++settled;
        // The next chunk, read for one stream, is coded now that the state
        // before it is known.
        if (settled < placed && coder.chunks[settled % CHUNKS_IN_FLIGHT].one_stream)
            start_one_stream(coder, coder.chunks[settled % CHUNKS_IN_FLIGHT], state);
        // One chunk's codes are written at a time, in order.
        workers_wait(pool, writing.job);
        if (!writing.written) {
            wait_for_chunks(coder, settled, placed);
            outcome = encode_outcome::write_failed;
            break;
        }
        writing.codes = now.codes;
        writing.samples = now.sample_count;
        workers_submit(pool, writing.job, job_traits{}, write_chunk, &writing);
        if (settled == placed) {
            workers_wait(pool, writing.job);
            if (!writing.written) outcome = encode_outcome::write_failed;
            break;
        }
    }
    input_seek(in, data_offset + placed_samples * BYTES_PER_SAMPLE);
    return outcome;
}

}  // namespace

bool encode_in_parallel(input_stream& in, output_stream& out, std::uint64_t sample_bytes, worker_pool* pool,
                        progress_marks& marks, encode_outcome& outcome) {
    const coder_holder coder = make_parallel_coder(pool, in);
    if (!coder) return false;
    outcome = encode_chunks(*coder, in, out, sample_bytes, marks);
    return true;
}

bool worth_coding_in_parallel(const worker_pool* pool, std::uint64_t sample_bytes) {
    if (workers_count(pool) < 2) return false;
    const int chunk_samples = chunk_samples_for(pool, adpcm_lanes_of(job_variant()));
    return sample_bytes / BYTES_PER_SAMPLE >= static_cast<std::uint64_t>(chunk_samples);
}
