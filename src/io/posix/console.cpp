// POSIX standard output: the program's bytes as they are.
#include <cstdarg>
#include <cstdio>

#include "io/console.h"

void print_text(const char* text) { std::fputs(text, stdout); }

void print_formatted(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

void print_done() { std::fflush(stdout); }
