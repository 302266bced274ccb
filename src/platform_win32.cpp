// Windows platform layer: FindFirstFileA/FindNextFileA for the search, Win32
// file handles with our own buffers for the streams.
#include "platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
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

// ---- input ----

input_stream::~input_stream() { input_close(*this); }

namespace {

bool is_disk_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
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
    in.file = file;
    in.is_open = true;
    in.size = static_cast<std::uint64_t>(size.QuadPart);
    in.buffer_offset = 0;
    in.buffer_length = 0;
    in.buffer_position = 0;
    return true;
}

void input_seek(input_stream& in, std::uint64_t offset) {
    if (offset >= in.buffer_offset && offset - in.buffer_offset <= in.buffer_length) {
        in.buffer_position = static_cast<std::size_t>(offset - in.buffer_offset);
        return;
    }
    in.buffer_offset = offset;
    in.buffer_length = 0;
    in.buffer_position = 0;
}

namespace {

// Refills the buffer from the byte after its current contents. Returns false
// on a system error; an empty buffer afterwards means end of file.
bool refill(input_stream& in) {
    in.buffer_offset += in.buffer_position;
    in.buffer_length = 0;
    in.buffer_position = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(in.buffer_offset);
    at.OffsetHigh = static_cast<DWORD>(in.buffer_offset >> 32);
    DWORD got = 0;
    if (!ReadFile(in.file, in.buffer, sizeof in.buffer, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF;
    in.buffer_length = got;
    return true;
}

}  // namespace

read_status input_read(input_stream& in, void* destination, std::size_t length, std::size_t& got) {
    auto* out = static_cast<unsigned char*>(destination);
    got = 0;
    while (got < length) {
        if (in.buffer_position == in.buffer_length) {
            if (!refill(in)) return read_status::failed;
            if (in.buffer_length == 0) break;
        }
        std::size_t take = in.buffer_length - in.buffer_position;
        if (take > length - got) take = length - got;
        std::memcpy(out + got, in.buffer + in.buffer_position, take);
        in.buffer_position += take;
        got += take;
    }
    return read_status::ok;
}

void input_close(input_stream& in) {
    if (!in.is_open) return;
    CloseHandle(in.file);
    in.is_open = false;
}

// ---- output ----

output_stream::~output_stream() {
    if (is_open) CloseHandle(file);
}

namespace {

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second)) return true;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// An existing output may be replaced only if it is a plain disk file that is
// not read-only, hidden or system, and not the input under another name.
HANDLE open_existing_for_replacing(const char* path, HANDLE source) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (PASSED_OVER | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return INVALID_HANDLE_VALUE;
    const HANDLE file =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    if (!is_disk_file(file) || same_file(file, source) || !SetEndOfFile(file)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool write_all(HANDLE file, const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD put = 0;
        if (!WriteFile(file, bytes, chunk, &put, nullptr) || put == 0) return false;
        bytes += put;
        length -= put;
    }
    return true;
}

bool flush(output_stream& out) {
    if (!out.failed && out.buffer_length > 0 && !write_all(out.file, out.buffer, out.buffer_length))
        out.failed = true;
    out.buffer_length = 0;
    return !out.failed;
}

}  // namespace

output_open_status output_open(output_stream& out, const char* path, const input_stream& source) {
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return output_open_status::refused;
        file = open_existing_for_replacing(path, source.file);
        if (file == INVALID_HANDLE_VALUE) return output_open_status::refused;
    }
    out.file = file;
    out.is_open = true;
    out.failed = false;
    out.buffer_length = 0;
    return output_open_status::ok;
}

bool output_write(output_stream& out, const void* bytes, std::size_t length) {
    if (out.failed) return false;
    const auto* from = static_cast<const unsigned char*>(bytes);
    if (length > sizeof out.buffer - out.buffer_length && !flush(out)) return false;
    if (length >= sizeof out.buffer) {
        if (!write_all(out.file, from, length)) out.failed = true;
        return !out.failed;
    }
    std::memcpy(out.buffer + out.buffer_length, from, length);
    out.buffer_length += length;
    return true;
}

bool output_close(output_stream& out) {
    if (!out.is_open) return false;
    const bool flushed = flush(out);
    const bool closed = CloseHandle(out.file) != 0;
    out.is_open = false;
    return flushed && closed;
}

void output_discard(output_stream& out, const char* path) {
    if (out.is_open) CloseHandle(out.file);
    out.is_open = false;
    out.buffer_length = 0;
    DeleteFileA(path);
}
