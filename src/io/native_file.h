// An open file as the system knows it, and the few things done with one
// directly: standard output, and writes that bypass every buffer.
#pragma once

#include <cstddef>

#if defined(_WIN32)
using native_file = void*;  // a Win32 HANDLE
#else
using native_file = int;    // a file descriptor
#endif

// Standard output as a binary file, so that sample bytes go out unchanged (on
// Windows no LF becomes CR LF).
native_file binary_standard_output();

bool is_terminal(native_file file);

// Writes every byte straight to `file`; false on any failure.
bool write_all(native_file file, const void* bytes, std::size_t length);
