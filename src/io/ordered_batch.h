// The files of a batch worked on several at once, on a pool of worker
// threads, and finished one by one in the order they came: a ring of files in
// flight, sized to the threads, the memory and the descriptors there are.
// Both programs' batches run on it; what a file's work and its turn are is
// theirs, given as calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/run_records.h"
#include "io/workers.h"

// What the program does with the file in a slot of the ring.
struct ordered_batch_calls {
    void* context = nullptr;
    // The file's turn, its work done: its output put in place and its lines
    // printed. `alone` is true when no other file was in flight while it was
    // worked on; when it is false, returning false says that its output
    // could not be written for lack of space, which other files' outputs may
    // have taken: the file is then worked on again with no other file in
    // flight, and its turn comes once more.
    bool (*finish)(void* context, int slot, bool alone) = nullptr;
    // Lets go of what a file in flight holds (its output's temporary, its
    // input), its work done; it is started again afterwards. Null when
    // `finish` never returns false.
    void (*abandon)(void* context, int slot) = nullptr;
    // Starts the file's work again from the beginning.
    void (*restart)(void* context, int slot) = nullptr;
    // The file's output, or null while it has none; the call itself is null
    // when no file has an output.
    const char* (*output_of)(const void* context, int slot) = nullptr;
    // The whole work of a file that turns out to be the run's only one in
    // flight, done on the program's own thread with the workers to help;
    // null to give it to the workers as any other. The first file of the
    // run is held until another is added, or until its turn comes, when
    // this runs it and `finish` follows.
    void (*run_alone)(void* context, int slot) = nullptr;
};

struct ordered_batch {
    ordered_batch_calls calls;
    worker_pool* pool = nullptr;  // null: the program's own thread alone
    int capacity = 1;             // files in flight at most
    int oldest = 0;               // the slot of the first file in flight
    int in_flight = 0;
    // The first file's work, held (see run_alone) while `held_file` is set.
    void (*held_run)(void*) = nullptr;
    void* held_file = nullptr;
    std::uint64_t held_bytes = 0;
    bool first_submitted = false;
    std::unique_ptr<job_group[]> jobs;
    // Per slot: whether another file was in flight while it was worked on.
    std::unique_ptr<bool[]> shared;
    // Per slot: what the file's output name held when its work was
    // submitted, if anything (`output_held`).
    std::unique_ptr<file_identity[]> output_identity;
    std::unique_ptr<bool[]> output_held;
};

// Starts the workers and makes room for the files in flight: two per thread,
// at most 32, no more than the descriptors left allow (each holds three
// open). `make_slots(context, capacity)` makes the program's slots, false
// when there is no memory for them. Short of memory, threads or descriptors,
// fewer threads are tried, down to one: then the pool is null, the capacity
// 1, and every file is worked on by the program's own thread when it is
// submitted. Returns false when even that fails for lack of memory.
bool ordered_batch_start(ordered_batch& batch, int threads, bool (*make_slots)(void* context, int capacity));

// Ends the workers once every file is finished.
void ordered_batch_stop(ordered_batch& batch);

// The slot for the next file, made free by finishing the oldest file when
// the ring is full; the file counts as in flight from now on.
int ordered_batch_add(ordered_batch& batch);

// Submits the work of the file in `slot`, of `input_bytes` bytes:
// `run(file)` on the workers, or at once on this thread without them. A long
// file is left to the workers.
void ordered_batch_submit(ordered_batch& batch, int slot, std::uint64_t input_bytes, void (*run)(void*), void* file);

// The oldest file's turn, once its work is done.
void ordered_batch_finish_oldest(ordered_batch& batch);

// Every file in flight, in order.
void ordered_batch_finish_all(ordered_batch& batch);

// Whether `path` is, or may become, the output of a file in flight: one file
// after the other, that output would be in place before the path is read.
// `identity` is that of the file `path` names, null when it names none.
// What each output's name held is looked up once, when its file is
// submitted; only the run's own commits change it meanwhile, and a path that
// names an output of this run has every output of the files in flight
// looked up again.
bool ordered_batch_holds_output(const ordered_batch& batch, const char* path, const file_identity* identity);

// Whether a search for `pattern` could yield the output of a file in flight:
// one file after the other, that output would be in place before the search.
bool ordered_batch_search_may_yield(const ordered_batch& batch, const char* pattern);

// The slot of the k-th file in flight, the oldest being 0.
inline int ordered_batch_slot(const ordered_batch& batch, int k) { return (batch.oldest + k) % batch.capacity; }
