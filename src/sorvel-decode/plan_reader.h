// Reading a plan: a CSV in the form `--identify --csv` and `--auto --csv`
// write, perhaps edited in a spreadsheet, that says for each file what it
// holds. Its columns are found by the names in its first line ("file",
// "kind" and "rate" are needed; "start_step_index" and "rate_unsure" are
// read when there; others are ignored), its cells separated by commas, or
// by semicolons where the first line has no comma (as spreadsheets of some
// languages save), and quoted as CSV quotes them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "identify/identify.h"

// One row of a plan: the file's name (read back to its bytes), its kind,
// start index (-1: the arithmetic's own) and rate, or why it is skipped.
struct plan_row {
    std::size_t line = 0;   // where the row starts in the plan, from 1
    std::string path;
    vox_kind kind = vox_kind::unsure;
    int start_step_index = -1;
    unsigned rate = 0;
    std::string output_folder;  // the folders its output keeps below -o DIR; empty: none
    std::string problem;    // set: the row is skipped, for this reason
};

// Reads the rows of a plan's text; false, with the problem, when its first
// line lacks a needed column. Rows without a single cell filled are passed
// over.
bool read_plan(std::string_view text, std::vector<plan_row>& rows, std::string& problem);
