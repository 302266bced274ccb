// Where the worker threads start: on Linux a new thread keeps off the
// processor of the thread that starts it until it has work, then may run on
// any processor the process may use.
#include <gtest/gtest.h>

#include "io/threads.h"
#include "io/workers.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>

namespace {

cpu_set_t affinity_of_this_thread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
    return set;
}

struct seen_affinity {
    cpu_set_t at_start{};
    cpu_set_t after_moving{};
};

void record_and_move(void* context) {
    auto& seen = *static_cast<seen_affinity*>(context);
    seen.at_start = affinity_of_this_thread();
    thread_move_freely();
    seen.after_moving = affinity_of_this_thread();
}

void record_affinity(void* context) { *static_cast<cpu_set_t*>(context) = affinity_of_this_thread(); }

TEST(WorkerThreads, StartOffTheStartersProcessorThenMoveFreely) {
    const cpu_set_t process = affinity_of_this_thread();
    seen_affinity seen;
    platform_thread* thread = thread_start(record_and_move, &seen);
    ASSERT_NE(thread, nullptr);
    thread_join(thread);

    cpu_set_t left_out;
    CPU_XOR(&left_out, &process, &seen.at_start);
    if (CPU_COUNT(&process) > 1) {
        // One processor, and one the process may use, is left out.
        EXPECT_EQ(CPU_COUNT(&left_out), 1);
        cpu_set_t outside;
        CPU_AND(&outside, &left_out, &seen.at_start);
        EXPECT_EQ(CPU_COUNT(&outside), 0);
    } else {
        EXPECT_TRUE(CPU_EQUAL(&seen.at_start, &process)) << "nowhere else to go";
    }
    EXPECT_TRUE(CPU_EQUAL(&seen.after_moving, &process));
}

// A worker that has taken a job runs anywhere the process may: a long file's
// job is left to the workers, so a worker is what runs it.
TEST(WorkerThreads, WorkerWithWorkRunsAnywhere) {
    const cpu_set_t process = affinity_of_this_thread();
    worker_pool* pool = workers_start(2);
    ASSERT_NE(pool, nullptr);
    cpu_set_t seen;
    CPU_ZERO(&seen);
    job_group group;
    workers_submit(pool, group, job_traits{false, true}, record_affinity, &seen);
    workers_wait(pool, group, true);
    workers_stop(pool);
    EXPECT_TRUE(CPU_EQUAL(&seen, &process));
}

}  // namespace
#endif
