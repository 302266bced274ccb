// What only the Windows platform layer offers.
#pragma once

#include <string>

// The wide path through which the file functions open `path` (UTF-8): the
// drive and directory resolved as typed, the last component exactly as
// written, in the extended-length form. False if `path` is empty or holds
// bytes that no name can hold (not UTF-8).
bool windows_path(const char* path, std::wstring& wide);
