// Windows platform layer. Inside the program a path is a UTF-8 byte string;
// every call into the system goes through the wide ("W") interfaces, and the
// conversion happens here, at the edge. No name ever passes through the ANSI
// code page, whose best-fit mapping turns characters it cannot hold into
// others ("Ā" into "A", a full-width backslash into a real one) or into "?",
// a wildcard. Names that Windows allows but UTF-16 cannot pair up (a lone
// surrogate) keep their three-byte form, so every name converts back exactly.
//
// Beneath the shared stream buffers are Win32 file handles; an output is
// written into a hidden temporary beside it and moved over its name once
// complete.
#include "platform_win32.h"
#include "stream_buffers.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// ---- UTF-8 and UTF-16 ----

namespace {

constexpr std::uint32_t NOT_A_CHARACTER = 0xFFFFFFFFu;
constexpr std::uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_lead_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trail_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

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

}  // namespace

// The C runtime builds its arguments from the command line through the ANSI
// code page; the system keeps the command line in UTF-16.
void platform_arguments(int& argc, char**& argv) {
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    texts.clear();
    for (int i = 0; i < count; ++i) texts.push_back(narrow(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

// ---- standard output ----

namespace {

// Set once at start-up, before anything is printed.
bool output_is_console = false;
HANDLE console_output = nullptr;

constexpr std::size_t PRINT_CHUNK_UNITS = 256;

BOOL WINAPI remove_temporary_and_end(DWORD event);  // with the files below

// Hands UTF-16 text to the console, or to the C runtime's standard output in
// the ANSI code page, where a character the code page cannot hold shows as
// "?" (never a best-fit look-alike).
void emit(const wchar_t* units, std::size_t count) {
    if (count == 0) return;
    if (output_is_console) {
        DWORD written = 0;
        WriteConsoleW(console_output, units, static_cast<DWORD>(count), &written, nullptr);
        return;
    }
    const UINT code_page = GetACP();
    const bool utf8 = code_page == CP_UTF8;
    char bytes[PRINT_CHUNK_UNITS * 4];
    const int length = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, units, static_cast<int>(count),
                                           bytes, sizeof bytes, utf8 ? nullptr : "?", nullptr);
    if (length > 0) std::fwrite(bytes, 1, static_cast<std::size_t>(length), stdout);
}

}  // namespace

void platform_setup_process() {
    console_output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    output_is_console = console_output != nullptr && console_output != INVALID_HANDLE_VALUE &&
                        GetConsoleMode(console_output, &mode) != 0;
    // Redirected text goes through the C runtime's standard output, which
    // stays in text mode ("\n" goes out as CR LF).
    if (output_is_console)
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    SetConsoleCtrlHandler(remove_temporary_and_end, TRUE);
}

void print_text(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t length = std::strlen(text);
    wchar_t units[PRINT_CHUNK_UNITS];
    std::size_t count = 0;
    for (std::size_t i = 0; i < length;) {
        std::uint32_t character = decode_utf8(bytes, length, i);
        if (character == NOT_A_CHARACTER) character = REPLACEMENT_CHARACTER;
        // The console gets the line ends that text mode gives a file.
        if (output_is_console && character == '\n') units[count++] = L'\r';
        count += put_utf16(character, units + count);
        if (count > PRINT_CHUNK_UNITS - 3) {
            emit(units, count);
            count = 0;
        }
    }
    emit(units, count);
}

void print_formatted(const char* format, ...) {
    char text[1024];
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof text) {
        print_text(text);
    } else if (length > 0) {
        // Only a long path makes it here.
        std::string long_text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(long_text.data(), long_text.size(), format, again);
        print_text(long_text.c_str());
    }
    va_end(again);
}

// ---- paths ----

bool platform_is_path_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

// Where the last component of a path begins: after its drive and directory.
std::size_t name_start(const std::wstring& path) {
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1])) --start;
    return start;
}

bool full_path_of(const std::wstring& path, std::wstring& full) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    full.assign(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return false;
    full.resize(written);
    return true;
}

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

constexpr DWORD PASSED_OVER = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

}  // namespace

bool windows_path(const char* path, std::wstring& wide) { return system_path(path, wide); }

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

// ---- files ----

namespace {

struct file_identity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
};

bool identity_of(HANDLE file, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

bool same_identity(const file_identity& a, const file_identity& b) {
    return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

// Every output this run has put in place, so that a later match cannot
// overwrite one of them (a.WAV and a.wav on a case-sensitive folder,
// "take.wav " and "take.wav", a name given twice).
std::vector<file_identity> outputs_written;

bool written_by_this_run(const file_identity& identity) {
    for (const file_identity& written : outputs_written)
        if (same_identity(written, identity)) return true;
    return false;
}

bool is_disk_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An existing output may be replaced only if it is a plain disk file that is
// not read-only, hidden or system, and neither the input under another name
// nor an output of this run.
bool may_replace(const std::wstring& path, HANDLE source) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (PASSED_OVER | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    file_identity target;
    file_identity input;
    const bool replaceable = is_disk_file(file) && identity_of(file, target) && identity_of(source, input) &&
                             !same_identity(target, input) && !written_by_this_run(target);
    CloseHandle(file);
    return replaceable;
}

// The temporary output that exists right now, for the console control
// handler to remove. The lock is held while one is created, moved or removed,
// so the handler never sees one half made.
SRWLOCK temporary_lock = SRWLOCK_INIT;
std::wstring temporary_in_use;

// Called on its own thread for Ctrl+C, Ctrl+Break or the console closing.
// The process ends as the system's own handler would end it, with the lock
// still held, so that no new temporary can appear in the meantime.
BOOL WINAPI remove_temporary_and_end(DWORD) {
    AcquireSRWLockExclusive(&temporary_lock);
    if (!temporary_in_use.empty()) DeleteFileW(temporary_in_use.c_str());
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

struct temporary_guard {
    temporary_guard() { AcquireSRWLockExclusive(&temporary_lock); }
    ~temporary_guard() { ReleaseSRWLockExclusive(&temporary_lock); }
    temporary_guard(const temporary_guard&) = delete;
    temporary_guard& operator=(const temporary_guard&) = delete;
};

constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// Creates a temporary in the directory of `target`, hidden so that no search
// picks it up; any name will do, since it is moved over the output's name.
// Shared for deleting, so that the control handler can remove it while open.
HANDLE create_temporary(const std::wstring& target, std::wstring& temporary) {
    static unsigned counter = 0;
    const std::wstring directory = target.substr(0, name_start(target));
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        wchar_t name[64];
        std::swprintf(name, sizeof name / sizeof name[0], L".sorvel-%lu-%u.tmp", GetCurrentProcessId(), ++counter);
        temporary = directory + name;
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// The stream keeps its paths in UTF-8, in the extended-length form that
// output_open worked out; the system calls take them wide.
std::wstring wide_of(const std::string& path) {
    std::wstring wide;
    widen(path.c_str(), wide);
    return wide;
}

}  // namespace

bool input_open(input_stream& in, const char* path) {
    std::wstring wide;
    if (!system_path(path, wide)) return false;
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!is_disk_file(file) || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return false;
    }
    input_attach(in, file, static_cast<std::uint64_t>(size.QuadPart));
    return true;
}

output_open_status output_open(output_stream& out, const char* path, const input_stream& source) {
    std::wstring target;
    if (!system_path(path, target)) return output_open_status::refused;
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (!may_replace(target, source.file)) return output_open_status::refused;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return output_open_status::refused;
    }
    const temporary_guard guard;
    std::wstring temporary;
    const HANDLE file = create_temporary(target, temporary);
    if (file == INVALID_HANDLE_VALUE) return output_open_status::refused;
    temporary_in_use = temporary;
    output_attach(out, file, narrow(target.c_str()).c_str());
    out.temporary_path = narrow(temporary.c_str());
    return output_open_status::ok;
}

// The temporary loses its hidden attribute, then takes the output's name in
// one move that replaces an existing output.
bool native_commit(output_stream& out) {
    const temporary_guard guard;
    FILE_BASIC_INFO visible{};
    visible.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    file_identity identity{};
    bool ok = identity_of(out.file, identity) &&
              SetFileInformationByHandle(out.file, FileBasicInfo, &visible, sizeof visible) != 0;
    ok = CloseHandle(out.file) != 0 && ok;
    const std::wstring temporary = wide_of(out.temporary_path);
    const DWORD replace = out.replace_existing ? MOVEFILE_REPLACE_EXISTING : 0;
    if (ok) ok = MoveFileExW(temporary.c_str(), wide_of(out.path).c_str(), replace) != 0;
    if (!ok) DeleteFileW(temporary.c_str());
    temporary_in_use.clear();
    out.temporary_path.clear();
    if (ok) outputs_written.push_back(identity);
    return ok;
}

void native_abandon(output_stream& out) {
    const temporary_guard guard;
    CloseHandle(out.file);
    DeleteFileW(wide_of(out.temporary_path).c_str());
    temporary_in_use.clear();
    out.temporary_path.clear();
}

bool native_read_at(native_file file, std::uint64_t offset, void* buffer, std::size_t length, std::size_t& got) {
    got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD count = 0;
    if (!ReadFile(file, buffer, wanted, &count, &at)) return GetLastError() == ERROR_HANDLE_EOF;
    got = count;
    return true;
}

bool native_write_all(native_file file, const void* bytes, std::size_t length) {
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD put = 0;
        if (!WriteFile(file, next, chunk, &put, nullptr) || put == 0) return false;
        next += put;
        length -= put;
    }
    return true;
}

bool native_close(native_file file) { return CloseHandle(file) != 0; }
