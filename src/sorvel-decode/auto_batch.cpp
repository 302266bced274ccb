/*
 * Two batches that settle every file's settings before any decode starts, then hand the list to
 * decode_listed. For --auto, identify_all calls take_identified for each match, which records the
 * file and tallies headerless files per folder. Each folder's tally then becomes a verdict, and
 * choose_settings settles each headerless file with its folder's verdict. With --csv a row per
 * file is built and written only after decoding. For --plan, the plan file is read whole and
 * parsed, and each row becomes a listed_file. A row with a problem is marked so the batch reports
 * it and counts it as failed.
 */
#include "sorvel-decode/auto_batch.h"

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "io/console.h"
#include "io/files.h"
#include "io/run_summary.h"
#include "sorvel-decode/batch.h"
#include "sorvel-decode/identify_report.h"
#include "sorvel-decode/plan_reader.h"
#include "sorvel-decode/report_format.h"
#include "sorvel-decode/settling.h"

using namespace sorvel::codec;

namespace {

// A plan larger than this is not read: a library's plan is a few bytes a file.
constexpr std::uint64_t MAX_PLAN_BYTES = std::uint64_t{256} << 20;

// A headerless file identified, waiting for its folder to be known.
struct identified_entry {
    // listed indexes run.files; folder indexes both run.tallies and the verdicts built from them
    // in the same order.
    std::size_t listed = 0;   // its place in the list
    std::uint32_t folder = 0;
    identification found;
};

// Filled only by take_identified. identified and wave_files hold places in files, so files must
// not be reordered while they are in use.
struct settled_run {
    std::vector<listed_file> files;
    std::vector<identified_entry> identified;
    std::vector<std::size_t> wave_files;   // places of the files read by their header
    std::vector<identification> wave_found;
    std::map<std::string, std::uint32_t> folder_ids;
    std::vector<folder_tally> tallies;
    std::string first_read_path;
};

// Every file gets an entry in files, even an unmatched or unread one. A problem is copied only for
// a file that matched but could not be read. Files read by their header are set aside untallied;
// only headerless read files count toward their folder's verdict.
void take_identified(const identified_file& file, void* context) {
    settled_run& run = *static_cast<settled_run*>(context);
    listed_file listed;
    listed.path = file.path;
    listed.kept_from = file.kept_from;
    listed.no_match = file.no_match;
    if (!file.no_match && !file.read) listed.problem = file.problem;
    run.files.push_back(std::move(listed));
    if (!file.read) return;
    if (run.first_read_path.empty()) run.first_read_path = file.path;
    if (file.wave) {
        run.wave_files.push_back(run.files.size() - 1);
        run.wave_found.push_back(file.found);
        return;
    }
    // A new folder gets the next id, tallies.size(): with two folders known, a third gets 2, and
    // the emplace_back below creates tallies[2]. A folder seen before keeps its id and added is
    // false.
    const auto [at, added] =
        run.folder_ids.try_emplace(folder_of(file.path), static_cast<std::uint32_t>(run.tallies.size()));
    if (added) run.tallies.emplace_back();
    tally_file(run.tallies[at->second], file.found);
    run.identified.push_back({run.files.size() - 1, at->second, file.found});
}

// The CSV row of what was chosen: the settings in the kind, index and rate
// columns, and who settled them; identification's own likeliest kind,
// confidence and levels as it found them.
std::string chosen_row(const std::string& path, const std::string& folders, identification found,
                       const input_choice& choice) {
    // found is a copy, so overwriting kind, index and rate leaves the entry's identification as it
    // was. The start index is -1 for any encoding but ADPCM.
    found.kind = kind_of(choice.encoding, choice.arithmetic);
    found.start_step_index = choice.encoding == vox_encoding::adpcm ? choice.start_step_index : -1;
    found.rate = static_cast<int>(choice.rate);
    found.rate_unsure = false;
    return identification_csv_row(path, found, choice.kind_from, choice.rate_from, folders);
}

// The row of a file left unsettled: what the user gave, and what
// identification found of the rest, with who settled each (the file where
// it was sure), so that the user can fill in what is missing.
std::string unsettled_row(const std::string& path, const std::string& folders, identification found,
                          const decode_options& options) {
    // The file's own sureness is the default. An encoding the user gave replaces it only when it
    // is not ADPCM; a user rate always replaces it.
    settled_by kind_from = kind_settled_by_file(found);
    settled_by rate_from = rate_settled_by_file(found);
    if (!options.auto_encoding && options.encoding != vox_encoding::adpcm) {
        found.kind = kind_of(options.encoding);
        found.start_step_index = -1;
        kind_from = settled_by::user;
    }
    if (!options.auto_rate) {
        found.rate = static_cast<int>(options.rate);
        found.rate_unsure = false;
        rate_from = settled_by::user;
    }
    return identification_csv_row(path, found, kind_from, rate_from, folders);
}

// A batch that never started prints no count line and fails.
int finish_batch(const batch_counts& counts, bool ok) {
    if (!counts.started) return DECODE_FAILED;
    print_error_formatted("%s\n", run_counts(counts.decoded, "decoded", counts.failed, true).c_str());
    return ok && counts.failed == 0 ? DECODE_OK : DECODE_FAILED;
}

}  // namespace

// Verdicts are built only after every file is identified, since a folder's verdict needs all of
// its files.
int decode_settled_matches(char** patterns, int pattern_count, const decode_options& options, int threads) {
    settled_run run;
    if (!identify_all(patterns, pattern_count, threads, take_identified, &run)) return DECODE_FAILED;
    std::vector<folder_verdict> verdicts;
    verdicts.reserve(run.tallies.size());
    for (const folder_tally& tally : run.tallies) verdicts.push_back(verdict_of(tally));

    std::string csv;
    // Headerless files' rows come first, in the order they were identified; rows for files read by
    // their header follow.
    for (const identified_entry& entry : run.identified) {
        listed_file& file = run.files[entry.listed];
        std::string why;
        file.chosen = choose_settings(entry.found, options, &verdicts[entry.folder], file.choice, why);
        // An unsettled file keeps chosen false and carries the problem, so start_file reports it
        // and counts it as failed instead of decoding it.
        if (!file.chosen) file.problem = {file.path, why};
        if (options.csv != nullptr) {
            const std::string folders = kept_folders(file.path, file.kept_from);
            csv += (file.chosen ? chosen_row(file.path, folders, entry.found, file.choice)
                                : unsettled_row(file.path, folders, entry.found, options)) +
                   "\r\n";
        }
    }
    if (options.csv != nullptr) {
        for (std::size_t i = 0; i < run.wave_files.size(); ++i) {
            const identification& found = run.wave_found[i];
            const listed_file& file = run.files[run.wave_files[i]];
            csv += identification_csv_row(file.path, found, settled_by::file, settled_by::file,
                                          kept_folders(file.path, file.kept_from)) +
                   "\r\n";
        }
    }
    // Only what a file's turn needs is kept while the files are decoded.
    run.identified = {};
    run.wave_found = {};

    // The CSV is written after decoding, and only when the batch could start; a write failure
    // makes the exit status a failure.
    const batch_counts counts = decode_listed(run.files, options, threads);
    bool ok = true;
    if (counts.started && options.csv != nullptr && !write_report_csv(options.csv, run.first_read_path, csv))
        ok = false;
    return finish_batch(counts, ok);
}

int decode_plan(const decode_options& options, int threads) {
    input_stream plan_in;
    if (!input_open(plan_in, options.plan)) {
        report(options.plan, path_kind_of(options.plan) == path_kind::missing ? "no such file"
                                                                              : "cannot be opened for reading");
        return DECODE_FAILED;
    }
    // Checked before the buffer below is sized from plan_in.size, so no larger allocation is
    // tried.
    if (plan_in.size > MAX_PLAN_BYTES) {
        report(options.plan, "is too large for a plan (more than 256 MiB)");
        return DECODE_FAILED;
    }
    // No output of the run replaces the plan.
    protect_input(plan_in);
    std::string text(static_cast<std::size_t>(plan_in.size), '\0');
    std::size_t got = 0;
    if (input_read(plan_in, text.data(), text.size(), got) == read_status::failed) {
        report(options.plan, "read error");
        return DECODE_FAILED;
    }
    // Trims the buffer if fewer bytes came than the size said.
    text.resize(got);
    std::vector<plan_row> rows;
    std::string problem;
    if (!read_plan(text, rows, problem)) {
        report(options.plan, problem.c_str());
        return DECODE_FAILED;
    }
    if (rows.empty()) {
        report(options.plan, "names no file to decode");
        return DECODE_FAILED;
    }
    text = {};
    // One listed_file per row, in row order. A row with a problem keeps chosen false and is
    // reported and counted as failed by the batch.
    std::vector<listed_file> files(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const plan_row& row = rows[i];
        listed_file& file = files[i];
        file.path = row.path;
        if (!row.problem.empty()) {
            // A row with no path is named by the plan's own path in its message.
            file.problem = {row.path.empty() ? std::string(options.plan) : printable_name(row.path), row.problem};
            continue;
        }
        input_choice& choice = file.choice;
        // When format_of gives nothing, the choice's encoding and arithmetic stay as input_choice
        // sets them.
        if (const voice_format* format = format_of(row.kind)) {
            choice.encoding = format->encoding;
            choice.arithmetic = format->arithmetic;
        }
        // The default start index for multiply ADPCM; a row's own index of 0 or more replaces it
        // below.
        if (row.kind == vox_kind::multiply_adpcm) choice.start_step_index = MULTIPLY_INITIAL_STEP_INDEX;
        // Fails when output_folder is not the trailing part of the path's folders, and the row is
        // skipped with that message.
        if (!kept_from_folders(row.path, row.output_folder, file.kept_from)) {
            file.problem = {printable_name(row.path), "its output_folder '" + printable_name(row.output_folder) +
                                                          "' is not the end of its own folders: skipped"};
            continue;
        }
        if (row.start_step_index >= 0) choice.start_step_index = row.start_step_index;
        choice.rate = row.rate;
        file.chosen = true;
    }
    rows = {};
    const batch_counts counts = decode_listed(files, options, threads);
    // The plan stays open, and so protected, until every file is decoded.
    input_close(plan_in);
    // Passing true still fails the run if the batch did not start or any file failed.
    return finish_batch(counts, true);
}
