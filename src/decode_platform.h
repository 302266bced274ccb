// What Sorvel-decode needs from the system beyond the shared file streams: a
// look at what a path names, for the refusals and their messages, and standard
// output as a binary file.
#pragma once

#include <cstddef>

#include "platform.h"

enum class path_kind { missing, regular_file, directory, other };

// What `path` names. A symbolic link counts as what it points to; a link that
// points nowhere still takes the name, so it is `other`.
path_kind path_kind_of(const char* path);

// Whether `path` names the file open as `file` (by any name).
bool path_names_file(const char* path, native_file file);

// Standard output switched to binary, so that sample bytes go out unchanged
// (on Windows no LF becomes CR LF).
native_file binary_standard_output();

// Writes every byte to `file`, unbuffered; false on any failure.
bool write_unbuffered(native_file file, const void* bytes, std::size_t length);

bool is_same_file(native_file a, native_file b);
bool is_terminal(native_file file);
