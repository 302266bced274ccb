// Standard output, where Sorvel prints everything it has to say, and
// standard error, where Sorvel-decode's messages go. Paths in the
// text are the program's own byte strings: passed through as they are on
// POSIX; UTF-8 on Windows, where a console shows them as typed, in any
// script, and redirected text is in the ANSI code page, with "?" for a
// character that page cannot hold (for display only: the files read and
// written are the ones named).
#pragma once

void print_text(const char* text);
#if defined(__MINGW32__)
// MinGW's own C99 formatting, not the Microsoft runtime's.
[[gnu::format(gnu_printf, 1, 2)]]
#else
[[gnu::format(printf, 1, 2)]]
#endif
void print_formatted(const char* format, ...);

// The same on standard error, where Sorvel-decode's messages go: names show
// and are written alike in both programs.
void print_error_text(const char* text);
#if defined(__MINGW32__)
[[gnu::format(gnu_printf, 1, 2)]]
#else
[[gnu::format(printf, 1, 2)]]
#endif
void print_error_formatted(const char* format, ...);

// Writes out everything printed so far. Called once a file's outcome is
// printed, so that every decided file's lines are on standard output
// whatever ends the run afterwards (a signal's handler writes nothing out).
void print_done();

// What a CSV file that a spreadsheet opens starts with: on Windows the UTF-8
// byte-order mark, without which Excel reads its names in the ANSI code page
// ("CafÃ©"); nothing on POSIX, where tools read UTF-8 without one.
const char* spreadsheet_preamble();
