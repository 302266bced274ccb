// The few services the tool takes from the operating system: standard output
// set up for progress marks, a wildcard search for the files to convert, and
// buffered file streams with 64-bit offsets. Each platform has its own source
// file behind this header; the buffering itself is shared (streams.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
using native_file = void*;  // a Win32 HANDLE
#else
using native_file = int;    // a file descriptor
#endif

// Called once at start-up: standard output unbuffered on a terminal (each
// progress mark shows at once) and fully buffered when redirected; a file-size
// limit makes a write fail instead of ending the process.
void platform_setup_process();

// Directory search. `visit` is called once per regular file that matches
// `pattern`, with the file's path: the directory part of the pattern followed
// by the matched name, so that the path opens the file that was found.
using match_visitor = void (*)(const char* path, void* context);
void platform_search(const char* pattern, match_visitor visit, void* context);

// Name splitting: which bytes end a directory part, and which begin a
// two-byte character whose second byte must not be taken for a dot.
bool platform_is_path_separator(char c);
bool platform_is_lead_byte(unsigned char c);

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

void input_close(input_stream& in);

enum class output_open_status { ok, refused };

// A file written through a buffer. If it is still open when it goes out of
// scope it is closed without a check: callers that care use output_close.
struct output_stream {
    native_file file{};
    bool is_open = false;
    bool failed = false;
    std::size_t buffer_length = 0;
    unsigned char buffer[STREAM_BUFFER_BYTES];

    output_stream() = default;
    output_stream(const output_stream&) = delete;
    output_stream& operator=(const output_stream&) = delete;
    ~output_stream();
};

// Creates the file, or empties an existing one. Refuses, leaving everything as
// it was, when the path names the file `source` is reading (by any name), an
// existing entry that is not a regular file, or a file with no write
// permission bit at all, and when the system will not open it.
output_open_status output_open(output_stream& out, const char* path, const input_stream& source);

// Buffers the bytes; returns false once any write has failed.
bool output_write(output_stream& out, const void* bytes, std::size_t length);

// Flushes and closes; returns false if any write or the close failed.
bool output_close(output_stream& out);

// Closes without flushing and deletes the file at `path`.
void output_discard(output_stream& out, const char* path);

// What each platform provides beneath the streams. A read at an offset sets
// `got` (0 at the end of the file) and returns false on a system error; a
// write returns false unless every byte was written; a close returns false if
// the system reported an error.
bool native_read_at(native_file file, std::uint64_t offset, void* buffer, std::size_t length, std::size_t& got);
bool native_write_all(native_file file, const void* bytes, std::size_t length);
bool native_close(native_file file);
void native_delete(const char* path);

// Hands an open file to a stream, with its buffers empty.
void input_attach(input_stream& in, native_file file, std::uint64_t size);
void output_attach(output_stream& out, native_file file);
