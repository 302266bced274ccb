// A small pool of worker threads, for converting several files at once and
// for coding one long file's segments at once. Jobs are plain functions with
// a context; the thread that submits them waits for them as a group, and
// runs queued jobs itself meanwhile, so that it is one of the pool's threads:
// a pool of N threads starts N - 1 workers.
#pragma once

#include <atomic>

inline constexpr int MAX_THREADS = 64;

// How many threads do the work: SORVEL_THREADS when it holds a whole number
// from 1 to MAX_THREADS, otherwise the number of processors (at most
// MAX_THREADS). 1 means the program's own thread alone, with no pool.
int configured_threads();

// Jobs waited for together. Only the thread that submits them waits. The
// count changes under the pool's lock; a waiting thread may read it without.
struct job_group {
    std::atomic<int> unfinished{0};
};

// How the pool treats a job. An urgent job is short and something waits for
// it: a worker takes it before any other, and a thread that waits runs it
// meanwhile. Other jobs run in the order submitted, and a thread that waits
// for such jobs may take queued ones too, unless they are long: those are
// left to the workers, so that it is never held up by one for long.
struct job_traits {
    bool urgent = true;
    bool long_running = false;
};

struct worker_pool;

// Starts `threads` - 1 workers; null when fewer than 2 threads are asked for
// or no worker could be started.
worker_pool* workers_start(int threads);

// Lets the workers finish every job submitted, then ends them.
void workers_stop(worker_pool* pool);

// The threads that do the work: the workers and the one that waits.
int workers_count(const worker_pool* pool);

void workers_submit(worker_pool* pool, job_group& group, job_traits traits, void (*run)(void* context), void* context);

// Returns once every job of the group has run, running queued urgent jobs
// meanwhile, and, when `take_queued`, the next other job too unless it is a
// long one.
void workers_wait(worker_pool* pool, job_group& group, bool take_queued = false);
