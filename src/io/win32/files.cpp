// Windows files: Win32 handles beneath the shared stream buffers; an output
// is written into a hidden temporary beside it and moved over its name once
// complete.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#include "io/files.h"
#include "io/stream_buffers.h"
#include "io/win32/win32_internal.h"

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

bool same_identity_of(const file_identity& a, const file_identity& b) {
    return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

// The temporary outputs that exist right now, for the console control
// handler to remove, and every output this run has put in place. The lock is
// held while a temporary is created, moved or removed, so the handler never
// sees one half made; several threads open outputs at once.
SRWLOCK temporary_lock = SRWLOCK_INIT;
std::vector<std::wstring> temporaries_in_use;

struct temporary_guard {
    temporary_guard() { AcquireSRWLockExclusive(&temporary_lock); }
    ~temporary_guard() { ReleaseSRWLockExclusive(&temporary_lock); }
    temporary_guard(const temporary_guard&) = delete;
    temporary_guard& operator=(const temporary_guard&) = delete;
};

void forget_temporary(const std::wstring& temporary) {
    for (std::size_t i = 0; i < temporaries_in_use.size(); ++i) {
        if (temporaries_in_use[i] != temporary) continue;
        temporaries_in_use.erase(temporaries_in_use.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

// Every output this run has put in place, so that a later match cannot
// overwrite one of them (a.WAV and a.wav on a case-sensitive folder,
// "take.wav " and "take.wav", a name given twice).
std::vector<file_identity> outputs_written;

bool written_by_this_run(const file_identity& identity) {
    const temporary_guard guard;
    for (const file_identity& written : outputs_written)
        if (same_identity_of(written, identity)) return true;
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
                             !same_identity_of(target, input) && !written_by_this_run(target);
    CloseHandle(file);
    return replaceable;
}

}  // namespace

// Called on its own thread for Ctrl+C, Ctrl+Break or the console closing.
// The process ends as the system's own handler would end it, with the lock
// still held, so that no new temporary can appear in the meantime.
BOOL WINAPI remove_temporary_and_end(DWORD) {
    AcquireSRWLockExclusive(&temporary_lock);
    for (const std::wstring& temporary : temporaries_in_use) DeleteFileW(temporary.c_str());
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

namespace {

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
    temporaries_in_use.push_back(temporary);
    output_attach(out, file, narrow(target.c_str()).c_str());
    out.temporary_path = narrow(temporary.c_str());
    return output_open_status::ok;
}

bool output_still_replaceable(const output_stream& out, const input_stream& source) {
    const std::wstring target = wide_of(out.path);
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return may_replace(target, source.file);
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The temporary loses its hidden attribute, then takes the output's name in
// one move that replaces an existing output.
bool native_commit(output_stream& out) {
    file_identity identity{};
    const temporary_guard guard;
    FILE_BASIC_INFO visible{};
    visible.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    bool ok = identity_of(out.file, identity) &&
              SetFileInformationByHandle(out.file, FileBasicInfo, &visible, sizeof visible) != 0;
    ok = CloseHandle(out.file) != 0 && ok;
    const std::wstring temporary = wide_of(out.temporary_path);
    const DWORD replace = out.replace_existing ? MOVEFILE_REPLACE_EXISTING : 0;
    if (ok) ok = MoveFileExW(temporary.c_str(), wide_of(out.path).c_str(), replace) != 0;
    if (!ok) DeleteFileW(temporary.c_str());
    forget_temporary(temporary);
    out.temporary_path.clear();
    if (ok) outputs_written.push_back(identity);
    return ok;
}

void native_abandon(output_stream& out) {
    const temporary_guard guard;
    CloseHandle(out.file);
    const std::wstring temporary = wide_of(out.temporary_path);
    DeleteFileW(temporary.c_str());
    forget_temporary(temporary);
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

bool write_all(native_file file, const void* bytes, std::size_t length) {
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

// ---- looks at paths and open files ----

path_kind path_kind_of(const char* path) {
    std::wstring wide;
    if (!system_path(path, wide)) return path_kind::other;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? path_kind::missing
                                                                               : path_kind::other;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return path_kind::directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return path_kind::other;
    return path_kind::regular_file;
}

bool same_file(native_file a, native_file b) {
    file_identity first;
    file_identity second;
    return identity_of(a, first) && identity_of(b, second) && same_identity_of(first, second);
}

bool path_names_file(const char* path, native_file file) {
    // Opened for no access at all, which any sharing mode allows.
    std::wstring wide;
    if (!system_path(path, wide)) return false;
    const HANDLE named = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = same_file(named, file);
    CloseHandle(named);
    return same;
}

bool same_file_at(const char* a, const char* b) {
    std::wstring wide;
    if (!system_path(b, wide)) return false;
    const HANDLE second = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (second == INVALID_HANDLE_VALUE) return false;
    const bool same = path_names_file(a, second);
    CloseHandle(second);
    return same;
}

native_file binary_standard_output() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool is_terminal(native_file file) {
    DWORD mode = 0;
    return GetFileType(file) == FILE_TYPE_CHAR && GetConsoleMode(file, &mode) != 0;
}
