/*
 * Parses a plan's CSV text into plan_row values. read_plan drops a UTF-8 byte order mark, picks
 * comma or semicolon from the first line, reads that line with next_record and notes where each
 * known column name stands. It then takes one record after another, passes over blank ones and
 * lets read_row fill each row's path, kind, start index, rate and output folder, or set its
 * problem. Rows with a problem are appended too, in plan order and each with the line it starts
 * on.
 */
#include "sorvel-decode/plan_reader.h"

#include <utility>

#include "sorvel-decode/report_format.h"

namespace {

// Both ends are allowed; read_row's messages spell out 1000 to 192000 and 0 to 48, so a change
// here has to be made in those texts too.
constexpr unsigned MIN_RATE = 1000;
constexpr unsigned MAX_RATE = 192000;
constexpr int MAX_STEP_INDEX = 48;
// Cells past this many in a line are read over and not kept: no plan's
// columns reach so far, and a line of nothing but commas keeps no memory.
constexpr std::size_t MAX_CELLS = 256;

// Takes the next record's cells off the front of `text`: cells split at
// `separator`, a quoted cell's doubled quotes made single and its line
// breaks kept; no more than MAX_CELLS cells are kept. `line` counts the
// lines passed.
std::vector<std::string> next_record(std::string_view& text, char separator, std::size_t& line) {
    // Starting with one empty cell means an empty line gives one empty cell and each separator
    // adds one more: "a,,b" gives "a", "" and "b".
    std::vector<std::string> cells(1);
    // Cleared at every separator past the limit, so it holds at most one dropped cell's text
    // however long the line runs.
    std::string past_the_last;  // where the cells past MAX_CELLS go
    // Points into `cells`; it is taken anew after each emplace_back, because growing the vector
    // can move its strings.
    std::string* cell = &cells.back();
    // A quote opens quoting wherever it appears, not just at a cell's start: ab"c,d" reads as the
    // single cell abc,d.
    bool quoted = false;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote; the bound check keeps a final
            // quote from reading past the text.
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
                *cell += '"';
                ++at;
            } else if (c == '"') {
                quoted = false;
            } else {
                // A line break in a quoted cell stays in it and is counted, so later rows keep
                // true line numbers; a carriage return there is kept as well.
                if (c == '\n') ++line;
                *cell += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            if (cells.size() < MAX_CELLS) {
                cells.emplace_back();
                cell = &cells.back();
            } else {
                past_the_last.clear();
                cell = &past_the_last;
            }
        } else if (c == '\n') {
            ++line;
            ++at;
            break;
        } else if (c != '\r') {
            *cell += c;
        }
    }
    // With no closing newline `at` equals the size and `text` ends empty, which ends read_plan's
    // loop; an unclosed quote thus takes all the rest into one cell.
    text.remove_prefix(at);
    return cells;
}

std::string trimmed(const std::string& cell) {
    std::size_t first = 0;
    std::size_t last = cell.size();
    while (first < last && (cell[first] == ' ' || cell[first] == '\t')) ++first;
    while (last > first && (cell[last - 1] == ' ' || cell[last - 1] == '\t')) --last;
    return cell.substr(first, last - first);
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Plain decimal digits only, with no sign or spaces, leading zeros allowed ("08000" is 8000). Nine
// digits at most keep the number inside 32 bits; `value` is written only on success.
bool whole_number(const std::string& text, unsigned low, unsigned high, unsigned& value) {
    if (text.empty() || text.size() > 9) return false;
    unsigned number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number < low || number > high) return false;
    value = number;
    return true;
}

// `name` arrives lowered; unsure and not_audio are matched too, so read_row can give those rows
// messages of their own rather than an unknown kind.
bool kind_named(const std::string& name, vox_kind& kind) {
    constexpr vox_kind KINDS[] = {vox_kind::dialogic_adpcm, vox_kind::multiply_adpcm, vox_kind::ulaw,
                                  vox_kind::alaw,           vox_kind::pcm8,           vox_kind::pcm16,
                                  vox_kind::not_audio,      vox_kind::unsure};
    for (const vox_kind candidate : KINDS) {
        if (name == vox_kind_name(candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

bool says_yes(const std::string& cell) {
    const std::string value = lowered(cell);
    return value == "yes" || value == "true" || value == "1";
}

std::string at_line(std::size_t line) { return " (plan line " + std::to_string(line) + ")"; }

// Larger than any real cell count, so a missing column fails every `column < cells.size()` test
// and reads as an empty cell.
constexpr std::size_t NO_COLUMN = static_cast<std::size_t>(-1);

struct plan_columns {
    std::size_t file = NO_COLUMN;
    std::size_t kind = NO_COLUMN;
    std::size_t index = NO_COLUMN;
    std::size_t rate = NO_COLUMN;
    std::size_t rate_unsure = NO_COLUMN;
    std::size_t output_folder = NO_COLUMN;
};

std::string cell_at(const std::vector<std::string>& cells, std::size_t column) {
    return column < cells.size() ? trimmed(cells[column]) : std::string();
}

// The row's settings, or why it is skipped.
void read_row(const std::vector<std::string>& cells, const plan_columns& columns, plan_row& row) {
    // The name as it stands: spaces may be part of it.
    const std::string file = columns.file < cells.size() ? cells[columns.file] : std::string();
    // Taken untrimmed, unlike the other cells, and read back from its printable, guarded form to
    // the file's bytes.
    row.path = name_from_csv_cell(file);
    if (row.path.empty()) {
        row.problem = "names no file" + at_line(row.line) + ": skipped";
        return;
    }
    // The checks run in this order and the first that fails sets the problem, so a row with a bad
    // kind and a bad rate reports only the kind.
    const std::string kind = lowered(cell_at(cells, columns.kind));
    if (!kind_named(kind, row.kind)) {
        row.problem = "unknown kind '" + printable_name(kind) + "'" + at_line(row.line) +
                      ": give dialogic-adpcm, multiply-adpcm, ulaw, alaw, pcm8 or pcm16";
        return;
    }
    if (row.kind == vox_kind::unsure) {
        row.problem = "unsure what it holds" + at_line(row.line) + ": skipped; set its kind in the plan";
        return;
    }
    if (row.kind == vox_kind::not_audio) {
        row.problem = "does not sound like audio of any kind" + at_line(row.line) +
                      ": skipped; set its kind in the plan to decode it anyway";
        return;
    }
    const bool adpcm = row.kind == vox_kind::dialogic_adpcm || row.kind == vox_kind::multiply_adpcm;
    const std::string index = cell_at(cells, columns.index);
    unsigned number = 0;
    // Only ADPCM rows read the index, and an empty cell leaves it at -1; for other kinds the cell
    // is ignored whatever it holds.
    if (adpcm && !index.empty()) {
        if (!whole_number(index, 0, MAX_STEP_INDEX, number)) {
            row.problem = "invalid start step index '" + printable_name(index) + "'" + at_line(row.line) +
                          ": give a whole number from 0 to 48";
            return;
        }
        row.start_step_index = static_cast<int>(number);
    }
    const std::string rate = cell_at(cells, columns.rate);
    if (!whole_number(rate, MIN_RATE, MAX_RATE, number)) {
        row.problem = "invalid rate '" + printable_name(rate) + "'" + at_line(row.line) +
                      ": give a whole number from 1000 to 192000";
        return;
    }
    row.rate = number;
    if (columns.output_folder < cells.size()) row.output_folder = name_from_csv_cell(cells[columns.output_folder]);
    // Checked last, so a row skipped for an unsure rate still carries its kind, rate and output
    // folder.
    if (says_yes(cell_at(cells, columns.rate_unsure))) {
        row.problem = "unsure of its rate" + at_line(row.line) +
                      ": skipped; check it, then set rate_unsure to no in the plan";
    }
}

}  // namespace

// Appends to `rows` without clearing it; on a missing needed column it returns before adding any
// row.
bool read_plan(std::string_view text, std::vector<plan_row>& rows, std::string& problem) {
    // The byte order mark spreadsheets put before UTF-8.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::size_t header_end = text.find('\n');
    const std::string_view header_line = text.substr(0, header_end);
    // Semicolon only when the first line has a semicolon and no comma: "file;kind;rate" picks ';',
    // "file,kind;x" picks ','.
    const char separator =
        header_line.find(',') == std::string_view::npos && header_line.find(';') != std::string_view::npos ? ';'
                                                                                                              : ',';
    std::size_t line = 1;
    const std::vector<std::string> header = next_record(text, separator, line);
    plan_columns columns;
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Header names match whatever their case and surrounding blanks; when one appears twice,
        // its first column is used.
        const std::string name = lowered(trimmed(header[i]));
        std::size_t* column = name == "file"               ? &columns.file
                              : name == "kind"             ? &columns.kind
                              : name == "start_step_index" ? &columns.index
                              : name == "rate"             ? &columns.rate
                              : name == "rate_unsure"      ? &columns.rate_unsure
                              : name == "output_folder"    ? &columns.output_folder
                                                           : nullptr;
        if (column != nullptr && *column == NO_COLUMN) *column = i;
    }
    for (const auto& [name, column] : {std::pair<const char*, std::size_t>{"file", columns.file},
                                       {"kind", columns.kind},
                                       {"rate", columns.rate}}) {
        if (column == NO_COLUMN) {
            problem = std::string("is not a plan: its first line has no column named '") + name + "'";
            return false;
        }
    }
    while (!text.empty()) {
        // Taken before reading, since a quoted cell can carry the record over several lines.
        const std::size_t first_line = line;
        const std::vector<std::string> cells = next_record(text, separator, line);
        bool filled = false;
        for (const std::string& cell : cells)
            if (!trimmed(cell).empty()) filled = true;
        // A record whose cells are all blank, such as a line of only commas, adds no row and no
        // problem.
        if (!filled) continue;
        plan_row row;
        row.line = first_line;
        read_row(cells, columns, row);
        rows.push_back(std::move(row));
    }
    return true;
}
