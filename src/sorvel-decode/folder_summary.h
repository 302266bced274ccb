// The files of a library by folder: what --identify's summary says of each
// folder (the kinds and rates found, how many agree, which files differ)
// and what --auto takes from it (settling.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "identify/identify.h"
#include "sorvel-decode/settling.h"

// What the summary keeps of one identified file: a few bytes and its name.
struct summary_file {
    std::uint32_t folder = 0;
    kind_answer kind;    // vox_kind::unsure or not_audio when not sure
    int rate = 0;        // 0 when not sure
    std::string path;
};

struct folder_summary {
    std::vector<std::string> names;  // the folders, in the order first met
    std::map<std::string, std::uint32_t> ids;
    std::vector<folder_tally> tallies;
    std::vector<summary_file> files;
};

// Adds one identified headerless file; returns its folder's number.
std::uint32_t add_to_summary(folder_summary& summary, const std::string& path, const identification& found);

// Prints a blank line, then each folder's summary, e.g.
//   Folder 'prompts': 12 files: 10 dialogic-adpcm index 16, 1 ulaw, 1 unsure; 11 at 8000 Hz, 1 unsure;
//   --auto takes its kind and rate for unsure files
//     differs: 'prompts/x.vox' (ulaw, 8000 Hz)
// (the first two on one line); nothing when no file was identified.
void print_summary(const folder_summary& summary);
