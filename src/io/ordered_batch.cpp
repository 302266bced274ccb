#include "io/ordered_batch.h"

#include <new>
#include <string_view>

#include "io/paths.h"
#include "io/search.h"
#include "io/threads.h"

namespace {

// Enough for every thread to have one file being worked on and one waiting.
constexpr int FILES_PER_THREAD = 2;

// Each file in flight holds its streams' buffers (128 KiB) and whatever
// working space its program gives it: no more than this many, whatever the
// number of threads, so that memory stays within budget.
constexpr int MOST_FILES_IN_FLIGHT = 32;

// Files a file in flight holds open: its input, its output's temporary and
// the output's directory; and those the run needs besides, one at a time:
// the directory a pattern searches, the one whose leftovers are looked for.
constexpr int FILES_OPEN_PER_FILE = 3;
constexpr int SPARE_FILES = 2;

// Memory that must be left over once the workers and the files in flight
// have theirs: a long file's chunks, a resampler for a file being prepared
// or decoded, the run's records.
constexpr std::size_t SPARE_BYTES = 8 << 20;

// While it waits for the oldest file, the program's own thread works on the
// next ones itself, but not on one this long: the files after it would wait.
constexpr std::uint64_t LONG_FILE_BYTES = 1 << 20;

bool memory_to_spare() {
    const std::unique_ptr<unsigned char[]> spare(new (std::nothrow) unsigned char[SPARE_BYTES]);
    return spare != nullptr;
}

bool make_ring(ordered_batch& batch, int capacity) {
    batch.capacity = capacity;
    batch.oldest = 0;
    batch.in_flight = 0;
    batch.jobs.reset(new (std::nothrow) job_group[static_cast<std::size_t>(capacity)]);
    batch.shared.reset(new (std::nothrow) bool[static_cast<std::size_t>(capacity)]());
    batch.output_identity.reset(new (std::nothrow) file_identity[static_cast<std::size_t>(capacity)]);
    batch.output_held.reset(new (std::nothrow) bool[static_cast<std::size_t>(capacity)]());
    return batch.jobs && batch.shared && batch.output_identity && batch.output_held;
}

void release_ring(ordered_batch& batch) {
    batch.jobs.reset();
    batch.shared.reset();
    batch.output_identity.reset();
    batch.output_held.reset();
    batch.capacity = 1;
}

const char* output_in(const ordered_batch& batch, int slot) {
    return batch.calls.output_of != nullptr ? batch.calls.output_of(batch.calls.context, slot) : nullptr;
}

void wait_for(ordered_batch& batch, int slot) {
    if (batch.pool != nullptr) workers_wait(batch.pool, batch.jobs[slot], true);
}

// The oldest file could not be written for lack of space while others were
// in flight. One file after the other, the files after it would not have
// been started yet, and those before it are in place now: the files after
// it let go of what they hold, it is worked on alone, and they are started
// again once it is finished.
void redo_alone(ordered_batch& batch, int slot) {
    for (int k = 1; k < batch.in_flight; ++k) {
        const int later = ordered_batch_slot(batch, k);
        wait_for(batch, later);
        batch.calls.abandon(batch.calls.context, later);
    }
    batch.calls.abandon(batch.calls.context, slot);
    batch.calls.restart(batch.calls.context, slot);
    wait_for(batch, slot);
    batch.shared[slot] = false;
}

void restart_later_files(ordered_batch& batch) {
    for (int k = 1; k < batch.in_flight; ++k) batch.calls.restart(batch.calls.context, ordered_batch_slot(batch, k));
}

}  // namespace

bool ordered_batch_start(ordered_batch& batch, int threads, bool (*make_slots)(void* context, int capacity)) {
    bool have_slots = false;
    for (; threads > 1; threads /= 2) {
        int capacity = FILES_PER_THREAD * threads;
        if (capacity > MOST_FILES_IN_FLIGHT) capacity = MOST_FILES_IN_FLIGHT;
        const int files_open_allowed = (platform_files_to_spare() - SPARE_FILES) / FILES_OPEN_PER_FILE;
        if (capacity > files_open_allowed) capacity = files_open_allowed;
        // Not two files at once: the program's own thread alone.
        if (capacity < 2) break;
        // The slots are made before the workers start: a worker's stack,
        // once it ends, may stay reserved by the system's thread library,
        // and the slots of the run on one thread must still fit beside it.
        release_ring(batch);
        have_slots = make_ring(batch, capacity) && make_slots(batch.calls.context, capacity);
        if (!have_slots) continue;
        worker_pool* pool = workers_start(threads);
        if (pool == nullptr) continue;
        // Fewer workers started than asked for: fewer files in flight.
        if (batch.capacity > FILES_PER_THREAD * workers_count(pool))
            batch.capacity = FILES_PER_THREAD * workers_count(pool);
        if (memory_to_spare()) {
            batch.pool = pool;
            return true;
        }
        workers_stop(pool);
    }
    // One file after the other, in the first slot of the last slots made.
    batch.pool = nullptr;
    if (have_slots) {
        batch.capacity = 1;
        return true;
    }
    release_ring(batch);
    if (make_ring(batch, 1) && make_slots(batch.calls.context, 1)) return true;
    release_ring(batch);
    return false;
}

void ordered_batch_stop(ordered_batch& batch) {
    ordered_batch_finish_all(batch);
    if (batch.pool != nullptr) workers_stop(batch.pool);
    batch.pool = nullptr;
}

namespace {

void submit_to_workers(ordered_batch& batch, int slot, std::uint64_t input_bytes, void (*run)(void*), void* file) {
    // Every file in flight is being worked on, or waits to be.
    if (batch.in_flight > 1) {
        for (int k = 0; k < batch.in_flight; ++k) batch.shared[ordered_batch_slot(batch, k)] = true;
    }
    workers_submit(batch.pool, batch.jobs[slot], job_traits{false, input_bytes > LONG_FILE_BYTES}, run, file);
}

}  // namespace

int ordered_batch_add(ordered_batch& batch) {
    // Another file: the held one is no longer alone.
    if (batch.held_file != nullptr) {
        submit_to_workers(batch, batch.oldest, batch.held_bytes, batch.held_run, batch.held_file);
        batch.held_file = nullptr;
    }
    if (batch.in_flight == batch.capacity) ordered_batch_finish_oldest(batch);
    const int slot = ordered_batch_slot(batch, batch.in_flight);
    ++batch.in_flight;
    batch.shared[slot] = false;
    return slot;
}

namespace {

// What the output name of the file in `slot` holds now. Until that file's
// turn only the program's own thread changes the name, by putting an
// earlier file's output there, which the run records.
void look_at_output(ordered_batch& batch, int slot) {
    const char* output = output_in(batch, slot);
    batch.output_held[slot] = output != nullptr && identity_at(output, batch.output_identity[slot]);
}

}  // namespace

void ordered_batch_submit(ordered_batch& batch, int slot, std::uint64_t input_bytes, void (*run)(void*), void* file) {
    look_at_output(batch, slot);
    if (batch.pool == nullptr) {
        run(file);
        return;
    }
    const bool first = !batch.first_submitted;
    batch.first_submitted = true;
    if (first && batch.calls.run_alone != nullptr) {
        batch.held_run = run;
        batch.held_file = file;
        batch.held_bytes = input_bytes;
        return;
    }
    submit_to_workers(batch, slot, input_bytes, run, file);
}

void ordered_batch_finish_oldest(ordered_batch& batch) {
    const int slot = batch.oldest;
    if (batch.held_file != nullptr) {
        batch.held_file = nullptr;
        batch.calls.run_alone(batch.calls.context, slot);
    }
    wait_for(batch, slot);
    bool alone = !batch.shared[slot];
    if (!batch.calls.finish(batch.calls.context, slot, alone)) {
        redo_alone(batch, slot);
        batch.calls.finish(batch.calls.context, slot, true);
        restart_later_files(batch);
    }
    batch.oldest = (batch.oldest + 1) % batch.capacity;
    --batch.in_flight;
}

void ordered_batch_finish_all(ordered_batch& batch) {
    while (batch.in_flight > 0) ordered_batch_finish_oldest(batch);
}

bool ordered_batch_holds_output(const ordered_batch& batch, const char* path, const file_identity* identity) {
    for (int k = 0; k < batch.in_flight; ++k) {
        const int slot = ordered_batch_slot(batch, k);
        const char* output = output_in(batch, slot);
        if (output == nullptr) continue;
        if (std::string_view(output) == path) return true;
        // Another name of the same file, as the output's name held it when
        // its file was submitted. The program's own thread puts every file
        // in place, and its looks are what the workers wait on: no name is
        // looked up again for every file in flight.
        if (identity != nullptr && batch.output_held[slot] && same_file(batch.output_identity[slot], *identity))
            return true;
    }
    if (identity == nullptr || !output_of_this_run(*identity)) return false;
    // An output this run put in place: an earlier file's commit may have
    // given it the name of an output in flight since that file was
    // submitted. Each name is looked up as it is now.
    for (int k = 0; k < batch.in_flight; ++k) {
        const char* output = output_in(batch, ordered_batch_slot(batch, k));
        file_identity existing;
        if (output != nullptr && identity_at(output, existing) && same_file(existing, *identity)) return true;
    }
    return false;
}

bool ordered_batch_search_may_yield(const ordered_batch& batch, const char* pattern) {
    for (int k = 0; k < batch.in_flight; ++k) {
        const char* output = output_in(batch, ordered_batch_slot(batch, k));
        if (output != nullptr && platform_search_may_yield(pattern, output)) return true;
    }
    return false;
}
