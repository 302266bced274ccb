// What the Windows files of the platform layer share: the UTF-8/UTF-16 edge
// and the path forms (wide_paths.cpp), the console's set-up (console.cpp)
// and the handler that removes a temporary output (files.cpp).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::uint32_t NOT_A_CHARACTER = 0xFFFFFFFFu;
inline constexpr std::uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Entries the search passes over, and that an output may never replace.
inline constexpr DWORD PASSED_OVER = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Decodes the character at text[i] and moves `i` past it; NOT_A_CHARACTER,
// having moved past one byte, for anything but a shortest-form character.
std::uint32_t decode_utf8(const unsigned char* text, std::size_t length, std::size_t& i);
// Stores one character as UTF-16 units; returns how many (1 or 2).
std::size_t put_utf16(std::uint32_t character, wchar_t* units);
// The UTF-16 form of a UTF-8 path; false for bytes no name can hold.
bool widen(const char* text, std::wstring& wide);
// The UTF-8 form of a name as the system gives it, lone surrogates included.
std::string narrow(const wchar_t* wide);

bool is_separator(wchar_t c);
// Where the last component of a path begins: after its drive and directory.
std::size_t name_start(const std::wstring& path);
// The drive and directory of a path in the extended-length form ("\\?\"),
// ending with a backslash.
bool extended_directory(const std::wstring& path, std::size_t name_start, std::wstring& directory);
// The wide path that opens the file `path` names and no other: the drive and
// directory resolved as typed, the last component exactly as written, in the
// extended-length form. False if `path` is empty or not UTF-8.
bool system_path(const char* path, std::wstring& result);

// Finds out whether standard output is a console; before anything is printed.
void console_setup();
// The console control handler: removes the temporary output and ends.
BOOL WINAPI remove_temporary_and_end(DWORD event);
