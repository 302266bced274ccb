// Windows standard output: UTF-16 to a console, whatever the script; the ANSI
// code page when redirected, with "?" for what it cannot hold.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/console.h"
#include "io/standard_streams.h"
#include "io/win32/win32_internal.h"

namespace {

// Set once at start-up, before anything is printed.
bool output_is_console = false;
HANDLE console_output = nullptr;
// Where redirected text goes: standard output, or standard error when
// standard output carries the VOX data.
std::FILE* text_out = stdout;

constexpr std::size_t PRINT_CHUNK_UNITS = 256;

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
    if (length > 0) std::fwrite(bytes, 1, static_cast<std::size_t>(length), text_out);
}

}  // namespace

void console_setup() {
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
}

void console_use_standard_error() {
    std::fflush(stdout);
    text_out = stderr;
    console_output = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    output_is_console = console_output != nullptr && console_output != INVALID_HANDLE_VALUE &&
                        GetConsoleMode(console_output, &mode) != 0;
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

void print_done() { std::fflush(text_out); }
