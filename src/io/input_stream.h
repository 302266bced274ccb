// A regular file read through a buffer, with 64-bit offsets. Each system
// opens it (posix/files.cpp, win32/files.cpp); the buffering is shared
// (streams.cpp, with its contract in stream_buffers.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/native_file.h"

inline constexpr std::size_t STREAM_BUFFER_BYTES = 64 * 1024;

enum class read_status { ok, failed };

// A regular file opened for reading, read through a buffer. Closed when it
// goes out of scope.
struct input_stream {
    native_file file{};
    bool is_open = false;
    std::uint64_t size = 0;            // length of the file when it was opened
    std::uint64_t buffer_offset = 0;   // file offset of buffer[0]
    std::size_t buffer_length = 0;     // bytes valid in buffer
    std::size_t buffer_position = 0;   // next byte to hand out
#if !defined(_WIN32)
    // The device and inode of the file input_open opened, which stay its
    // own while it is open; false for a stream attached otherwise.
    bool identity_known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
#endif
    unsigned char buffer[STREAM_BUFFER_BYTES];

    input_stream() = default;
    input_stream(const input_stream&) = delete;
    input_stream& operator=(const input_stream&) = delete;
    ~input_stream();
};

// Opens a regular file for reading. Fails, without blocking, for anything
// else: a missing file, a directory, a FIFO or a device.
bool input_open(input_stream& in, const char* path);

// Moves to an absolute offset; the next read starts there.
void input_seek(input_stream& in, std::uint64_t offset);

// Reads up to `length` bytes, fewer only at the end of the file. Sets `got`
// to the number read; returns failed when the system reported an error.
read_status input_read(input_stream& in, void* destination, std::size_t length, std::size_t& got);

// The offset of the next byte input_read hands out.
std::uint64_t input_position(const input_stream& in);

// Reads up to `length` bytes at `offset`: those the buffer holds from it,
// the rest straight from the file. The buffer and the position are not
// changed, so several threads may read their own parts of one open stream
// at once, while nothing else reads it. Fewer bytes only at
// the end of the file; sets `got` to the number read, and returns failed
// when the system reported an error (`got` then counts those read before).
read_status input_read_at(const input_stream& in, std::uint64_t offset, void* destination, std::size_t length,
                          std::size_t& got);

void input_close(input_stream& in);
