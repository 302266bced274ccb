// Starts a Windows program the way something other than a prompt starts it,
// for the Windows tests: with CreateProcess and CREATE_NO_WINDOW (a scheduled
// task, a service wrapper, .NET's Process.Start with CreateNoWindow) or
// CREATE_NEW_CONSOLE (Explorer's double-click or dropped files), its standard
// handles those of that console. Waits up to the given milliseconds, then
// prints "ended STATUS", or "waiting" and ends the program by force. Given a
// FILE, says "waiting" once the file has been there for three seconds with
// the program still running (its work done, it waits for a key).
// Usage: launch.exe no-window|new-console MILLISECONDS COMMAND-LINE [FILE]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 && argc != 5) {
        std::fputs("usage: launch no-window|new-console MILLISECONDS COMMAND-LINE [FILE]\n", stderr);
        return 2;
    }
    const std::wstring how = argv[1];
    const DWORD flags = how == L"no-window" ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE;
    const DWORD wait = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    std::wstring command_line = argv[3];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("not started: %lu\n", GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    const wchar_t* file = argc == 5 ? argv[4] : nullptr;
    constexpr DWORD STEP = 100;
    constexpr DWORD SETTLED = 3000;
    DWORD file_seen = 0;
    DWORD waited = 0;
    DWORD outcome = WAIT_TIMEOUT;
    while (waited < wait && file_seen < SETTLED) {
        outcome = WaitForSingleObject(process.hProcess, STEP);
        if (outcome == WAIT_OBJECT_0) break;
        waited += STEP;
        if (file != nullptr && GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES) file_seen += STEP;
    }
    if (outcome == WAIT_OBJECT_0) {
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        std::printf("ended %lu\n", status);
    } else {
        std::printf("waiting\n");
        TerminateProcess(process.hProcess, 255);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hProcess);
    return 0;
}
