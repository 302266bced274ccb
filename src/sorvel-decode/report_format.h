// How Sorvel-decode writes what identification found: the rows of
// --identify on standard output and the CSV of --csv.
#pragma once

#include <string>
#include <string_view>

#include "identify/identify.h"

// One line of the report, without a newline: the name, then the kind (for an
// unsure one, the likeliest in parentheses), the start index, the rate with
// its confidence, the duration, peak, DC offset and clipped share, e.g.
//   "hello.vox  dialogic-adpcm  index 16  8000 Hz (92%)  3.00 s  peak 21344  dc -12  clipped 0.0%"
std::string identification_row(std::string_view name, const identification& found);

// The CSV header line and one row, each without a newline; the name quoted
// as CSV asks when it holds a comma, quote or line break.
std::string identification_csv_header();
std::string identification_csv_row(std::string_view name, const identification& found);
