// Windows standard input spooled into a temporary file that the system
// deletes when its handle is closed, however the process ends.
#include <windows.h>

#include <string>

#include "io/standard_streams.h"
#include "io/stream_buffers.h"

namespace {

// A hidden temporary in the user's temporary folder, deleted on close.
HANDLE unnamed_temporary() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return INVALID_HANDLE_VALUE;
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(folder, L"svl", 0, name) == 0) return INVALID_HANDLE_VALUE;
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) DeleteFileW(name);
    return file;
}

}  // namespace

spool_status spool_standard_input(input_stream& in) {
    const HANDLE source = GetStdHandle(STD_INPUT_HANDLE);
    if (source == nullptr || source == INVALID_HANDLE_VALUE) return spool_status::read_failed;
    const HANDLE spool = unnamed_temporary();
    if (spool == INVALID_HANDLE_VALUE) return spool_status::no_room;
    unsigned char buffer[STREAM_BUFFER_BYTES];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(source, buffer, sizeof buffer, &count, nullptr)) {
            // The writer closing its end of a pipe is the end of the input.
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            CloseHandle(spool);
            return spool_status::read_failed;
        }
        if (count == 0) break;
        if (!write_all(spool, buffer, count)) {
            CloseHandle(spool);
            return spool_status::no_room;
        }
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(spool, &size)) {
        CloseHandle(spool);
        return spool_status::no_room;
    }
    input_attach(in, spool, static_cast<std::uint64_t>(size.QuadPart));
    return spool_status::ok;
}

bool open_scratch(input_stream& in) {
    const HANDLE scratch = unnamed_temporary();
    if (scratch == INVALID_HANDLE_VALUE) return false;
    input_attach(in, scratch, 0);
    return true;
}

bool standard_input_is_terminal() {
    DWORD mode = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    return input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0;
}
