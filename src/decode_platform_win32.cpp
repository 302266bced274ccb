// Windows side of Sorvel-decode's system services. Paths are UTF-8 and are
// looked at through the same wide form the file functions open them by.
#include "decode_platform.h"
#include "platform_win32.h"
#include "stream_buffers.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>

// A failed attribute query counts as missing only for a file or path that is not found; any other
// error, such as denied access, gives other, so callers never take the name as free. A device name
// is other too.
path_kind path_kind_of(const char* path) {
    std::wstring wide;
    if (!windows_path(path, wide)) return path_kind::other;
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

// Two handles name one file when the volume serial number and both halves of the file index match.
// If either query fails, the answer is false.
bool is_same_file(native_file a, native_file b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool path_names_file(const char* path, native_file file) {
    // Opened for no access at all, which any sharing mode allows.
    std::wstring wide;
    if (!windows_path(path, wide)) return false;
    // Backup semantics let a directory be opened as well, so any existing name can be compared.
    // The handle lives only for the comparison.
    const HANDLE named = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = is_same_file(named, file);
    CloseHandle(named);
    return same;
}

native_file binary_standard_output() {
    // Flushing first sends any text already buffered under the old mode. Binary mode then keeps
    // sample bytes such as 0x0A from being expanded to CR LF.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool is_terminal(native_file file) {
    DWORD mode = 0;
    // Being a character device is not enough, since the null device is one too; only a console
    // also answers GetConsoleMode.
    return GetFileType(file) == FILE_TYPE_CHAR && GetConsoleMode(file, &mode) != 0;
}

bool write_unbuffered(native_file file, const void* bytes, std::size_t length) {
    return native_write_all(file, bytes, length);
}
