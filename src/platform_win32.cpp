// Windows platform layer: FindFirstFileA/FindNextFileA for the search, Win32
// file handles beneath the shared stream buffers.
#include "stream_buffers.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <string>

void platform_setup_process() {
    // Standard output stays in text mode: "\n" goes out as CR LF.
    if (_isatty(_fileno(stdout)))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

bool platform_is_path_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

bool platform_is_lead_byte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

namespace {

// The drive and directory part of a pattern, up to and including its last
// separator; the second byte of a double-byte character is never one.
std::size_t directory_length(const char* pattern) {
    std::size_t length = 0;
    for (std::size_t i = 0; pattern[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (platform_is_lead_byte(c) && pattern[i + 1] != '\0')
            ++i;
        else if (platform_is_path_separator(pattern[i]))
            length = i + 1;
    }
    return length;
}

constexpr DWORD PASSED_OVER = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

}  // namespace

// The names the search yields carry no directory, so the pattern's drive and
// directory go in front of each: every output then lands beside its input.
void platform_search(const char* pattern, match_visitor visit, void* context) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::string directory(pattern, directory_length(pattern));
    do {
        if ((found.dwFileAttributes & PASSED_OVER) == 0) visit((directory + found.cFileName).c_str(), context);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// ---- files ----

namespace {

bool is_disk_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second)) return true;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// An existing output may be replaced only if it is a plain disk file that is
// not read-only, hidden or system, and not the input under another name.
bool may_replace(const char* path, HANDLE source) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (PASSED_OVER | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    const HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool replaceable = is_disk_file(file) && !same_file(file, source);
    CloseHandle(file);
    return replaceable;
}

}  // namespace

bool input_open(input_stream& in, const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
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
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!may_replace(path, source.file)) return output_open_status::refused;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return output_open_status::refused;
    }
    const std::string temporary_path = std::string(path) + ".tmp";
    const HANDLE file = CreateFileA(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return output_open_status::refused;
    output_attach(out, file, path);
    out.temporary_path = temporary_path;
    return output_open_status::ok;
}

bool native_commit(output_stream& out) {
    bool ok = CloseHandle(out.file) != 0;
    if (ok) ok = MoveFileExA(out.temporary_path.c_str(), out.path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) DeleteFileA(out.temporary_path.c_str());
    out.temporary_path.clear();
    return ok;
}

void native_abandon(output_stream& out) {
    CloseHandle(out.file);
    DeleteFileA(out.temporary_path.c_str());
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
