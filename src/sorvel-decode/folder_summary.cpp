/*
 * Builds the per-folder summary of identified headerless files and prints it. add_to_summary
 * numbers each folder in the order it is first met, keeping names, ids and tallies in step, and
 * stores each file's kind and rate only as far as its identification is sure of them.
 * print_summary groups the files by folder number; print_folder then counts each distinct kind and
 * rate, lists them most common first, and names the files whose sure kind or rate differs from the
 * folder's most common sure one.
 */
#include "sorvel-decode/folder_summary.h"

#include <algorithm>
#include <utility>

#include "io/console.h"
#include "sorvel-decode/report_format.h"

namespace {

// Files named at most in a folder's line of those that differ.
constexpr std::size_t NAMED_DIFFERENCES = 10;

// The step index is appended only when it is 0 or more, which add_to_summary sets only for the two
// ADPCM kinds, giving e.g. "dialogic-adpcm index 16".
std::string kind_text(const kind_answer& kind) {
    std::string text = vox_kind_name(kind.kind);
    if (kind.start_step_index >= 0) text += " index " + std::to_string(kind.start_step_index);
    return text;
}

// A rate of 0 stands for one the identification was not sure of.
std::string rate_text(int rate) { return rate != 0 ? std::to_string(rate) + " Hz" : "unsure"; }

template <typename Value>
void count_value(std::vector<std::pair<Value, std::uint32_t>>& counts, const Value& value) {
    // A linear search keeps distinct values in the order first met, which the stable sort later
    // keeps for equal counts; it needs only ==, which is how kind_answer is compared.
    for (auto& counted : counts) {
        if (counted.first == value) {
            ++counted.second;
            return;
        }
    }
    counts.emplace_back(value, 1);
}

// The sure value most files have (the first met of equals), or `none`.
template <typename Value>
Value most_common(const std::vector<std::pair<Value, std::uint32_t>>& counts, bool (*sure)(const Value&),
                  const Value& none) {
    Value best = none;
    std::uint32_t most = 0;
    for (const auto& counted : counts) {
        // The strict > keeps the first of equal counts; on counts already sorted most first, e.g.
        // unsure 5, ulaw 3, dialogic 3, this picks ulaw.
        if (sure(counted.first) && counted.second > most) {
            best = counted.first;
            most = counted.second;
        }
    }
    return best;
}

// Only audio kinds count as sure: other kinds are still counted and listed, but never become the
// usual kind or a difference.
bool kind_sure(const kind_answer& kind) { return vox_kind_is_audio(kind.kind); }
bool rate_sure(const int& rate) { return rate != 0; }

const char* settles_text(const folder_verdict& verdict) {
    if (verdict.kind_settled && verdict.rate_settled) return "--auto takes its kind and rate for unsure files";
    if (verdict.kind_settled) return "--auto takes its kind for unsure files";
    if (verdict.rate_settled) return "--auto takes its rate for unsure files";
    return "--auto settles no unsure file by it";
}

void print_folder(const folder_summary& summary, std::uint32_t folder, const std::vector<std::uint32_t>& members) {
    std::vector<std::pair<kind_answer, std::uint32_t>> kinds;
    std::vector<std::pair<int, std::uint32_t>> rates;
    for (const std::uint32_t member : members) {
        const summary_file& file = summary.files[member];
        count_value(kinds, file.kind);
        count_value(rates, file.rate);
    }
    // The most files first; equals in the order met.
    const auto by_count = [](const auto& a, const auto& b) { return a.second > b.second; };
    std::stable_sort(kinds.begin(), kinds.end(), by_count);
    std::stable_sort(rates.begin(), rates.end(), by_count);
    const folder_tally& tally = summary.tallies[folder];
    // The file count comes from the tally, which tally_file keeps, not from the members list.
    std::string line = "Folder '" + printable_name(summary.names[folder]) + "': " + std::to_string(tally.files) +
                       (tally.files == 1 ? " file: " : " files: ");
    for (std::size_t i = 0; i < kinds.size(); ++i)
        line += (i > 0 ? ", " : "") + std::to_string(kinds[i].second) + " " + kind_text(kinds[i].first);
    line += "; ";
    for (std::size_t i = 0; i < rates.size(); ++i) {
        line += (i > 0 ? ", " : "") + std::to_string(rates[i].second) + (rates[i].first != 0 ? " at " : " ") +
                rate_text(rates[i].first);
    }
    line += std::string("; ") + settles_text(verdict_of(tally));
    print_text((line + "\n").c_str());

    // Taken after sorting, so a tie between sure values goes to the one listed first.
    const kind_answer usual_kind = most_common(kinds, kind_sure, kind_answer{});
    const int usual_rate = most_common(rates, rate_sure, 0);
    std::string differ;
    std::size_t named = 0;
    std::size_t unnamed = 0;
    for (const std::uint32_t member : members) {
        const summary_file& file = summary.files[member];
        // Unsure kinds and rates never count as differing, so a file differs only where it is sure
        // of something the folder's usual value contradicts.
        const bool kind_differs = kind_sure(file.kind) && !(file.kind == usual_kind);
        const bool rate_differs = file.rate != 0 && file.rate != usual_rate;
        if (!kind_differs && !rate_differs) continue;
        // After ten names the rest are only counted, e.g. 13 differing files print ten names and
        // "and 3 more".
        if (named == NAMED_DIFFERENCES) {
            ++unnamed;
            continue;
        }
        differ += (named > 0 ? ", '" : "'") + printable_name(file.path) + "' (" + kind_text(file.kind) + ", " +
                  rate_text(file.rate) + ")";
        ++named;
    }
    if (named == 0) return;
    if (unnamed > 0) differ += " and " + std::to_string(unnamed) + " more";
    print_formatted("  %s: %s\n", named + unnamed == 1 ? "differs" : "differ", differ.c_str());
}

}  // namespace

std::uint32_t add_to_summary(folder_summary& summary, const std::string& path, const identification& found) {
    const std::string folder = folder_of(path);
    // A new folder gets the next number, names.size(); names and tallies grow together so that
    // number indexes both, while a folder already met keeps its own.
    auto [at, added] = summary.ids.try_emplace(folder, static_cast<std::uint32_t>(summary.names.size()));
    if (added) {
        summary.names.push_back(folder);
        summary.tallies.emplace_back();
    }
    const std::uint32_t id = at->second;
    tally_file(summary.tallies[id], found);
    summary_file file;
    file.folder = id;
    file.kind.kind = found.kind;
    // Other kinds keep kind_answer's own start index, so kind_text prints no index for them.
    if (vox_kind_is_audio(found.kind) &&
        (found.kind == vox_kind::dialogic_adpcm || found.kind == vox_kind::multiply_adpcm))
        file.kind.start_step_index = found.start_step_index;
    // The rate is kept only when the file itself settles it; otherwise 0 marks it unsure for the
    // counts.
    file.rate = rate_settled_by_file(found) == settled_by::file ? found.rate : 0;
    file.path = path;
    summary.files.push_back(std::move(file));
    return id;
}

void print_summary(const folder_summary& summary) {
    if (summary.names.empty()) return;
    print_text("\n");
    std::vector<std::vector<std::uint32_t>> members(summary.names.size());
    // Members are grouped in the order files were added, so each folder's differing files are
    // named in that order.
    for (std::uint32_t i = 0; i < summary.files.size(); ++i) members[summary.files[i].folder].push_back(i);
    for (std::uint32_t folder = 0; folder < summary.names.size(); ++folder)
        print_folder(summary, folder, members[folder]);
}
