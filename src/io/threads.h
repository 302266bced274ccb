// The platform's threads, as the worker pool (workers.h) uses them: start and
// join a thread, and a lock with a condition to wait on. POSIX uses its own
// threads (pthreads); Windows its own threads, locks and condition
// variables, which the 32-bit MinGW runtime offers where the standard C++
// ones are missing.
#pragma once

#include <cstddef>

// How many processors the process may run on; at least 1.
int platform_processor_count();

// The value of an environment variable, or null when it is not set.
const char* platform_environment(const char* name);

// How many more files this process may have open at once, counted up to a
// number larger than any run needs: on POSIX the descriptor limit less the
// descriptors open now; on Windows, whose handles have no such limit, that
// larger number.
int platform_files_to_spare();

// Memory for a large buffer that threads share (a long file's chunks in
// flight). Where the system can back it with large pages it is asked to:
// the first touch of each small page costs a fault, which a virtual machine
// makes dear (about 12 microseconds a page where this was measured, most of
// the time it took to use a fresh 4 MiB). Null when the memory cannot be
// had. Freed by platform_free_large_buffer.
void* platform_allocate_large_buffer(std::size_t bytes);
void platform_free_large_buffer(void* buffer);

struct platform_thread;

// Starts `run(context)` on a new thread; null if the system refuses one. On
// POSIX the new thread holds every signal, leaving them to the main thread.
platform_thread* thread_start(void (*run)(void*), void* context);

// Waits for the thread to end and releases it.
void thread_join(platform_thread* thread);

// A lock and a condition that threads wait on while holding it.
struct platform_monitor;

platform_monitor* monitor_create();
void monitor_destroy(platform_monitor* monitor);
void monitor_lock(platform_monitor* monitor);
void monitor_unlock(platform_monitor* monitor);
// Releases the lock while waiting; holds it again on return, which may come
// without a notification.
void monitor_wait(platform_monitor* monitor);
void monitor_notify_all(platform_monitor* monitor);
