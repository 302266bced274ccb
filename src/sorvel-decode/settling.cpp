/*
 * Settles each input's decode settings from its identification, the user's options and the verdict
 * of its folder. verdict_of reads a tally that tally_file has fed with a folder's identifications,
 * so every file of a folder is tallied before the verdict goes to choose_settings; folder_of gives
 * the folder key a path is grouped under. choose_settings keeps what the user named, then takes
 * the file's own sure answer, and the folder's only where the file is unsure and contradicts
 * nothing the folder settled.
 */
#include "sorvel-decode/settling.h"

#include <cstdio>

#include "io/search.h"

using namespace sorvel::codec;

namespace {

bool kind_is_sure(const identification& found) { return vox_kind_is_audio(found.kind); }

// Sure only where rate_settled_by_file says so, which needs a sure kind and a rate not marked
// unsure.
bool rate_is_sure(const identification& found) { return rate_settled_by_file(found) == settled_by::file; }

// Non-ADPCM kinds drop their index to -1, so two ulaw answers compare equal whatever index
// identification reported.
kind_answer answer_of(vox_kind kind, int start_step_index) {
    const bool adpcm = kind == vox_kind::dialogic_adpcm || kind == vox_kind::multiply_adpcm;
    return {kind, adpcm ? start_step_index : -1};
}

// Whether the file's own sure answers, of what is left to identification,
// agree with what the folder settles.
bool agrees_with_folder(const identification& found, const folder_verdict& folder, bool kind_needed,
                        bool rate_needed) {
    // Only a sure answer of the file against a settled one of the folder, on something left to
    // identification, can disagree; an unsure file always agrees.
    if (kind_needed && kind_is_sure(found) && folder.kind_settled &&
        !(answer_of(found.kind, found.start_step_index) == folder.kind))
        return false;
    if (rate_needed && rate_is_sure(found) && folder.rate_settled && found.rate != folder.rate) return false;
    return true;
}

std::int32_t own_start(adpcm_arithmetic arithmetic) {
    return arithmetic == adpcm_arithmetic::multiply ? MULTIPLY_INITIAL_STEP_INDEX : INITIAL_STEP_INDEX;
}

}  // namespace

bool operator==(const kind_answer& a, const kind_answer& b) {
    return a.kind == b.kind && a.start_step_index == b.start_step_index;
}

void tally_file(folder_tally& tally, const identification& found) {
    ++tally.files;
    if (kind_is_sure(found)) {
        const kind_answer answer = answer_of(found.kind, found.start_step_index);
        // The first sure answer becomes the reference and stays; any later one that differs only
        // sets the flag.
        if (tally.sure_kinds == 0) tally.kind = answer;
        else if (!(answer == tally.kind)) tally.kinds_differ = true;
        ++tally.sure_kinds;
    }
    if (rate_is_sure(found)) {
        if (tally.sure_rates == 0) tally.rate = found.rate;
        else if (found.rate != tally.rate) tally.rates_differ = true;
        ++tally.sure_rates;
    }
}

folder_verdict verdict_of(const folder_tally& tally) {
    const auto enough = [&](std::uint32_t sure) {
        // At least FOLDER_SURE_FILES sure files and three quarters of all: with 8 files, 6 sure
        // pass (24 >= 24) and 5 fail (20 < 24). The 64-bit products cannot overflow.
        return sure >= FOLDER_SURE_FILES && 4 * static_cast<std::uint64_t>(sure) >= 3 * static_cast<std::uint64_t>(tally.files);
    };
    folder_verdict verdict;
    verdict.kind_settled = enough(tally.sure_kinds) && !tally.kinds_differ;
    // Copied even when unsettled; only the flags say whether it counts.
    verdict.kind = tally.kind;
    verdict.rate_settled = enough(tally.sure_rates) && !tally.rates_differ;
    verdict.rate = tally.rate;
    return verdict;
}

std::string folder_of(const std::string& path) {
    std::size_t end = std::string::npos;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (platform_is_path_separator(path[i])) end = i;
    // A path without a separator belongs to ".", and "a/b/c.vox" to "a/b".
    if (end == std::string::npos) return ".";
    // The root itself ("/a.vox") is its folder.
    return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

bool choose_settings(const identification& found, const decode_options& options, const folder_verdict* folder,
                     input_choice& choice, std::string& problem) {
    // Starts from the user's values, so whatever is not left to identification passes through
    // untouched.
    choice = input_choice{};
    choice.encoding = options.encoding;
    choice.arithmetic = options.arithmetic;
    choice.start_step_index = options.step_index_given ? options.initial_step_index : own_start(options.arithmetic);
    choice.rate = options.rate;
    // The arithmetic and start index matter only to ADPCM: with the kind
    // given as another, nothing of it is left to identification.
    const bool kind_needed = options.auto_encoding || (options.encoding == vox_encoding::adpcm &&
                                                       (options.auto_arithmetic || options.auto_step_index));
    // A not_audio file is refused only when something is left to identification; with kind and
    // rate all given, it is decoded anyway.
    if (found.kind == vox_kind::not_audio && (kind_needed || options.auto_rate)) {
        problem = "does not sound like audio of any kind: name -e/-a/-r to decode it anyway";
        return false;
    }
    const bool folder_fits =
        folder != nullptr && agrees_with_folder(found, *folder, kind_needed, options.auto_rate);
    // The kind settled, when left to identification.
    kind_answer kind;
    if (kind_needed) {
        if (kind_is_sure(found)) {
            kind = answer_of(found.kind, found.start_step_index);
            choice.kind_from = settled_by::file;
        } else if (folder_fits && folder->kind_settled && found.likeliest == folder->kind.kind) {
            kind = folder->kind;
            choice.kind_from = settled_by::folder;
        } else {
            problem = "unsure what it holds: name -e/-a/-r";
            return false;
        }
        if (options.auto_encoding) choice.encoding = encoding_of(kind.kind);
        const bool identified_adpcm = encoding_of(kind.kind) == vox_encoding::adpcm;
        if (options.auto_arithmetic && identified_adpcm)
            choice.arithmetic =
                kind.kind == vox_kind::multiply_adpcm ? adpcm_arithmetic::multiply : adpcm_arithmetic::dialogic;
        // An index found for the other arithmetic than the user's says
        // nothing of where the user's starts.
        const bool arithmetic_as_identified =
            choice.arithmetic ==
            (kind.kind == vox_kind::multiply_adpcm ? adpcm_arithmetic::multiply : adpcm_arithmetic::dialogic);
        if (options.auto_step_index && identified_adpcm && arithmetic_as_identified && kind.start_step_index >= 0) {
            choice.start_step_index = kind.start_step_index;
        } else if ((options.auto_arithmetic || options.auto_step_index) && !options.step_index_given) {
            // The arithmetic's own start, as -a would have it.
            choice.start_step_index = own_start(choice.arithmetic);
        }
    }
    if (options.auto_rate) {
        if (rate_is_sure(found)) {
            choice.rate = static_cast<std::uint32_t>(found.rate);
            choice.rate_from = settled_by::file;
        } else if (folder_fits && folder->rate_settled &&
                   (!kind_needed || (folder->kind_settled && kind == folder->kind))) {
            choice.rate = static_cast<std::uint32_t>(folder->rate);
            choice.rate_from = settled_by::folder;
        } else {
            char text[160];
            std::snprintf(text, sizeof text, "unsure what it holds: its rate, perhaps %d Hz: name -r", found.rate);
            problem = text;
            return false;
        }
    }
    // On success `problem` is left as it was; on failure `choice` may hold values already set.
    return true;
}
