// Windows process start-up: the arguments as the system holds them, the
// console, and the control handler that removes a temporary output.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "io/console.h"
#include "io/process.h"
#include "io/win32/win32_internal.h"

#if defined(__MINGW32__)
// Every program expands its patterns itself and takes a plain name as typed,
// so the C runtime must not expand the arguments first (they are replaced by
// platform_arguments anyway, and need not look at the disk). Defined beside
// platform_arguments, which every program calls, so that this definition is
// linked in place of the runtime's own.
extern "C" {
int _dowildcard = 0;
}
#endif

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

namespace {

bool standard_output_closed = false;

}  // namespace

// Windows hands out handles, not the lowest free descriptor: a file the
// program opens never takes the place of a missing standard handle, so there
// is nothing to reopen.
bool platform_setup_process() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    standard_output_closed = output == nullptr || output == INVALID_HANDLE_VALUE;
    console_setup();
    SetConsoleCtrlHandler(remove_temporary_and_end, TRUE);
    return true;
}

bool standard_output_was_closed() { return standard_output_closed; }

namespace {

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

namespace {

bool unattended = false;

}  // namespace

void platform_run_unattended() { unattended = true; }

bool platform_window_of_its_own() {
    // A console made without a window (CREATE_NO_WINDOW: a scheduled task, a
    // service, a program's child) or started hidden: nobody reads it. Asked
    // of KERNEL32 alone, as the program imports no USER32.
    if (GetConsoleWindow() == nullptr) return false;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0 && startup.wShowWindow == SW_HIDE) return false;
    // A console that lists this process alone was made for it: a prompt or a
    // script that started it would be attached too. Its input and output must
    // be that console as well: with either redirected, nobody is there to
    // read.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return false;
    return is_console(GetStdHandle(STD_INPUT_HANDLE)) && is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

void platform_end_of_run() {
    if (unattended || !platform_window_of_its_own()) return;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    print_text("Press any key to close this window.\n");
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

void interruptions_hold() {}
void interruptions_release() {}
