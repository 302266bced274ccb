// Windows directory search: FindFirstFileW over the pattern, and only the
// found names that the pattern really names.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/paths.h"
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


namespace {

bool is_folder_separator(char c) { return c == '\\' || c == '/'; }

bool has_wildcard(const std::string& component) { return component.find_first_of("*?") != std::string::npos; }

// A pattern cut at its separators, as on POSIX (posix/search.cpp): `fixed`
// its leading folders with no wildcard, as typed, with the separator after
// them; `rest` the components after them, empty ones left out.
struct split_pattern {
    std::string fixed;
    std::vector<std::string> rest;
    bool recursive = false;  // a component is `**` itself
    char separator = '\\';  // the one the pattern is written with, for the folders found
};

split_pattern split(const char* pattern) {
    split_pattern split;
    const std::string text = pattern;
    for (const char c : text)
        if (is_folder_separator(c)) {
            split.separator = c;
            break;
        }
    std::size_t start = 0;
    bool in_rest = false;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_folder_separator(text[end])) ++end;
        const std::string component = text.substr(start, end - start);
        if (!in_rest && end < text.size() && !has_wildcard(component)) {
            split.fixed = text.substr(0, end + 1);
        } else {
            in_rest = true;
            if (!component.empty() || end == text.size()) split.rest.push_back(component);
            split.recursive |= component == "**";
        }
        start = end + 1;
    }
    return split;
}

struct folder_entry {
    WIN32_FIND_DATAW found;
    std::string name;  // UTF-8
    bool real_folder = false;  // a folder, not a link or junction to one
    bool hidden = false;       // a dot first, or hidden or system
};

// The entries of the folder `path` ("" for the current one), "." and ".."
// and names that would split as paths left out. The search is closed before
// any of them is looked into, so that a deep tree holds one at a time.
std::vector<folder_entry> list_folder(const std::string& path) {
    std::vector<folder_entry> entries;
    std::wstring wide;
    std::wstring searched;
    if (!widen(path.c_str(), wide) || !extended_directory(wide, wide.size(), searched)) return entries;
    searched += L'*';
    folder_entry entry{};
    const HANDLE search = FindFirstFileW(searched.c_str(), &entry.found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        const wchar_t* name = entry.found.cFileName;
        if (std::wstring(name) == L"." || std::wstring(name) == L".." || !is_plain_name(name)) continue;
        const DWORD attributes = entry.found.dwFileAttributes;
        entry.name = narrow(name);
        entry.real_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        entry.hidden = name[0] == L'.' || (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        entries.push_back(entry);
    } while (FindNextFileW(search, &entry.found));
    FindClose(search);
    return entries;
}

// Every path below `folder` that the components from `at` on match, as on
// POSIX: `**` matches zero or more folders, never through a link or a
// junction and never into a hidden one; as the last component it matches
// every file of those folders. Any other component matches a name by the
// search's rules (long or short name, in any case); a hidden entry is
// passed over as the plain search passes it over.
void walk(const split_pattern& pattern, std::size_t at, const std::string& folder,
          std::vector<std::string>& found) {
    const std::string& component = pattern.rest[at];
    const bool last = at + 1 == pattern.rest.size();
    const std::string separator(1, pattern.separator);
    if (component == "**") {
        if (!last) walk(pattern, at + 1, folder, found);
        for (const folder_entry& entry : list_folder(folder)) {
            if (entry.hidden) continue;
            if (entry.real_folder)
                walk(pattern, at, folder + entry.name + separator, found);
            else if (last && (entry.found.dwFileAttributes & PASSED_OVER) == 0)
                found.push_back(folder + entry.name);
        }
        return;
    }
    if (component == "." || component == "..") {
        if (!last) walk(pattern, at + 1, folder + component + separator, found);
        return;
    }
    std::wstring typed;
    if (!widen(component.c_str(), typed)) return;
    for (const folder_entry& entry : list_folder(folder)) {
        if (!names_entry(typed, entry.found)) continue;
        const DWORD attributes = entry.found.dwFileAttributes;
        if (last && (attributes & PASSED_OVER) == 0)
            found.push_back(folder + entry.name);
        else if (!last && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !entry.hidden)
            walk(pattern, at + 1, folder + entry.name + separator, found);
    }
}

// Paths in the order of their letters, case aside, as a folder lists them.
bool comes_before(const std::string& a, const std::string& b) {
    std::wstring first;
    std::wstring second;
    if (widen(a.c_str(), first) && widen(b.c_str(), second)) {
        const int order = CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                               static_cast<int>(second.size()), TRUE);
        if (order == CSTR_LESS_THAN) return true;
        if (order == CSTR_GREATER_THAN) return false;
    }
    return a < b;
}

// The files a `**` pattern matches, in the order of their paths, each once
// however many ways the pattern matches it.
void search_tree(const char* pattern, match_visitor visit, void* context) {
    const split_pattern split_up = split(pattern);
    if (split_up.rest.empty() || split_up.rest.back().empty()) return;
    std::vector<std::string> found;
    walk(split_up, 0, split_up.fixed, found);
    std::sort(found.begin(), found.end(), comes_before);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (const std::string& path : found) visit(path.c_str(), nullptr, context);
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
// dot (which the path rules would strip), or that is a device name, goes in
// the extended-length form, which keeps it as written.
void platform_search(const char* pattern, match_visitor visit, void* context) {
    if (split(pattern).recursive) {
        search_tree(pattern, visit, context);
        return;
    }
    std::wstring wide_pattern;
    if (!widen(pattern, wide_pattern)) return;
    const std::size_t start = name_start(wide_pattern);
    const std::wstring typed_name = wide_pattern.substr(start);
    std::wstring extended;
    if (!extended_directory(wide_pattern, start, extended)) return;
    extended.append(typed_name);
    // A typed device name ("aux.wav") would be the device in the system's
    // path rules; in the extended-length form it is the file, as "*.wav"
    // finds it.
    const bool as_typed = extended.size() < MAX_PATH && !ends_in_space_or_dot(typed_name) && !is_device_name(pattern);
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

bool platform_recursive_pattern(const char* pattern, std::size_t& fixed_length) {
    const split_pattern split_up = split(pattern);
    if (!split_up.recursive) return false;
    for (const std::string& component : split_up.rest)
        if (component == "." || component == "..") return false;
    fixed_length = split_up.fixed.size();
    return true;
}

folder_status platform_make_folders(const std::string& path, std::size_t from, std::string& folder) {
    std::size_t end = std::string::npos;
    for (std::size_t i = from; i < path.size(); ++i)
        if (is_folder_separator(path[i])) end = i;
    if (end == std::string::npos) return folder_status::made;
    for (std::size_t at = from; at <= end; ++at) {
        if (!is_folder_separator(path[at])) continue;
        folder = path.substr(0, at);
        std::wstring wide;
        if (!system_path(folder.c_str(), wide)) return folder_status::failed;
        if (CreateDirectoryW(wide.c_str(), nullptr)) continue;
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
            return folder_status::not_a_folder;
        }
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) return folder_status::not_permitted;
        return folder_status::failed;
    }
    return folder_status::made;
}
