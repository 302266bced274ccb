// How Sorvel-decode writes what identification found: the rows of
// --identify on standard output, the CSV of --csv, and the names in both,
// which a plan (--plan) reads back to the byte.
#pragma once

#include <string>
#include <string_view>

#include "identify/identify.h"

// A file's name as the report prints it: every byte that could split a row,
// drive a terminal or make the text other than UTF-8 is written "<XX>",
// its value in two hexadecimal digits: the control characters (0x00 to
// 0x1F and 0x7F), the C1 controls U+0080 to U+009F (as "<C2><9B>"), every
// byte that is not part of well-formed UTF-8, and "<" itself ("<3C>"),
// which no Windows name holds. Every other name is printed as it is.
std::string printable_name(std::string_view name);

// The name a printed one stands for: each "<XX>" back to its byte; a "<"
// not followed by two hexadecimal digits and ">" is taken as it stands.
std::string name_from_printable(std::string_view printed);

// The CSV's cell of a name, before CSV quoting: the printable name, with a
// "'" before it when it begins with "=", "+", "-", "@", a tab, a carriage
// return or "'", so that a spreadsheet shows it as text and never takes it
// for a formula.
std::string csv_name_cell(std::string_view name);

// The name a CSV cell (its quoting already taken off) stands for: the guard
// "'" taken off again, then the printable form read back.
std::string name_from_csv_cell(std::string_view cell);

// Who settled a decode's kind or rate, as the CSV's kind_from and rate_from
// columns name it: "user" (-e/-a/-i/-r), "file" (identified, or its wave
// header), "folder" (the sure files of its folder) or "" (nobody: unsure).
enum class settled_by : unsigned char { nobody, user, file, folder };
const char* settled_by_name(settled_by who);

// One line of the report, without a newline: the printable name, then the
// kind (for an unsure one, the likeliest in parentheses), the start index,
// the rate with its confidence, the duration, peak, DC offset and clipped
// share, e.g.
//   "hello.vox  dialogic-adpcm  index 16  8000 Hz (92%)  3.00 s  peak 21344  dc -12  clipped 0.0%"
std::string identification_row(std::string_view name, const identification& found);

// The CSV header line and one row, each without a newline: the name's cell
// quoted as CSV asks when it holds a comma or a quote; the last two
// columns say who settled the kind and the rate.
std::string identification_csv_header();

// What the rate was decided on, as the rows and the CSV name it: "tones",
// "hum", "band", "speech", "fits-none", or "" for nothing.
const char* rate_basis_name(rate_basis basis);
// `output_folder`: the folders the file's output keeps below -o DIR (those
// of a `**` match below the pattern's fixed ones), empty for none.
std::string identification_csv_row(std::string_view name, const identification& found,
                                   settled_by kind_from, settled_by rate_from,
                                   std::string_view output_folder = {});

// Who settled what identification says of a file by itself: the file where
// it is sure, nobody where it is not; its rate is sure only with its kind.
settled_by kind_settled_by_file(const identification& found);
settled_by rate_settled_by_file(const identification& found);
