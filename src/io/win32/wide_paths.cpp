// Windows paths at the edge of the program: UTF-8 inside, UTF-16 in every
// call into the system. No name ever passes through the ANSI code page, whose
// best-fit mapping turns characters it cannot hold into others ("Ā" into "A",
// a full-width backslash into a real one) or into "?", a wildcard. Names that
// Windows allows but UTF-16 cannot pair up (a lone surrogate) keep their
// three-byte form, so every name converts back exactly.
#include <windows.h>

#include <cstring>
#include <string>

#include "io/win32/win32_internal.h"

namespace {

bool is_lead_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trail_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Decodes the character at text[i] and moves `i` past it. Only shortest forms
// up to U+10FFFF are characters; a surrogate on its own counts as one. For
// anything else returns NOT_A_CHARACTER, having moved past one byte.
std::uint32_t decode_utf8(const unsigned char* text, std::size_t length, std::size_t& i) {
    const unsigned char first = text[i++];
    if (first < 0x80) return first;
    std::size_t extra = 0;
    std::uint32_t value = 0;
    std::uint32_t smallest = 0;
    if ((first & 0xE0) == 0xC0) {
        extra = 1, value = first & 0x1Fu, smallest = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        extra = 2, value = first & 0x0Fu, smallest = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        extra = 3, value = first & 0x07u, smallest = 0x10000;
    } else {
        return NOT_A_CHARACTER;
    }
    if (length - i < extra) return NOT_A_CHARACTER;
    for (std::size_t k = 0; k < extra; ++k)
        if (!is_continuation(text[i + k])) return NOT_A_CHARACTER;
    for (std::size_t k = 0; k < extra; ++k) value = value << 6 | (text[i + k] & 0x3Fu);
    if (value < smallest || value > 0x10FFFF) return NOT_A_CHARACTER;
    i += extra;
    return value;
}

// Appends one character as UTF-16 units; returns how many (1 or 2).
std::size_t put_utf16(std::uint32_t character, wchar_t* units) {
    if (character < 0x10000) {
        units[0] = static_cast<wchar_t>(character);
        return 1;
    }
    character -= 0x10000;
    units[0] = static_cast<wchar_t>(0xD800 + (character >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + (character & 0x3FF));
    return 2;
}

// The UTF-16 form of a path. Fails on bytes that no name of ours can hold:
// anything but shortest-form UTF-8, or the two halves of a surrogate pair
// written separately (a pair has its own four-byte form).
bool widen(const char* text, std::wstring& wide) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t length = std::strlen(text);
    wide.clear();
    wide.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const std::uint32_t character = decode_utf8(bytes, length, i);
        if (character == NOT_A_CHARACTER) return false;
        if (is_trail_surrogate(character) && !wide.empty() && is_lead_surrogate(static_cast<wchar_t>(wide.back())))
            return false;
        wchar_t units[2];
        wide.append(units, put_utf16(character, units));
    }
    return true;
}

namespace {

void append_utf8(std::string& text, std::uint32_t character) {
    if (character < 0x80) {
        text += static_cast<char>(character);
    } else if (character < 0x800) {
        text += static_cast<char>(0xC0 | character >> 6);
        text += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        text += static_cast<char>(0xE0 | character >> 12);
        text += static_cast<char>(0x80 | (character >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | character >> 18);
        text += static_cast<char>(0x80 | (character >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (character >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (character & 0x3F));
    }
}

}  // namespace

// The UTF-8 form of a name as the system gives it, lone surrogates included.
std::string narrow(const wchar_t* wide) {
    std::string text;
    for (std::size_t i = 0; wide[i] != 0; ++i) {
        std::uint32_t unit = static_cast<std::uint16_t>(wide[i]);
        const std::uint32_t next = static_cast<std::uint16_t>(wide[i + 1]);
        if (is_lead_surrogate(unit) && is_trail_surrogate(next)) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        append_utf8(text, unit);
    }
    return text;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

// Where the last component of a path begins: after its drive and directory.
std::size_t name_start(const std::wstring& path) {
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1])) --start;
    return start;
}

namespace {

bool full_path_of(const std::wstring& path, std::wstring& full) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    full.assign(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return false;
    full.resize(written);
    return true;
}

}  // namespace

// The drive and directory of `path` as the system resolves what a user types
// (relative to the current directory, "." and ".." folded, slashes turned
// round), in the extended-length form ("\\?\"), which has no length limit and
// takes whatever follows it as written. Ends with a backslash.
bool extended_directory(const std::wstring& path, std::size_t name_start, std::wstring& directory) {
    std::wstring full;
    if (!full_path_of(name_start == 0 ? std::wstring(L".") : path.substr(0, name_start), full)) return false;
    if (full.compare(0, 4, L"\\\\?\\") == 0)
        directory = full;
    else if (full.compare(0, 4, L"\\\\.\\") == 0)
        directory = L"\\\\?\\" + full.substr(4);
    else if (full.compare(0, 2, L"\\\\") == 0)
        directory = L"\\\\?\\UNC\\" + full.substr(2);
    else
        directory = L"\\\\?\\" + full;
    if (directory.back() != L'\\') directory += L'\\';
    return true;
}

// The wide path that opens the file `path` names and no other. The last
// component is a name as the search found it and is kept exactly: the Win32
// path rules would strip its trailing dots and spaces (opening a namesake
// without them) and take "nul.wav" or "con.vox" for a device.
bool system_path(const char* path, std::wstring& result) {
    std::wstring wide;
    if (!widen(path, wide) || wide.empty()) return false;
    const std::size_t start = name_start(wide);
    // A path that ends in a separator names a directory.
    if (!extended_directory(wide, start, result)) return false;
    result.append(wide, start, std::wstring::npos);
    return true;
}


