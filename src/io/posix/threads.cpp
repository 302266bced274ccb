// POSIX threads for the worker pool.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <cstdint>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

#include "io/threads.h"

int platform_processor_count() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

const char* platform_environment(const char* name) { return std::getenv(name); }

namespace {

// The size of Linux's transparent large pages on x86-64 and most others.
constexpr std::size_t LARGE_PAGE_BYTES = 2 << 20;

}  // namespace

void* platform_allocate_large_buffer(std::size_t bytes) {
    // Whole large pages, aligned to one, so that every part of the buffer
    // may lie in one.
    if (bytes == 0 || bytes > SIZE_MAX - LARGE_PAGE_BYTES) return nullptr;
    const std::size_t rounded = (bytes + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES;
    void* buffer = std::aligned_alloc(LARGE_PAGE_BYTES, rounded);
#if defined(MADV_HUGEPAGE)
    if (buffer != nullptr) madvise(buffer, rounded, MADV_HUGEPAGE);
#endif
    return buffer;
}

void platform_free_large_buffer(void* buffer) { std::free(buffer); }

// Free descriptors are counted from the lowest up, and no further than
// PLENTY of them: more than any run holds at once, and few enough system
// calls that a traced program starts without delay.
int platform_files_to_spare() {
    constexpr int PLENTY = 256;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return PLENTY;
    int spare = 0;
    for (int fd = 0; fd < static_cast<int>(limit.rlim_cur) && spare < PLENTY; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) ++spare;
    return spare;
}

struct platform_thread {
    pthread_t thread{};
    void (*run)(void*) = nullptr;
    void* context = nullptr;
};

namespace {

void* thread_main(void* started) {
    auto* thread = static_cast<platform_thread*>(started);
    thread->run(thread->context);
    return nullptr;
}

}  // namespace

// A new thread inherits the signal mask of the one that starts it: every
// signal is held around the start, so that the workers never take one and
// the main thread's handler does (see posix_internal.h).
platform_thread* thread_start(void (*run)(void*), void* context) {
    auto* thread = new (std::nothrow) platform_thread;
    if (thread == nullptr) return nullptr;
    thread->run = run;
    thread->context = context;
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    const bool started = pthread_create(&thread->thread, nullptr, thread_main, thread) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started) return thread;
    delete thread;
    return nullptr;
}

void thread_join(platform_thread* thread) {
    if (thread == nullptr) return;
    pthread_join(thread->thread, nullptr);
    delete thread;
}

struct platform_monitor {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
};

platform_monitor* monitor_create() { return new (std::nothrow) platform_monitor; }

void monitor_destroy(platform_monitor* monitor) {
    if (monitor == nullptr) return;
    pthread_cond_destroy(&monitor->condition);
    pthread_mutex_destroy(&monitor->mutex);
    delete monitor;
}

void monitor_lock(platform_monitor* monitor) { pthread_mutex_lock(&monitor->mutex); }
void monitor_unlock(platform_monitor* monitor) { pthread_mutex_unlock(&monitor->mutex); }
void monitor_wait(platform_monitor* monitor) { pthread_cond_wait(&monitor->condition, &monitor->mutex); }
void monitor_notify_all(platform_monitor* monitor) { pthread_cond_broadcast(&monitor->condition); }
