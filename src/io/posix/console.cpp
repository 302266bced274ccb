// POSIX standard output: the program's bytes as they are; standard error
// instead when standard output carries the VOX data.
#include <cstdarg>
#include <cstdio>

#include "io/console.h"
#include "io/standard_streams.h"

namespace {

std::FILE* text_out = stdout;

}  // namespace

void console_use_standard_error() { text_out = stderr; }

void print_text(const char* text) { std::fputs(text, text_out); }

void print_formatted(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(text_out, format, arguments);
    va_end(arguments);
}

void print_error_text(const char* text) { std::fputs(text, stderr); }

void print_error_formatted(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

void print_done() { std::fflush(text_out); }

const char* spreadsheet_preamble() { return ""; }
