// Windows standard output and error: UTF-16 to a console, whatever the
// script; the ANSI code page when redirected, with "?" for what it cannot
// hold.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/console.h"
#include "io/standard_streams.h"
#include "io/win32/win32_internal.h"

namespace {

// Where one stream's text goes: a console, in UTF-16, or the C runtime's
// FILE, redirected, in the ANSI code page.
struct text_stream {
    std::FILE* file;
    HANDLE console;  // nullptr when redirected
};

// Set once at start-up, before anything is printed. Standard output's text
// goes to standard error when standard output carries the VOX data.
text_stream text_out{stdout, nullptr};
text_stream text_err{stderr, nullptr};

HANDLE console_of(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle
                                                                                                      : nullptr;
}

constexpr std::size_t PRINT_CHUNK_UNITS = 256;

// Hands UTF-16 text to the console, or to the C runtime's FILE in the ANSI
// code page, where a character the code page cannot hold shows as "?"
// (never a best-fit look-alike).
void emit(const text_stream& to, const wchar_t* units, std::size_t count) {
    if (count == 0) return;
    if (to.console != nullptr) {
        DWORD written = 0;
        WriteConsoleW(to.console, units, static_cast<DWORD>(count), &written, nullptr);
        return;
    }
    const UINT code_page = GetACP();
    const bool utf8 = code_page == CP_UTF8;
    char bytes[PRINT_CHUNK_UNITS * 4];
    const int length = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, units, static_cast<int>(count),
                                           bytes, sizeof bytes, utf8 ? nullptr : "?", nullptr);
    if (length > 0) std::fwrite(bytes, 1, static_cast<std::size_t>(length), to.file);
}

void print_to(const text_stream& to, const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t length = std::strlen(text);
    wchar_t units[PRINT_CHUNK_UNITS];
    std::size_t count = 0;
    for (std::size_t i = 0; i < length;) {
        std::uint32_t character = decode_utf8(bytes, length, i);
        if (character == NOT_A_CHARACTER) character = REPLACEMENT_CHARACTER;
        // The console gets the line ends that text mode gives a file.
        if (to.console != nullptr && character == '\n') units[count++] = L'\r';
        count += put_utf16(character, units + count);
        if (count > PRINT_CHUNK_UNITS - 3) {
            emit(to, units, count);
            count = 0;
        }
    }
    emit(to, units, count);
}

void print_formatted_to(const text_stream& to, const char* format, std::va_list arguments) {
    char text[1024];
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof text) {
        print_to(to, text);
    } else if (length > 0) {
        // Only a long path makes it here.
        std::string long_text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(long_text.data(), long_text.size(), format, again);
        print_to(to, long_text.c_str());
    }
    va_end(again);
}

}  // namespace

void console_setup() {
    text_out.console = console_of(STD_OUTPUT_HANDLE);
    text_err.console = console_of(STD_ERROR_HANDLE);
    // Redirected text goes through the C runtime's standard output, which
    // stays in text mode ("\n" goes out as CR LF).
    if (text_out.console != nullptr)
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

void console_use_standard_error() {
    std::fflush(stdout);
    text_out = text_err;
}

void print_text(const char* text) { print_to(text_out, text); }

void print_formatted(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    print_formatted_to(text_out, format, arguments);
    va_end(arguments);
}

void print_error_text(const char* text) { print_to(text_err, text); }

void print_error_formatted(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    print_formatted_to(text_err, format, arguments);
    va_end(arguments);
}

void print_done() { std::fflush(text_out.file); }

const char* spreadsheet_preamble() { return "\xEF\xBB\xBF"; }
