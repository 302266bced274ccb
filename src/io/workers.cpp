// The worker pool: one lock, one condition, and a fixed ring of urgent jobs and
// one of the others. Jobs are coarse (a file, or a segment of tens of thousands of
// samples), so one lock for everything costs nothing measurable.
#include "io/workers.h"

#include <cstdint>
#include <new>

#include "io/arguments.h"
#include "io/threads.h"

namespace {

struct job {
    void (*run)(void*);
    void* context;
    job_group* group;
    bool long_running;
};

// More than the jobs a run ever has in flight: a few files per thread and a
// few segments per file; a full ring only makes the submitter help or wait.
constexpr int QUEUE_CAPACITY = 512;

struct job_queue {
    job jobs[QUEUE_CAPACITY];
    int first = 0;
    int count = 0;
};

bool push(job_queue& queue, const job& next) {
    if (queue.count == QUEUE_CAPACITY) return false;
    queue.jobs[(queue.first + queue.count) % QUEUE_CAPACITY] = next;
    ++queue.count;
    return true;
}

bool pop(job_queue& queue, job& taken) {
    if (queue.count == 0) return false;
    taken = queue.jobs[queue.first];
    queue.first = (queue.first + 1) % QUEUE_CAPACITY;
    --queue.count;
    return true;
}

// The next job, unless it is a long one.
bool pop_short(job_queue& queue, job& taken) {
    if (queue.count == 0 || queue.jobs[queue.first].long_running) return false;
    taken = queue.jobs[queue.first];
    queue.first = (queue.first + 1) % QUEUE_CAPACITY;
    --queue.count;
    return true;
}

}  // namespace

struct worker_pool {
    platform_monitor* monitor = nullptr;
    job_queue urgent;
    job_queue in_order;
    // Jobs in both queues, changed under the lock and read by a thread
    // that spins without it.
    std::atomic<int> queued{0};
    bool stopping = false;
    int thread_count = 0;
    platform_thread* threads[MAX_THREADS] = {};
};

namespace {

// A thread with nothing to do looks again for a while before it sleeps:
// segment jobs come a fraction of a millisecond apart, and a thread that
// sleeps leaves its processor idle, which a virtual machine may take a long
// time to give back when the thread is woken. SPIN_LOOKS looks, each after
// a processor pause: 80 microseconds in all on the AMD EPYC this was
// measured on (a pause's length depends on the processor).
constexpr int SPIN_LOOKS = 4000;

void relax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// With the lock released, looks until `done()` holds or the looks run out;
// returns with the lock held again.
template <typename condition>
void spin_unlocked(worker_pool& pool, condition done) {
    monitor_unlock(pool.monitor);
    for (int look = 0; look < SPIN_LOOKS && !done(); ++look) relax();
    monitor_lock(pool.monitor);
}

// Runs a job just taken off its queue with the lock released, and counts
// it done.
void run_job(worker_pool& pool, const job& taken) {
    pool.queued.fetch_sub(1);
    monitor_unlock(pool.monitor);
    taken.run(taken.context);
    monitor_lock(pool.monitor);
    --taken.group->unfinished;
    monitor_notify_all(pool.monitor);
}

void worker_main(void* context) {
    worker_pool& pool = *static_cast<worker_pool*>(context);
    monitor_lock(pool.monitor);
    bool looked = false;  // spun since the last job
    for (;;) {
        job taken;
        if (pop(pool.urgent, taken) || pop(pool.in_order, taken)) {
            run_job(pool, taken);
            looked = false;
        } else if (pool.stopping) {
            break;
        } else if (!looked) {
            spin_unlocked(pool, [&pool] { return pool.queued.load() > 0; });
            looked = true;
        } else {
            monitor_wait(pool.monitor);
            looked = false;
        }
    }
    monitor_unlock(pool.monitor);
}

}  // namespace

int configured_threads() {
    const char* setting = platform_environment("SORVEL_THREADS");
    std::uint32_t value = 0;
    if (setting != nullptr && parse_whole_number(setting, 1, MAX_THREADS, value)) return static_cast<int>(value);
    const int processors = platform_processor_count();
    return processors < MAX_THREADS ? processors : MAX_THREADS;
}

worker_pool* workers_start(int threads) {
    if (threads < 2) return nullptr;
    if (threads > MAX_THREADS) threads = MAX_THREADS;
    // Short of memory, fewer workers start, or none: the run goes on with
    // the threads it has, down to the program's own thread alone.
    auto* pool = new (std::nothrow) worker_pool;
    if (pool == nullptr) return nullptr;
    pool->monitor = monitor_create();
    if (pool->monitor == nullptr) {
        delete pool;
        return nullptr;
    }
    for (int i = 1; i < threads; ++i) {
        platform_thread* thread = thread_start(worker_main, pool);
        if (thread == nullptr) break;
        pool->threads[pool->thread_count++] = thread;
    }
    if (pool->thread_count >= 1) return pool;
    workers_stop(pool);
    return nullptr;
}

void workers_stop(worker_pool* pool) {
    if (pool == nullptr) return;
    monitor_lock(pool->monitor);
    pool->stopping = true;
    monitor_notify_all(pool->monitor);
    monitor_unlock(pool->monitor);
    for (int i = 0; i < pool->thread_count; ++i) thread_join(pool->threads[i]);
    monitor_destroy(pool->monitor);
    delete pool;
}

int workers_count(const worker_pool* pool) { return pool == nullptr ? 1 : pool->thread_count + 1; }

void workers_submit(worker_pool* pool, job_group& group, job_traits traits, void (*run)(void*), void* context) {
    monitor_lock(pool->monitor);
    ++group.unfinished;
    job_queue& queue = traits.urgent ? pool->urgent : pool->in_order;
    // A full ring: run an urgent job here meanwhile, or wait for room.
    while (!push(queue, job{run, context, &group, traits.long_running})) {
        job taken;
        if (pop(pool->urgent, taken))
            run_job(*pool, taken);
        else
            monitor_wait(pool->monitor);
    }
    pool->queued.fetch_add(1);
    monitor_notify_all(pool->monitor);
    monitor_unlock(pool->monitor);
}

void workers_wait(worker_pool* pool, job_group& group, bool take_queued) {
    monitor_lock(pool->monitor);
    bool looked = false;  // spun since the last job
    while (group.unfinished > 0) {
        job taken;
        if (pop(pool->urgent, taken) || (take_queued && pop_short(pool->in_order, taken))) {
            run_job(*pool, taken);
            looked = false;
        } else if (!looked) {
            spin_unlocked(*pool, [&] { return group.unfinished.load() == 0 || pool->queued.load() > 0; });
            looked = true;
        } else {
            monitor_wait(pool->monitor);
            looked = false;
        }
    }
    monitor_unlock(pool->monitor);
}
