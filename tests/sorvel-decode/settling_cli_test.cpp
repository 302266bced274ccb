// Sorvel-decode's library runs, as a user runs them: --identify's summary
// of each folder, --auto settling a file by its folder or refusing it, the
// user's -r winning over --auto in either order, a plan written by the
// report, edited and decoded with --plan, and names that are not plain
// text printed and read back to the byte.
#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "g711_reference.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

const std::string decoder = shell_quote(SORVEL_DECODE_EXE);

constexpr std::size_t FIXTURE_SAMPLES = 16000;

bytes speech_vox(std::uint32_t seed) { return reference_vox(speech_like(FIXTURE_SAMPLES, seed)); }

// Speech so quiet that its kind is unsure, though ADPCM is the likeliest.
bytes quiet_vox() {
    samples_t quiet = speech_like(FIXTURE_SAMPLES, 3);
    for (std::int16_t& s : quiet) s = static_cast<std::int16_t>(s / 256);
    return reference_vox(quiet);
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + separator.size();
    }
}

// The samples of a 16-bit wave output, and its rate.
samples_t wave_samples(const bytes& wave) {
    if (wave.size() < 44) return {};
    return samples_from_bytes(wave.data() + 44, wave.size() - 44);
}

std::uint32_t wave_rate(const bytes& wave) { return wave.size() < 44 ? 0 : le32_at(&wave[24]); }

// A CSV of simple cells, as the report writes it, to edit by column name.
struct csv_table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    std::size_t column(const std::string& name) const {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    }
    std::vector<std::string>* row_of(const std::string& file) {
        for (auto& row : rows)
            if (row[column("file")] == file) return &row;
        return nullptr;
    }
    void set(const std::string& file, const std::string& name, const std::string& value) {
        std::vector<std::string>* row = row_of(file);
        ASSERT_NE(row, nullptr) << file;
        (*row)[column(name)] = value;
    }
};

csv_table read_csv(const std::string& path) {
    csv_table table;
    std::vector<std::string> lines = split(as_text(read_file(path)), "\r\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return table;
    table.header = split(lines[0], ",");
    for (std::size_t i = 1; i < lines.size(); ++i) table.rows.push_back(split(lines[i], ","));
    return table;
}

void write_csv(const std::string& path, const csv_table& table) {
    std::string text;
    const auto line = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i > 0 ? "," : "") + cells[i];
        text += "\r\n";
    };
    line(table.header);
    for (const auto& row : table.rows) line(row);
    write_file(path, bytes(text.begin(), text.end()));
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines = split(text, "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// ---- folders ----

// Two folders of five sure ADPCM files and one too quiet to be sure of; in
// the second a mu-law file too. The summary names the kinds and rates of
// each folder and the file that differs; --auto takes the quiet file's kind
// from the first folder and says so, and refuses it in the second, where a
// sure file disagrees, writing nothing for it. -r is the user's in either
// order.
TEST(SorvelDecodeFolders, AFolderOfSureFilesSettlesAnUnsureOne) {
    temp_dir dir;
    run_shell(dir.path, "mkdir lib mixed out mixed-out");
    const bytes quiet = quiet_vox();
    for (const char* folder : {"lib", "mixed"}) {
        for (std::uint32_t seed = 1; seed <= 5; ++seed)
            write_file(dir / (std::string(folder) + "/s" + std::to_string(seed) + ".vox"), speech_vox(seed));
        write_file(dir / (std::string(folder) + "/quiet.vox"), quiet);
    }
    write_file(dir / "mixed/u.vox", coded_with(speech_like(FIXTURE_SAMPLES, 9), reference_mulaw_code));

    const run_result report = run_shell(dir.path, decoder + " --identify 'lib/*.vox' 'mixed/*.vox'");
    ASSERT_EQ(report.exit_status, 0) << report.err;
    const std::vector<std::string> lines = lines_of(report.out);
    ASSERT_EQ(lines.size(), 13u + 1 + 3) << report.out;
    // What the folders rest on: sure speech, and the quiet file unsure.
    ASSERT_EQ(lines[0].rfind("lib/quiet.vox  unsure (dialogic-adpcm)  index 16  ", 0), 0u) << lines[0];
    for (std::size_t i = 1; i <= 5; ++i)
        ASSERT_EQ(lines[i].rfind("lib/s" + std::to_string(i) + ".vox  dialogic-adpcm  index 16  ", 0), 0u)
            << lines[i];
    EXPECT_EQ(lines[13], "");
    EXPECT_TRUE(std::regex_match(lines[14], std::regex(R"(^Folder 'lib': 6 files: 5 dialogic-adpcm index 16, )"
                                                       R"(1 unsure; .*; --auto takes its kind( and rate)? for )"
                                                       R"(unsure files$)")))
        << lines[14];
    EXPECT_TRUE(std::regex_match(lines[15], std::regex(R"(^Folder 'mixed': 7 files: 5 dialogic-adpcm index 16, )"
                                                       R"(1 (unsure|ulaw), 1 (unsure|ulaw); .*; --auto (settles )"
                                                       R"(no unsure file by it|takes its rate for unsure files)$)")))
        << lines[15];
    EXPECT_TRUE(std::regex_match(lines[16], std::regex(R"(^  differs: 'mixed/u\.vox' \(ulaw, .*\)$)")))
        << lines[16];

    for (const char* options : {"-r 8000 --auto", "--auto -r 8000"}) {
        SCOPED_TRACE(options);
        const run_result settled = run_shell(dir.path, decoder + " -f " + options + " -o out 'lib/*.vox'");
        EXPECT_EQ(settled.exit_status, 0) << settled.err;
        const std::vector<std::string> decoded = lines_of(settled.err);
        ASSERT_EQ(decoded.size(), 7u) << settled.err;
        EXPECT_EQ(decoded[0],
                  "Sorvel-decode: 'lib/quiet.vox' -> 'out/quiet.wav' (dialogic-adpcm, index 16, 8000 Hz; kind from "
                  "its folder)");
        EXPECT_EQ(decoded[1], "Sorvel-decode: 'lib/s1.vox' -> 'out/s1.wav' (dialogic-adpcm, index 16, 8000 Hz)");
        EXPECT_EQ(decoded[6], "6 decoded, 0 failed");
        const bytes wave = read_file(dir / "out/quiet.wav");
        EXPECT_EQ(wave_rate(wave), 8000u);
        EXPECT_EQ(wave_samples(wave), reference_decode_vox(quiet));

        const run_result refused = run_shell(dir.path, decoder + " -f " + options + " -o mixed-out 'mixed/*.vox'");
        EXPECT_EQ(refused.exit_status, 1);
        const std::vector<std::string> failed = lines_of(refused.err);
        ASSERT_EQ(failed.size(), 8u) << refused.err;
        EXPECT_EQ(failed[0], "Sorvel-decode: 'mixed/quiet.vox': unsure what it holds: name -e/-a/-r");
        EXPECT_EQ(failed[6], "Sorvel-decode: 'mixed/u.vox' -> 'mixed-out/u.wav' (ulaw, 8000 Hz)");
        EXPECT_EQ(failed[7], "6 decoded, 1 failed");
        EXPECT_FALSE(exists(dir / "mixed-out/quiet.wav"));
    }
}

// The rate the user gives wins over --auto whichever comes first, in a
// batch and in the two-operand form; only the kind is identified.
TEST(SorvelDecodeFolders, TheUsersRateWinsInEitherOrder) {
    temp_dir dir;
    run_shell(dir.path, "mkdir out");
    const bytes vox = speech_vox(4);
    write_file(dir / "a.vox", vox);
    for (const char* options : {"-r 7000 --auto", "--auto -r 7000", "-r auto -r 7000 --auto"}) {
        SCOPED_TRACE(options);
        const run_result batch = run_shell(dir.path, decoder + " -f " + options + " -o out a.vox");
        EXPECT_EQ(batch.exit_status, 0) << batch.err;
        EXPECT_EQ(batch.err,
                  "Sorvel-decode: 'a.vox' -> 'out/a.wav' (dialogic-adpcm, index 16, 7000 Hz)\n1 decoded, 0 failed\n");
        EXPECT_EQ(wave_rate(read_file(dir / "out/a.wav")), 7000u);
        const run_result single = run_shell(dir.path, decoder + " -f " + options + " a.vox a.wav");
        EXPECT_EQ(single.exit_status, 0) << single.err;
        const bytes wave = read_file(dir / "a.wav");
        EXPECT_EQ(wave_rate(wave), 7000u);
        EXPECT_EQ(wave_samples(wave), reference_decode_vox(vox));
    }
}

// ---- plans ----

// The report's CSV, edited as a user edits it (a rate, a kind), decodes as
// edited; a row still unsure and a file that is gone are skipped with their
// messages and count as failed, and nothing is written for them. --auto's
// own CSV names what it chose, and its unsure row, once filled in, decodes
// by --plan.
TEST(SorvelDecodePlan, ReportEditedThenDecoded) {
    temp_dir dir;
    run_shell(dir.path, "mkdir out auto-out");
    const bytes vox = speech_vox(2);
    const bytes codes = coded_with(speech_like(FIXTURE_SAMPLES, 5), reference_mulaw_code);
    write_file(dir / "a.vox", vox);
    write_file(dir / "n.vox", noise_bytes(FIXTURE_SAMPLES, 777));
    write_file(dir / "u.vox", codes);
    const run_result report = run_shell(dir.path, decoder + " --identify --csv plan.csv '*.vox'");
    ASSERT_EQ(report.exit_status, 0) << report.err;
    csv_table plan = read_csv(dir / "plan.csv");
    ASSERT_EQ(plan.rows.size(), 3u);
    plan.set("a.vox", "rate", "7000");
    plan.set("a.vox", "rate_unsure", "no");
    plan.set("u.vox", "kind", "alaw");
    plan.set("u.vox", "rate", "6000");
    plan.set("u.vox", "rate_unsure", "no");
    plan.set("n.vox", "kind", "unsure");
    plan.rows.push_back(plan.rows[0]);
    plan.rows.back()[plan.column("file")] = "gone.vox";
    write_csv(dir / "edited.csv", plan);

    const run_result run = run_shell(dir.path, decoder + " --plan edited.csv -o out");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              "Sorvel-decode: 'a.vox' -> 'out/a.wav' (dialogic-adpcm, index 16, 7000 Hz)\n"
              "Sorvel-decode: 'n.vox': unsure what it holds (plan line 3): skipped; set its kind in the plan\n"
              "Sorvel-decode: 'u.vox' -> 'out/u.wav' (alaw, 6000 Hz)\n"
              "Sorvel-decode: 'gone.vox': no such file\n"
              "2 decoded, 2 failed\n");
    const bytes a = read_file(dir / "out/a.wav");
    EXPECT_EQ(wave_rate(a), 7000u);
    EXPECT_EQ(wave_samples(a), reference_decode_vox(vox));
    const bytes u = read_file(dir / "out/u.wav");
    EXPECT_EQ(wave_rate(u), 6000u);
    EXPECT_EQ(wave_samples(u), expanded(codes, reference_alaw_value));
    EXPECT_EQ(directory_entries(dir / "out"), (std::vector<std::string>{"a.wav", "u.wav"}));

    // --auto's choices, the noise refused and written as unsure.
    const run_result chosen = run_shell(dir.path, decoder + " --auto -r 8000 -o auto-out --csv chosen.csv '*.vox'");
    EXPECT_EQ(chosen.exit_status, 1);
    csv_table choices = read_csv(dir / "chosen.csv");
    ASSERT_EQ(choices.rows.size(), 3u);
    const std::vector<std::string>* a_row = choices.row_of("a.vox");
    ASSERT_NE(a_row, nullptr);
    EXPECT_EQ((*a_row)[choices.column("kind")], "dialogic-adpcm");
    EXPECT_EQ((*a_row)[choices.column("rate")], "8000");
    EXPECT_EQ((*a_row)[choices.column("kind_from")], "file");
    EXPECT_EQ((*a_row)[choices.column("rate_from")], "user");
    const std::vector<std::string>* n_row = choices.row_of("n.vox");
    ASSERT_NE(n_row, nullptr);
    EXPECT_EQ((*n_row)[choices.column("kind")], "unsure");
    EXPECT_EQ((*n_row)[choices.column("kind_from")], "");
    EXPECT_FALSE(exists(dir / "auto-out/n.wav"));
    choices.set("n.vox", "kind", "pcm8");
    write_csv(dir / "chosen.csv", choices);
    const run_result filled = run_shell(dir.path, decoder + " --plan chosen.csv -o auto-out");
    EXPECT_EQ(filled.exit_status, 1);  // the other two are there already
    EXPECT_NE(filled.err.find("Sorvel-decode: 'n.vox' -> 'auto-out/n.wav' (pcm8, 8000 Hz)\n"), std::string::npos)
        << filled.err;
    EXPECT_EQ(read_file(dir / "auto-out/n.wav").size(), 44 + 2 * FIXTURE_SAMPLES);
}

// A tree: --auto and --plan keep a '**' match's folders below -o DIR, as
// the plain batch does, so that same-named prompts of two folders do not
// meet; the CSV says which folders, and a plan whose output_folder is not
// the end of the file's own folders is refused for that row.
TEST(SorvelDecodePlan, TreesKeepTheirFolders) {
    temp_dir dir;
    run_shell(dir.path, "mkdir -p lib/en lib/fr/menu auto-out plan-out");
    const bytes en = speech_vox(3);
    const bytes fr = speech_vox(4);
    write_file(dir / "lib/en/hello.vox", en);
    write_file(dir / "lib/fr/menu/hello.vox", fr);
    const run_result chosen =
        run_shell(dir.path, decoder + " --auto -r 8000 -o auto-out --csv chosen.csv 'lib/**/*.vox'");
    EXPECT_EQ(chosen.exit_status, 0) << chosen.err;
    EXPECT_EQ(wave_samples(read_file(dir / "auto-out/en/hello.wav")), reference_decode_vox(en));
    EXPECT_EQ(wave_samples(read_file(dir / "auto-out/fr/menu/hello.wav")), reference_decode_vox(fr));
    csv_table choices = read_csv(dir / "chosen.csv");
    ASSERT_NE(choices.row_of("lib/fr/menu/hello.vox"), nullptr);
    EXPECT_EQ((*choices.row_of("lib/fr/menu/hello.vox"))[choices.column("output_folder")], "fr/menu/");

    choices.set("lib/en/hello.vox", "output_folder", "../");
    write_csv(dir / "chosen.csv", choices);
    const run_result planned = run_shell(dir.path, decoder + " --plan chosen.csv -o plan-out");
    EXPECT_EQ(planned.exit_status, 1);
    EXPECT_EQ(planned.err,
              "Sorvel-decode: 'lib/en/hello.vox': its output_folder '../' is not the end of its own folders: "
              "skipped\n"
              "Sorvel-decode: 'lib/fr/menu/hello.vox' -> 'plan-out/fr/menu/hello.wav' (dialogic-adpcm, index 16, "
              "8000 Hz)\n"
              "1 decoded, 1 failed\n");
    EXPECT_EQ(directory_entries(dir / "plan-out"), (std::vector<std::string>{"fr"}));
}

struct plan_usage_case {
    const char* name;
    const char* command;
    const char* message;
};

void PrintTo(const plan_usage_case& c, std::ostream* os) { *os << c.name; }

class SorvelDecodePlanUsage : public ::testing::TestWithParam<plan_usage_case> {};

// A usage error exits with 2 and decodes nothing.
TEST_P(SorvelDecodePlanUsage, ExitsWithTwo) {
    const plan_usage_case& c = GetParam();
    temp_dir dir;
    run_shell(dir.path, "mkdir out");
    write_file(dir / "a.vox", speech_vox(1));
    write_file(dir / "plan.csv", bytes{'f', 'i', 'l', 'e', ',', 'k', 'i', 'n', 'd', ',', 'r', 'a', 't', 'e', '\n'});
    const run_result run = run_shell(dir.path, decoder + " " + c.command);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err, std::string("Sorvel-decode: ") + c.message +
                           "\nTry 'Sorvel-decode --help' for more information.\n");
    EXPECT_EQ(directory_entries(dir / "out"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Options, SorvelDecodePlanUsage,
    ::testing::Values(
        plan_usage_case{"with_identify", "--plan plan.csv --identify -o out",
                        "--plan decodes the files a plan names: --identify does not go with it"},
        plan_usage_case{"with_a_pattern", "--plan plan.csv -o out 'a*.vox'",
                        "--plan names the files to decode: no PATTERN goes with it, from 'a*.vox' on"},
        plan_usage_case{"with_auto", "--auto --plan plan.csv -o out",
                        "--plan gives each file's kind, index and rate: -e, -a, -i, -r and --auto do not go with it "
                        "(edit the plan)"},
        plan_usage_case{"with_a_rate", "--plan plan.csv -r 8000 -o out",
                        "--plan gives each file's kind, index and rate: -e, -a, -i, -r and --auto do not go with it "
                        "(edit the plan)"},
        plan_usage_case{"without_a_directory", "--plan plan.csv",
                        "--plan needs -o DIR: the directory to decode the files into"},
        plan_usage_case{"with_csv", "--plan plan.csv --csv r.csv -o out",
                        "--plan decodes as the plan says: --csv does not go with it"},
        plan_usage_case{"csv_with_auto_alone", "--auto a.vox a.wav --csv r.csv",
                        "--csv goes with --identify, or with --auto and -o: give --identify PATTERN ... --csv FILE, "
                        "or --auto -o DIR PATTERN ... --csv FILE"},
        plan_usage_case{"plan_missing", "-o out --plan", "option '--plan' needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- names ----

// Names a spreadsheet would take for formulas, and names holding ESC, CR,
// LF or bytes that are not UTF-8: each row is one line with the name in
// its printed form and no control byte reaches the terminal; the CSV is
// UTF-8 with the formulas guarded; and the plan made of it finds every file
// again by its exact bytes.
TEST(SorvelDecodePlan, NamesRoundTripThroughTheReport) {
    struct named {
        std::string name;     // on disk
        std::string printed;  // in the rows
        std::string cell;     // in the CSV
    };
    const std::vector<named> files = {
        {"+1.vox", "+1.vox", "'+1.vox"},
        {"-x.vox", "-x.vox", "'-x.vox"},
        {"<1B>.vox", "<3C>1B>.vox", "<3C>1B>.vox"},
        {"=SUM(A1).vox", "=SUM(A1).vox", "'=SUM(A1).vox"},
        {"caf\xE9.vox", "caf<E9>.vox", "caf<E9>.vox"},
        {"cr\rlf\n.vox", "cr<0D>lf<0A>.vox", "cr<0D>lf<0A>.vox"},
        {"esc\x1b[31m.vox", "esc<1B>[31m.vox", "esc<1B>[31m.vox"},
        {"se\xC3\xB1or.vox", "se\xC3\xB1or.vox", "se\xC3\xB1or.vox"},
    };
    temp_dir dir;
    run_shell(dir.path, "mkdir in out");
    std::uint32_t seed = 20;
    for (const named& f : files) write_file(dir / ("in/" + f.name), speech_vox(seed++));
    const run_result report = run_shell(dir.path, "cd in && " + decoder + " --identify --csv ../r.csv '*.vox'");
    ASSERT_EQ(report.exit_status, 0) << report.err;
    std::vector<std::string> rows;
    for (const std::string& line : lines_of(report.out)) {
        if (line.empty()) break;
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), files.size()) << report.out;
    EXPECT_EQ(report.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(report.out.find('\r'), std::string::npos);
    std::vector<std::string> printed;
    for (const std::string& row : rows) printed.push_back(row.substr(0, row.find("  ")));
    std::vector<std::string> cells;
    csv_table csv = read_csv(dir / "r.csv");
    for (const auto& row : csv.rows) cells.push_back(row[csv.column("file")]);
    const std::string text = as_text(read_file(dir / "r.csv"));
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\xE9'), std::string::npos);
    for (const named& f : files) {
        SCOPED_TRACE(f.printed);
        EXPECT_NE(std::find(printed.begin(), printed.end(), f.printed), printed.end());
        EXPECT_NE(std::find(cells.begin(), cells.end(), f.cell), cells.end());
    }

    // Every row as the report says, at one rate, decoded by the plan.
    for (auto& row : csv.rows) {
        row[csv.column("rate")] = "8000";
        row[csv.column("rate_unsure")] = "no";
    }
    write_csv(dir / "in/plan.csv", csv);
    const run_result decoded = run_shell(dir.path, "cd in && " + decoder + " --plan plan.csv -o ../out");
    EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
    std::vector<std::string> outputs = directory_entries(dir / "out");
    std::vector<std::string> expected;
    for (const named& f : files) expected.push_back(f.name.substr(0, f.name.size() - 4) + ".wav");
    std::sort(outputs.begin(), outputs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(outputs, expected);
}

}  // namespace
