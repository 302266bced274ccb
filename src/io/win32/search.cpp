// Windows directory search: FindFirstFileW over the pattern, and only the
// found names that the pattern really names.
#include <windows.h>

#include <string>
#include <vector>

#include "io/search.h"
#include "io/win32/win32_internal.h"

bool platform_is_path_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

namespace {

// A name that holds a separator or a colon would be split as a path, leading
// out of the folder searched ("b\..\..\evil.wav") or onto another drive
// ("c:cfile.wav"). Wine returns Unix names as they are, and network shares
// can hold such names too.
bool is_plain_name(const wchar_t* name) {
    if (*name == 0) return false;
    for (const wchar_t* c = name; *c != 0; ++c)
        if (is_separator(*c)) return false;
    return true;
}

// The user's locale's upper case, as USER32's CharUpperBuffW gives it, from
// KERNEL32 (LCMapStringW), so that the program imports no USER32.
std::wstring upper_case(const std::wstring& text) {
    std::wstring upper = text;
    if (!upper.empty())
        LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()), upper.data(),
                     static_cast<int>(upper.size()));
    return upper;
}

bool is_wildcard(wchar_t c) { return c == L'*' || c == L'?'; }

bool only_wildcards(const std::wstring& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (!is_wildcard(text[i])) return false;
    return true;
}

// Whether `name` matches the wildcard pattern `pattern` (both in upper case)
// by the search's rules: "*" matches any run of characters; "?" one
// character, or none at the end of the name or before a dot; a dot followed
// by nothing but wildcards also matches the end of the name ("*.*" matches
// "README").
bool wildcard_match(const std::wstring& pattern, const std::wstring& name) {
    const std::size_t p_size = pattern.size();
    const std::size_t n_size = name.size();
    // matched[i][j]: pattern from i on matches name from j on.
    std::vector<std::vector<char>> matched(p_size + 1, std::vector<char>(n_size + 1, 0));
    matched[p_size][n_size] = 1;
    for (std::size_t i = p_size; i-- > 0;) {
        for (std::size_t j = n_size + 1; j-- > 0;) {
            const bool more = j < n_size;
            const wchar_t c = pattern[i];
            bool ok = false;
            if (c == L'*')
                ok = matched[i + 1][j] || (more && matched[i][j + 1]);
            else if (c == L'?')
                ok = (more && matched[i + 1][j + 1]) || ((!more || name[j] == L'.') && matched[i + 1][j]);
            else if (c == L'.')
                ok = (more && name[j] == L'.' && matched[i + 1][j + 1]) || (!more && only_wildcards(pattern, i + 1));
            else
                ok = more && name[j] == c && matched[i + 1][j + 1];
            matched[i][j] = ok ? 1 : 0;
        }
    }
    return matched[0][0] != 0;
}

// Whether the found entry is one the typed name or pattern names, by its
// long name or its short one. The search also returns entries that the
// typed text does not name: a device's name for "nul.wav" or "con.wav", and
// "take.wav" for "take.wav " once the path rules have stripped the space. A
// name without wildcards must be the found name itself, ignoring case.
bool names_entry(const std::wstring& typed, const WIN32_FIND_DATAW& found) {
    const std::wstring pattern = upper_case(typed);
    bool has_wildcard = false;
    for (const wchar_t c : pattern) has_wildcard |= is_wildcard(c);
    for (const wchar_t* name : {found.cFileName, found.cAlternateFileName}) {
        if (*name == 0) continue;
        const std::wstring candidate = upper_case(name);
        if (has_wildcard ? wildcard_match(pattern, candidate) : pattern == candidate) return true;
    }
    return false;
}

bool ends_in_space_or_dot(const std::wstring& name) {
    return !name.empty() && (name.back() == L' ' || name.back() == L'.');
}

}  // namespace


// A name without wildcards yields that name, in any case (an existing file
// that is the same by another name is the caller's to compare once it is
// yielded); whether a pattern matches is the system's to say (short names
// included), so a pattern may always yield it.
bool platform_search_may_yield(const char* pattern, const char* path) {
    std::wstring wide_pattern;
    std::wstring wide_path;
    if (!widen(pattern, wide_pattern) || !widen(path, wide_path)) return true;
    if (wide_pattern.find_first_of(L"*?") != std::wstring::npos) return true;
    if (CompareStringOrdinal(wide_pattern.c_str(), -1, wide_path.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
    // A name that names nothing yet may be the output by another spelling.
    std::wstring system;
    return !system_path(pattern, system) || GetFileAttributesW(system.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// The names the search yields carry no directory, so the pattern's drive and
// directory go in front of each: every output then lands beside its input. A
// pattern is handed to the system as typed, so that it matches by the
// system's rules; one too long for that, or whose name ends in a space or a
// dot (which the path rules would strip), goes in the extended-length form,
// which keeps it as written.
void platform_search(const char* pattern, match_visitor visit, void* context) {
    std::wstring wide_pattern;
    if (!widen(pattern, wide_pattern)) return;
    const std::size_t start = name_start(wide_pattern);
    const std::wstring typed_name = wide_pattern.substr(start);
    std::wstring extended;
    if (!extended_directory(wide_pattern, start, extended)) return;
    extended.append(typed_name);
    const bool as_typed = extended.size() < MAX_PATH && !ends_in_space_or_dot(typed_name);
    const std::wstring& searched = as_typed ? wide_pattern : extended;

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
        if ((found.dwFileAttributes & PASSED_OVER) == 0 && is_plain_name(found.cFileName) &&
            names_entry(typed_name, found))
            visit((directory + narrow(found.cFileName)).c_str(), nullptr, context);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}
