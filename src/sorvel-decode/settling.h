// What --auto decodes a headerless file as: only what is settled, by the
// user's -e/-a/-i/-r, by the file's own identification where it is sure, or
// by the files of its folder, which nearly always share kind and rate.
//
// A folder settles an unsure kind, or an unsure rate, when at least
// FOLDER_SURE_FILES of its identified files, and at least three quarters
// of them, are sure of it and none of those sure files says otherwise. It
// settles a file only where the file agrees with it: an unsure kind whose
// likeliest is the folder's kind, an unsure rate only where the folder's
// kind is settled too and is the file's (or the user gave the kind), and
// nothing for a file whose own sure kind or rate differs from the folder's.
// A rate is sure only with a sure kind: it is measured on that decoding.
#pragma once

#include <cstdint>
#include <string>

#include "identify/identify.h"
#include "sorvel-decode/decode.h"

inline constexpr std::uint32_t FOLDER_SURE_FILES = 5;

// A kind as identification names it, with its start index for ADPCM.
struct kind_answer {
    vox_kind kind = vox_kind::unsure;
    int start_step_index = -1;
};

bool operator==(const kind_answer& a, const kind_answer& b);

// What the identified files of one folder say, file by file.
struct folder_tally {
    std::uint32_t files = 0;
    std::uint32_t sure_kinds = 0;
    std::uint32_t sure_rates = 0;
    kind_answer kind;         // the first sure kind
    int rate = 0;             // the first sure rate
    bool kinds_differ = false;
    bool rates_differ = false;
};

void tally_file(folder_tally& tally, const identification& found);

struct folder_verdict {
    bool kind_settled = false;
    kind_answer kind;
    bool rate_settled = false;
    int rate = 0;
};

folder_verdict verdict_of(const folder_tally& tally);

// The folder of a path, as the report groups files: all before its last
// separator, or "." for a name alone.
std::string folder_of(const std::string& path);

// What the file is decoded as, from what the user gave, its identification
// and its folder's verdict (none: null). False, with the problem, when
// something left to identification is not settled, or the file does not
// sound like audio.
bool choose_settings(const identification& found, const decode_options& options, const folder_verdict* folder,
                     input_choice& choice, std::string& problem);
