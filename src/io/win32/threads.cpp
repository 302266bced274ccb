// Windows threads for the worker pool: the system's own threads, slim
// reader/writer locks and condition variables (the 32-bit MinGW runtime has
// no C++ standard threads).
#include <windows.h>

#include <cstdlib>
#include <new>

#include "io/threads.h"

int platform_processor_count() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    int count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0)
        for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    if (count > 0) return count;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// Large pages need a privilege that users lack: ordinary memory.
void* platform_allocate_large_buffer(std::size_t bytes) { return bytes == 0 ? nullptr : std::malloc(bytes); }
void platform_free_large_buffer(void* buffer) { std::free(buffer); }

const char* platform_environment(const char* name) { return std::getenv(name); }

struct platform_thread {
    HANDLE handle;
    void (*run)(void*);
    void* context;
};

namespace {

DWORD WINAPI thread_main(LPVOID started) {
    auto* thread = static_cast<platform_thread*>(started);
    thread->run(thread->context);
    return 0;
}

}  // namespace

platform_thread* thread_start(void (*run)(void*), void* context) {
    auto* thread = new (std::nothrow) platform_thread{nullptr, run, context};
    if (thread == nullptr) return nullptr;
    thread->handle = CreateThread(nullptr, 0, thread_main, thread, 0, nullptr);
    if (thread->handle != nullptr) return thread;
    delete thread;
    return nullptr;
}

void thread_join(platform_thread* thread) {
    if (thread == nullptr) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

struct platform_monitor {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

platform_monitor* monitor_create() { return new (std::nothrow) platform_monitor; }
void monitor_destroy(platform_monitor* monitor) { delete monitor; }
void monitor_lock(platform_monitor* monitor) { AcquireSRWLockExclusive(&monitor->lock); }
void monitor_unlock(platform_monitor* monitor) { ReleaseSRWLockExclusive(&monitor->lock); }
void monitor_wait(platform_monitor* monitor) {
    SleepConditionVariableSRW(&monitor->condition, &monitor->lock, INFINITE, 0);
}
void monitor_notify_all(platform_monitor* monitor) { WakeAllConditionVariable(&monitor->condition); }

int platform_files_to_spare() { return 256; }
