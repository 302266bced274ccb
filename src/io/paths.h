// Looks at a path, or at an open file, that the refusals and the batch need.
#pragma once

#include <cstdint>

#include "io/native_file.h"

enum class path_kind { missing, regular_file, directory, other, name_too_long };

// What `path` names. A symbolic link counts as what it points to; a link that
// points nowhere still takes the name, so it is `other`.
path_kind path_kind_of(const char* path);

// Whether this user may create files in the directory `path`: it exists, the
// system lets this user write into it, and (on POSIX) it has a write
// permission bit, which root is held to as it is for an existing output.
bool directory_writable(const char* path);

enum class file_match { same, different, unknown };

// Whether two open files are one file, by any names: device and inode on
// POSIX, volume serial and file index on Windows. `unknown` when the system
// cannot tell, which callers take as the same file.
file_match compare_files(native_file a, native_file b);

// The size of the file `path` names; 0 when it names none.
std::uint64_t file_size_at(const char* path);

// Whether two paths name one existing file.
bool same_file_at(const char* a, const char* b);

// Whether `path` names the file open as `file`.
bool path_names_file(const char* path, native_file file);

// Whether the last component of `path` is a name that Windows takes for a
// device (NUL, CON, COM1, CONIN$, ...) whatever follows its first dot; always
// false on POSIX, where such names are ordinary files.
bool is_device_name(const char* path);
