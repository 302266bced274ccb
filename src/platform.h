// The few services the tool takes from the operating system: standard output
// set up for progress marks, a wildcard search for the files to convert, and
// buffered file streams with 64-bit offsets whose outputs appear whole or not
// at all. Each platform has its own source file behind this header; the
// buffering itself is shared (streams.cpp, with its contract in
// stream_buffers.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
using native_file = void*;  // a Win32 HANDLE
#else
using native_file = int;    // a file descriptor
#endif

// Called first in every program's main: on Windows, replaces the arguments
// with the command line as the system holds it, in UTF-16, converted to UTF-8
// without loss (the C runtime's own arguments went through the ANSI code
// page, which turns characters it cannot hold into others or into "?").
// Nothing to do on POSIX, where the arguments are the names' bytes already.
void platform_arguments(int& argc, char**& argv);

// Called once at start-up: closed standard descriptors are reopened on the
// null device so that no file the program opens can take their place;
// standard output is unbuffered on a terminal (each progress mark shows at
// once) and fully buffered when redirected; an interruption removes any
// temporary output file before the process ends.
void platform_setup_process();

// Standard output. Paths in the text are the program's own byte strings:
// passed through as they are on POSIX; UTF-8 on Windows, where a console shows
// them as typed, in any script, and redirected text is in the ANSI code page
// as before, with "?" for a character that page cannot hold (for display
// only: the files read and written are the ones named).
void print_text(const char* text);
#if defined(__MINGW32__)
// MinGW's own C99 formatting, not the Microsoft runtime's.
[[gnu::format(gnu_printf, 1, 2)]]
#else
[[gnu::format(printf, 1, 2)]]
#endif
void print_formatted(const char* format, ...);

// Directory search. `visit` is called once per regular file that matches
// `pattern`, with the file's path: the directory part of the pattern followed
// by the matched name, so that the path opens the file that was found. On
// Windows the last component of a path handed to the file functions is taken
// exactly as written, as the search found it: trailing dots and spaces and
// device names ("nul.wav") included, and with no length limit.
using match_visitor = void (*)(const char* path, void* context);
void platform_search(const char* pattern, match_visitor visit, void* context);

// Name splitting: which bytes end a directory part. Paths are UTF-8 on
// Windows, whose multi-byte characters never hold a dot or a separator byte.
bool platform_is_path_separator(char c);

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

// An output file being written. The bytes go into a temporary file in the
// output's own directory, which takes the output's name only when
// output_commit succeeds; until then an existing output is untouched. A stream
// that goes out of scope uncommitted removes its temporary.
struct output_stream {
    native_file file{};
    bool is_open = false;
    bool failed = false;
    // When false, the commit fails instead of replacing a file that has
    // taken the output's name since it was opened.
    bool replace_existing = true;
    std::string path;            // the name the output takes when committed
    std::string temporary_path;  // the temporary's name; empty while it has none
    std::size_t buffer_length = 0;
    unsigned char buffer[STREAM_BUFFER_BYTES];

    output_stream() = default;
    output_stream(const output_stream&) = delete;
    output_stream& operator=(const output_stream&) = delete;
    ~output_stream();
};

// Starts an output at `path`. Refuses, before anything is created, when the
// path names the file `source` is reading (by any name), an output this run
// has already written, an existing entry that is not a regular file, or a file
// with no write permission; and when no temporary can be created beside it.
output_open_status output_open(output_stream& out, const char* path, const input_stream& source);

// Buffers the bytes; returns false once any write has failed.
bool output_write(output_stream& out, const void* bytes, std::size_t length);

// Writes out the buffer, closes the temporary and puts it in place of the
// output's name, in one step that cannot leave the name half written. Returns
// false if any write, the close or the move failed, or if the name is taken
// and `replace_existing` is false; the temporary is then gone and an existing
// file of that name is as it was.
bool output_commit(output_stream& out);

// Abandons the output: the temporary is removed, an existing output stays.
void output_discard(output_stream& out);
