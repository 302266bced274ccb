// Windows files: Win32 handles beneath the shared stream buffers; an output
// is written into a hidden temporary beside it and moved over its name once
// complete.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#include "io/input_stream.h"
#include "io/native_file.h"
#include "io/output_stream.h"
#include "io/paths.h"
#include "io/run_records.h"
#include "io/stream_buffers.h"
#include "io/temporary_names.h"
#include "io/win32/win32_internal.h"

namespace {

// Held while the run's records and the leftover candidates are read or
// changed: several threads open outputs at once.
SRWLOCK records_lock = SRWLOCK_INIT;

std::int64_t ticks_of(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Last-write times in 100-nanosecond ticks, as seconds and ticks.
constexpr std::int64_t TICKS_PER_SECOND = 10000000;

bool is_disk_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

output_open_status status_of_error(DWORD error) {
    switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
        return output_open_status::no_directory;
    case ERROR_ACCESS_DENIED:
        return output_open_status::directory_not_writable;
    case ERROR_WRITE_PROTECT:
        return output_open_status::read_only_file_system;
    case ERROR_FILENAME_EXCED_RANGE:
        return output_open_status::name_too_long;
    default:
        return output_open_status::failed;
    }
}

// Whether this user may write the file: opened for writing its data, which
// changes nothing.
output_open_status judge_write_access(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED ? output_open_status::not_permitted : output_open_status::failed;
    CloseHandle(file);
    return output_open_status::ok;
}

// An existing output may be replaced only if it is a plain disk file that is
// not read-only, hidden or system, that this user may write, and that is
// neither the input under another name nor an input or output of this run.
// Whatever cannot be established refuses it.
output_open_status judge_existing(const std::wstring& path, DWORD attributes, HANDLE source) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return output_open_status::is_directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return output_open_status::not_regular;
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return output_open_status::hidden_or_system;
    if (attributes & FILE_ATTRIBUTE_READONLY) return output_open_status::read_only;
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED ? output_open_status::not_permitted : output_open_status::failed;
    file_identity target;
    file_identity input;
    output_open_status judged = output_open_status::ok;
    if (!is_disk_file(file))
        judged = output_open_status::not_regular;
    else if (!identity_of(file, target) || !identity_of(source, input))
        judged = output_open_status::failed;
    else
        judged = judge_by_run_records(target, input);
    CloseHandle(file);
    return judged == output_open_status::ok ? judge_write_access(path) : judged;
}

// ---- temporary names and leftovers ----

std::uint32_t this_machine() {
    static const std::uint32_t tag = [] {
        wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
        if (!GetComputerNameW(host, &length)) host[0] = 0;
        return machine_tag("windows", narrow(host));
    }();
    return tag;
}

bool process_gone(std::uint32_t pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool gone = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return gone;
}

leftover_candidates leftovers;

// Removes the temporaries of this output that a process of this machine left
// behind when it was ended by force. The directory is read once per run.
void remove_leftovers(const std::wstring& directory, const std::wstring& output_name) {
    const run_records_guard guard;
    const std::string key = narrow(directory.c_str());
    if (!leftovers.listed(key)) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((directory + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do leftovers.offer(key, narrow(found.cFileName), this_machine());
            while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    const auto delete_leftover = [&directory](const std::string& name) {
        std::wstring wide;
        return widen(name.c_str(), wide) &&
               (DeleteFileW((directory + wide).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND);
    };
    leftovers.sweep(key, narrow(output_name.c_str()), this_machine(), process_gone, delete_leftover);
}

// The temporary outputs that exist right now, one per output in flight, for
// the console control handler to remove. The lock is held while one is
// created, moved or removed, so the handler never sees one half made.
SRWLOCK temporary_lock = SRWLOCK_INIT;
std::vector<std::wstring> temporaries_in_use;

void forget_temporary(const std::wstring& temporary) {
    for (std::size_t i = 0; i < temporaries_in_use.size(); ++i) {
        if (temporaries_in_use[i] != temporary) continue;
        temporaries_in_use.erase(temporaries_in_use.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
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

struct temporary_guard {
    temporary_guard() { AcquireSRWLockExclusive(&temporary_lock); }
    ~temporary_guard() { ReleaseSRWLockExclusive(&temporary_lock); }
    temporary_guard(const temporary_guard&) = delete;
    temporary_guard& operator=(const temporary_guard&) = delete;
};

constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// Creates a temporary in the directory of `target`, hidden so that no search
// picks it up, named after the output so that a leftover can be told as its
// own. Shared for deleting, so that the control handler can remove it while
// open.
HANDLE create_temporary(const std::wstring& target, std::wstring& temporary) {
    static std::uint32_t counter = 0;
    const std::size_t start = name_start(target);
    const std::wstring directory = target.substr(0, start);
    const std::string output_name = narrow(target.c_str() + start);
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        std::wstring name;
        if (!widen(temporary_name(output_name, this_machine(), GetCurrentProcessId(), ++counter).c_str(), name))
            break;
        temporary = directory + name;
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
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
    if (!system_path(path, target)) return output_open_status::failed;
    if (name_start(target) == target.size()) return output_open_status::is_directory;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const output_open_status judged = judge_existing(target, attributes, source.file);
        if (judged != output_open_status::ok) return judged;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return status_of_error(GetLastError());
    }
    const std::size_t start = name_start(target);
    remove_leftovers(target.substr(0, start), target.substr(start));
    const temporary_guard guard;
    std::wstring temporary;
    const HANDLE file = create_temporary(target, temporary);
    if (file == INVALID_HANDLE_VALUE) return status_of_error(GetLastError());
    temporaries_in_use.push_back(temporary);
    output_attach(out, file, narrow(target.c_str()).c_str());
    out.temporary_path = narrow(temporary.c_str());
    return output_open_status::ok;
}

bool output_still_replaceable(output_stream& out, const input_stream& source) {
    const std::wstring target = wide_of(out.path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    return judge_existing(target, attributes, source.file) == output_open_status::ok;
}

// The temporary loses its hidden attribute, then takes the output's name in
// one move that replaces an existing output.
bool native_commit(output_stream& out) {
    const temporary_guard guard;
    FILE_BASIC_INFO visible{};
    visible.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // The identity is taken once every byte and attribute is set, as a
    // later look at the committed file finds it.
    file_identity identity{};
    bool ok = SetFileInformationByHandle(out.file, FileBasicInfo, &visible, sizeof visible) != 0 &&
              identity_of(out.file, identity);
    ok = CloseHandle(out.file) != 0 && ok;
    const std::wstring temporary = wide_of(out.temporary_path);
    const DWORD replace = out.replace_existing ? MOVEFILE_REPLACE_EXISTING : 0;
    if (ok) ok = MoveFileExW(temporary.c_str(), wide_of(out.path).c_str(), replace) != 0;
    if (!ok) DeleteFileW(temporary.c_str());
    forget_temporary(temporary);
    out.temporary_path.clear();
    if (ok) record_output(identity, out.made_from);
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

bool native_write_at(native_file file, std::uint64_t offset, const void* bytes, std::size_t length) {
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD put = 0;
        if (!WriteFile(file, next, chunk, &put, &at) || put == 0) return false;
        next += put;
        offset += put;
        length -= put;
    }
    // A write at an offset moves a synchronous handle's position after it:
    // back to the end, where later writes go.
    LARGE_INTEGER nowhere{};
    return SetFilePointerEx(file, nowhere, nullptr, FILE_END) != 0;
}

bool native_close(native_file file) { return CloseHandle(file) != 0; }

void native_start_writeback(output_stream&) {}

// MoveFileEx frees what it replaces itself: nothing is held.
void native_release_replaced(output_stream&) {}

bool native_write_found_no_space() {
    const DWORD error = GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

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

// Windows has no write bit on a directory that means anything: whether a
// file can be made there is learnt by making one, hidden, that goes when
// its handle is closed.
bool directory_writable(const char* path) {
    if (path_kind_of(path) != path_kind::directory) return false;
    std::string probe(path);
    if (!probe.empty() && probe.back() != '\\' && probe.back() != '/') probe += '\\';
    probe += ".sorvel-write-probe";
    std::wstring wide;
    if (!system_path(probe.c_str(), wide)) return false;
    wide += std::to_wstring(GetCurrentProcessId());
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(file);
    return true;
}

namespace {

bool is_known_type(DWORD type) { return type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR; }

}  // namespace

// Where the file index cannot be had (Wine refuses it for a standard output
// redirected by a Unix shell), the 128-bit file id is compared instead; a
// volume serial of 0 there means the volume is unknown.
file_match compare_files(native_file a, native_file b) {
    const DWORD type_a = GetFileType(a);
    const bool known_a = is_known_type(type_a);
    const DWORD type_b = GetFileType(b);
    const bool known_b = is_known_type(type_b);
    if (!known_a || !known_b) return file_match::unknown;
    if (type_a != FILE_TYPE_DISK || type_b != FILE_TYPE_DISK) return file_match::different;
    file_identity first;
    file_identity second;
    if (identity_of(a, first) && identity_of(b, second))
        return same_file(first, second) ? file_match::same : file_match::different;
    FILE_ID_INFO id_a;
    FILE_ID_INFO id_b;
    if (!GetFileInformationByHandleEx(a, FileIdInfo, &id_a, sizeof id_a) ||
        !GetFileInformationByHandleEx(b, FileIdInfo, &id_b, sizeof id_b))
        return file_match::unknown;
    if (std::memcmp(&id_a.FileId, &id_b.FileId, sizeof id_a.FileId) != 0) return file_match::different;
    if (id_a.VolumeSerialNumber == id_b.VolumeSerialNumber && id_a.VolumeSerialNumber != 0) return file_match::same;
    if (id_a.VolumeSerialNumber == 0 || id_b.VolumeSerialNumber == 0) return file_match::unknown;
    return file_match::different;
}

bool path_names_file(const char* path, native_file file) {
    // Opened for no access at all, which any sharing mode allows.
    std::wstring wide;
    if (!system_path(path, wide)) return false;
    const HANDLE named = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = compare_files(named, file) == file_match::same;
    CloseHandle(named);
    return same;
}

std::uint64_t file_size_at(const char* path) {
    std::wstring wide;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!system_path(path, wide) || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

bool identity_at(const char* path, file_identity& identity) {
    std::wstring wide;
    if (!system_path(path, wide)) return false;
    const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = identity_of(file, identity);
    CloseHandle(file);
    return known;
}

bool input_identity(const input_stream& in, file_identity& identity) { return identity_of(in.file, identity); }

bool regular_file_at(const char* path, file_identity& identity, bool& known) {
    known = false;
    if (path_kind_of(path) != path_kind::regular_file) return false;
    known = identity_at(path, identity);
    return true;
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

namespace {

// Compares a name part with an upper-case ASCII device name, ignoring the
// case of ASCII letters.
bool equal_ignoring_case(const std::string& part, const char* device) {
    if (part.size() != std::strlen(device)) return false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != device[i]) return false;
    }
    return true;
}

}  // namespace

// Windows takes these names for devices in any directory, with any extension
// and with spaces before it: "nul", "NUL.wav", "com1 .txt", "CONIN$".
bool is_device_name(const char* path) {
    std::string name(path);
    while (!name.empty() && name.back() == ':') name.pop_back();
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] != '\\' && name[start - 1] != '/' && name[start - 1] != ':') --start;
    std::string base = name.substr(start, name.find('.', start) == std::string::npos ? std::string::npos
                                                                                    : name.find('.', start) - start);
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (equal_ignoring_case(base, device)) return true;
    if (base.size() >= 4) {
        const std::string port = base.substr(0, 3);
        const std::string number = base.substr(3);
        const bool digit = number.size() == 1 && number[0] >= '0' && number[0] <= '9';
        // Superscript one, two and three in UTF-8.
        const bool superscript = number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
        if ((digit || superscript) && (equal_ignoring_case(port, "COM") || equal_ignoring_case(port, "LPT")))
            return true;
    }
    return false;
}

run_records_guard::run_records_guard() { AcquireSRWLockExclusive(&records_lock); }
run_records_guard::~run_records_guard() { ReleaseSRWLockExclusive(&records_lock); }

bool identity_of(native_file file, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    const std::int64_t modified = ticks_of(info.ftLastWriteTime);
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified_seconds = modified / TICKS_PER_SECOND;
    identity.modified_fraction = modified % TICKS_PER_SECOND;
    return true;
}
