#include "io/ordered_batch.h"

#include <new>
#include <string_view>

#include "io/paths.h"
#include "io/search.h"
#include "io/threads.h"

namespace {

// Enough for every thread to have one file being worked on and one waiting.
constexpr int FILES_PER_THREAD = 2;

// Descriptors the run needs besides its files in flight, one at a time: the
// directory a pattern searches, the one whose leftovers are looked for.
constexpr int SPARE_FILES = 2;

bool memory_to_spare(std::size_t bytes) {
    if (bytes == 0) return true;
    const std::unique_ptr<unsigned char[]> spare(new (std::nothrow) unsigned char[bytes]);
    return spare != nullptr;
}

bool make_ring(ordered_batch& batch, int capacity) {
    batch.capacity = capacity;
    batch.oldest = 0;
    batch.in_flight = 0;
    batch.jobs.reset(new (std::nothrow) job_group[static_cast<std::size_t>(capacity)]);
    batch.shared.reset(new (std::nothrow) bool[static_cast<std::size_t>(capacity)]());
    return batch.jobs && batch.shared;
}

void release_ring(ordered_batch& batch) {
    batch.jobs.reset();
    batch.shared.reset();
    batch.capacity = 1;
}

void wait_for(ordered_batch& batch, int slot) {
    if (batch.pool != nullptr) workers_wait(batch.pool, batch.jobs[slot], job_kind::file);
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

bool ordered_batch_start(ordered_batch& batch, int threads, int most_in_flight, const file_costs& costs,
                         bool (*make_slots)(void* context, int capacity)) {
    bool have_slots = false;
    for (; threads > 1; threads /= 2) {
        int capacity = FILES_PER_THREAD * threads;
        if (capacity > most_in_flight) capacity = most_in_flight;
        if (costs.files_open > 0) {
            const int files_open_allowed = (platform_files_to_spare() - SPARE_FILES) / costs.files_open;
            if (capacity > files_open_allowed) capacity = files_open_allowed;
        }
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
        if (memory_to_spare(costs.spare_bytes)) {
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

int ordered_batch_add(ordered_batch& batch) {
    if (batch.in_flight == batch.capacity) ordered_batch_finish_oldest(batch);
    const int slot = ordered_batch_slot(batch, batch.in_flight);
    ++batch.in_flight;
    batch.shared[slot] = false;
    return slot;
}

void ordered_batch_submit(ordered_batch& batch, int slot, bool long_file, void (*run)(void*), void* file) {
    if (batch.pool == nullptr) {
        run(file);
        return;
    }
    // Every file in flight is being worked on, or waits to be.
    if (batch.in_flight > 1) {
        for (int k = 0; k < batch.in_flight; ++k) batch.shared[ordered_batch_slot(batch, k)] = true;
    }
    workers_submit(batch.pool, batch.jobs[slot], long_file ? job_kind::long_file : job_kind::file, run, file);
}

void ordered_batch_finish_oldest(ordered_batch& batch) {
    const int slot = batch.oldest;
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

bool ordered_batch_holds_output(const ordered_batch& batch, const char* path) {
    for (int k = 0; k < batch.in_flight; ++k) {
        const char* output = batch.calls.output_of(batch.calls.context, ordered_batch_slot(batch, k));
        if (output != nullptr && (std::string_view(output) == path || same_file_at(output, path))) return true;
    }
    return false;
}

bool ordered_batch_search_may_yield(const ordered_batch& batch, const char* pattern) {
    for (int k = 0; k < batch.in_flight; ++k) {
        const char* output = batch.calls.output_of(batch.calls.context, ordered_batch_slot(batch, k));
        if (output != nullptr && platform_search_may_yield(pattern, output)) return true;
    }
    return false;
}
