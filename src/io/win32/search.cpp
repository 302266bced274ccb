// Windows directory search: FindFirstFileW over the pattern as typed.
#include <windows.h>

#include <string>

#include "io/files.h"
#include "io/search.h"
#include "io/win32/win32_internal.h"

bool platform_is_path_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// A name without wildcards yields that name, in any case; whether a pattern
// matches is the system's to say (short names included), so a pattern may
// always yield it.
bool platform_search_may_yield(const char* pattern, const char* path) {
    std::wstring wide_pattern;
    std::wstring wide_path;
    if (!widen(pattern, wide_pattern) || !widen(path, wide_path)) return true;
    if (wide_pattern.find_first_of(L"*?") != std::wstring::npos) return true;
    return CompareStringOrdinal(wide_pattern.c_str(), -1, wide_path.c_str(), -1, TRUE) == CSTR_EQUAL ||
           same_file_at(pattern, path);
}

// The names the search yields carry no directory, so the pattern's drive and
// directory go in front of each: every output then lands beside its input. A
// pattern is handed to the system as typed, so that it matches by the
// system's rules; only one too long for that goes in the extended-length form.
void platform_search(const char* pattern, match_visitor visit, void* context) {
    std::wstring wide_pattern;
    if (!widen(pattern, wide_pattern)) return;
    const std::size_t start = name_start(wide_pattern);
    std::wstring extended;
    if (!extended_directory(wide_pattern, start, extended)) return;
    extended.append(wide_pattern, start, std::wstring::npos);
    const std::wstring& searched = extended.size() < MAX_PATH ? wide_pattern : extended;

    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(searched.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    // UTF-8 never uses the bytes of ASCII separators inside a character, so
    // the directory's bytes end where its wide form does.
    std::size_t directory_bytes = 0;
    for (std::size_t i = 0; pattern[i] != '\0'; ++i)
        if (platform_is_path_separator(pattern[i])) directory_bytes = i + 1;
    const std::string directory(pattern, directory_bytes);
    do {
        if ((found.dwFileAttributes & PASSED_OVER) == 0) visit((directory + narrow(found.cFileName)).c_str(), context);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

