// What --auto decodes a file as, from what the user gave, the file's own
// identification and the sure files of its folder: each rule on findings
// made up here, so that the rules are checked whatever identification
// makes of a signal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/adpcm.h"
#include "sorvel-decode/settling.h"

using namespace sorvel::codec;

namespace {

// Builds an identification on which identification is fully sure: kind and likeliest agree, the
// rate is not unsure and its confidence is 0.99. The start step index defaults to -1 when none is
// given.
identification sure(vox_kind kind, int rate, int index = -1) {
    identification found;
    found.kind = kind;
    found.likeliest = kind;
    found.start_step_index = index;
    found.rate = rate;
    found.rate_confidence = 0.99;
    found.rate_unsure = false;
    return found;
}

// Keeps the likeliest kind, rate and index of a sure finding but marks the kind unsure, so the
// kind can only come from the folder.
identification unsure_kind(vox_kind likeliest, int rate, int index = -1) {
    identification found = sure(likeliest, rate, index);
    found.kind = vox_kind::unsure;
    return found;
}

// Takes its argument by value and returns the changed copy, so a shared constant such as
// DIALOGIC_8000 stays sure while a variant gets an unsure rate with confidence 0.4.
identification unsure_rate(identification found) {
    found.rate_unsure = true;
    found.rate_confidence = 0.4;
    return found;
}

// The sure file that fills the folders of most cases: Dialogic ADPCM at 8000 Hz with start step
// index 16.
const identification DIALOGIC_8000 = sure(vox_kind::dialogic_adpcm, 8000, 16);

// A folder's verdict from its files.
folder_verdict folder_of_files(const std::vector<identification>& files) {
    // Passes every file through tally_file in order before asking for the verdict. The file under
    // test must be in the list itself, so a folder of five sure files plus one unsure file is six
    // entries.
    folder_tally tally;
    for (const identification& found : files) tally_file(tally, found);
    return verdict_of(tally);
}

std::vector<identification> copies(const identification& found, std::size_t count) {
    return std::vector<identification>(count, found);
}

// Leaves all four of encoding, arithmetic, step index and rate to be settled automatically, so
// nothing counts as given by the user.
decode_options auto_options() {
    decode_options options;
    options.auto_encoding = options.auto_arithmetic = options.auto_step_index = options.auto_rate = true;
    return options;
}

// One row of the table. When decoded is false, only problem is compared; the encoding, index, rate
// and both settled_by fields are left at zero or {} and never read.
struct settling_case {
    const char* what;
    std::vector<identification> folder;  // every identified file of the folder, this one included
    identification file;
    bool decoded;
    vox_encoding encoding;
    int index;
    std::uint32_t rate;
    settled_by kind_from;
    settled_by rate_from;
    std::string problem;
};

// Appends count copies of the extra finding to a by-value copy of the list, so the list given by
// the caller is unchanged.
std::vector<identification> with(std::vector<identification> files, const identification& more,
                                 std::size_t count = 1) {
    files.insert(files.end(), count, more);
    return files;
}

// The cases pin the folder rules by counts. Four sure files plus the unsure one fail, but five
// pass, so at least five sure files are needed. Six sure of nine (about 0.67) fail, while six of
// eight (0.75) pass. A single sure file of another kind, start index or rate among eight sure ones
// is enough to stop the folder from settling.
TEST(AutoSettling, ByTheFileItsFolderOrNothing) {
    const identification quiet = unsure_kind(vox_kind::dialogic_adpcm, 8000, 16);
    const identification vague = unsure_rate(DIALOGIC_8000);
    const identification both = unsure_rate(quiet);
    const identification as_ulaw = unsure_kind(vox_kind::ulaw, 8000);
    const identification noise = unsure_rate(unsure_kind(vox_kind::alaw, 6000));
    identification text;
    text.kind = vox_kind::not_audio;
    // The message expected whenever neither the file nor its folder settles the kind.
    const std::string unsure = "unsure what it holds: name -e/-a/-r";
    const settling_case cases[] = {
        {"sure by itself", {DIALOGIC_8000}, DIALOGIC_8000, true, vox_encoding::adpcm, 16, 8000, settled_by::file,
         settled_by::file, ""},
        {"alone and unsure", {quiet}, quiet, false, {}, 0, 0, {}, {}, unsure},
        {"kind from five sure files", with(copies(DIALOGIC_8000, 5), quiet), quiet, true, vox_encoding::adpcm, 16,
         8000, settled_by::folder, settled_by::folder, ""},
        {"rate from five sure files", with(copies(DIALOGIC_8000, 5), vague), vague, true, vox_encoding::adpcm, 16,
         8000, settled_by::file, settled_by::folder, ""},
        {"both from the folder", with(copies(DIALOGIC_8000, 5), both), both, true, vox_encoding::adpcm, 16, 8000,
         settled_by::folder, settled_by::folder, ""},
        {"four sure files are too few", with(copies(DIALOGIC_8000, 4), quiet), quiet, false, {}, 0, 0, {}, {},
         unsure},
        {"under three quarters sure", with(copies(DIALOGIC_8000, 6), quiet, 3), quiet, false, {}, 0, 0, {}, {},
         unsure},
        {"three quarters sure", with(copies(DIALOGIC_8000, 6), quiet, 2), quiet, true, vox_encoding::adpcm, 16, 8000,
         settled_by::folder, settled_by::folder, ""},
        {"one sure file of another kind",
         with(with(copies(DIALOGIC_8000, 8), sure(vox_kind::ulaw, 8000)), quiet), quiet, false, {}, 0, 0, {}, {},
         unsure},
        {"one sure file of another start index",
         with(with(copies(DIALOGIC_8000, 8), sure(vox_kind::dialogic_adpcm, 8000, 0)), quiet), quiet, false, {}, 0,
         0, {}, {}, unsure},
        {"one sure file of another rate",
         with(with(copies(DIALOGIC_8000, 8), sure(vox_kind::dialogic_adpcm, 6000, 16)), vague), vague, false, {}, 0,
         0, {}, {}, "unsure what it holds: its rate, perhaps 8000 Hz: name -r"},
        {"likeliest another kind than the folder's", with(copies(DIALOGIC_8000, 5), as_ulaw), as_ulaw, false, {}, 0,
         0, {}, {}, unsure},
        {"its sure kind is not the folder's", with(copies(DIALOGIC_8000, 9), unsure_rate(sure(vox_kind::alaw, 8000))),
         unsure_rate(sure(vox_kind::alaw, 8000)), false, {}, 0, 0, {}, {},
         "unsure what it holds: its rate, perhaps 8000 Hz: name -r"},
        {"noise in a sure folder of another likeliest", with(copies(DIALOGIC_8000, 9), noise), noise, false, {}, 0,
         0, {}, {}, unsure},
        {"not audio, whatever its folder", with(copies(DIALOGIC_8000, 9), text), text, false, {}, 0, 0, {}, {},
         "does not sound like audio of any kind: name -e/-a/-r to decode it anyway"},
        {"multiply from its folder", with(copies(sure(vox_kind::multiply_adpcm, 6000, 0), 5), unsure_kind(vox_kind::multiply_adpcm, 6000, 0)),
         unsure_kind(vox_kind::multiply_adpcm, 6000, 0), true, vox_encoding::adpcm, 0, 6000, settled_by::folder,
         settled_by::folder, ""},
        {"a rate only with the folder's kind",
         with(with(copies(DIALOGIC_8000, 8), sure(vox_kind::ulaw, 8000)), vague), vague, false, {}, 0, 0, {}, {},
         "unsure what it holds: its rate, perhaps 8000 Hz: name -r"},
    };
    // Each case gets its own folder verdict, choice and problem, so nothing carries over between
    // rows. SCOPED_TRACE labels any failure with the case's name.
    for (const settling_case& c : cases) {
        SCOPED_TRACE(c.what);
        const folder_verdict folder = folder_of_files(c.folder);
        input_choice choice;
        std::string problem;
        EXPECT_EQ(choose_settings(c.file, auto_options(), &folder, choice, problem), c.decoded);
        EXPECT_EQ(problem, c.problem);
        // A refused file's choice is left unchecked; only its message counts.
        if (!c.decoded) continue;
        EXPECT_EQ(choice.encoding, c.encoding);
        EXPECT_EQ(choice.start_step_index, c.index);
        EXPECT_EQ(choice.rate, c.rate);
        EXPECT_EQ(choice.kind_from, c.kind_from);
        EXPECT_EQ(choice.rate_from, c.rate_from);
    }
}

// What the user gives is taken as given, and only the rest is identified:
// with -r, an unsure rate no longer matters;
// with -e naming a kind that is not ADPCM, no kind is identified.
TEST(AutoSettling, WhatTheUserGivesWins) {
    // With the rate named as 7000 and no folder (nullptr), the file's unsure 8000 Hz guess no
    // longer blocks decoding. The kind is still the file's own, because that is sure.
    decode_options rate_given = auto_options();
    rate_given.auto_rate = false;
    rate_given.rate = 7000;
    input_choice choice;
    std::string problem;
    ASSERT_TRUE(choose_settings(unsure_rate(DIALOGIC_8000), rate_given, nullptr, choice, problem)) << problem;
    EXPECT_EQ(choice.rate, 7000u);
    EXPECT_EQ(choice.rate_from, settled_by::user);
    EXPECT_EQ(choice.kind_from, settled_by::file);

    // With the kind given, an unsure rate is the folder's where its rate
    // is settled.
    const folder_verdict folder = folder_of_files(with(copies(DIALOGIC_8000, 5), unsure_rate(DIALOGIC_8000)));
    // The user names μ-law while the folder's files are Dialogic ADPCM. The unsure rate still
    // takes the folder's settled 8000 Hz over the file's 6000 guess. Contrast this with the last
    // table case, where an automatically chosen kind must be the folder's for the folder's rate to
    // apply.
    decode_options only_rate = auto_options();
    only_rate.auto_encoding = only_rate.auto_arithmetic = only_rate.auto_step_index = false;
    only_rate.encoding = vox_encoding::mulaw;
    ASSERT_TRUE(choose_settings(unsure_rate(sure(vox_kind::ulaw, 6000)), only_rate, &folder, choice, problem))
        << problem;
    EXPECT_EQ(choice.rate, 8000u);
    EXPECT_EQ(choice.rate_from, settled_by::folder);
    EXPECT_EQ(choice.kind_from, settled_by::user);

    decode_options kind_given = auto_options();
    kind_given.auto_encoding = false;
    kind_given.encoding = vox_encoding::alaw;
    // Cleared so that the message streamed after a failed ASSERT belongs to this call alone.
    problem.clear();
    // The file is sure it holds μ-law at 11025 Hz. The user's A-law replaces the kind, but the
    // rate is still taken from the file.
    ASSERT_TRUE(choose_settings(sure(vox_kind::ulaw, 11025), kind_given, nullptr, choice, problem)) << problem;
    EXPECT_EQ(choice.encoding, vox_encoding::alaw);
    EXPECT_EQ(choice.kind_from, settled_by::user);
    EXPECT_EQ(choice.rate, 11025u);

    // Only the ADPCM arithmetic is given. The file's sure Dialogic kind still settles everything
    // else, while the chosen arithmetic is the user's multiply.
    decode_options arithmetic_given = auto_options();
    arithmetic_given.auto_arithmetic = false;
    arithmetic_given.arithmetic = adpcm_arithmetic::multiply;
    problem.clear();
    ASSERT_TRUE(choose_settings(DIALOGIC_8000, arithmetic_given, nullptr, choice, problem)) << problem;
    EXPECT_EQ(choice.arithmetic, adpcm_arithmetic::multiply);
}

}  // namespace
