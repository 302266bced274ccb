// Sorvel-decode --identify, --csv and --auto, run by a shell as a user runs
// them, on small files of each kind made here: by the project's coder, by the
// reference model in either arithmetic, by the tests' own G.711 tables, and
// wave files whose header says what they hold. The rows' levels are checked
// against the reference decoding of each file, the CSV for its quoting and
// for appearing whole or not at all, and --auto's outputs sample for sample.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "codec/adpcm.h"
#include "g711_reference.h"
#include "signals.h"
#include "test_support.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

const std::string decoder = shell_quote(SORVEL_DECODE_EXE);

// Two seconds at 8000 samples per second.
constexpr std::size_t FIXTURE_SAMPLES = 16000;

bytes project_coder_vox(const samples_t& samples) {
    bytes out((samples.size() + 1) / 2);
    adpcm_state state{0, INITIAL_STEP_INDEX};
    adpcm_encode(samples.data(), out.data(), static_cast<int>(samples.size()), &state);
    return out;
}

// One row of the report, taken apart.
struct row_fields {
    std::string name;
    std::string kind;
    int index = -1;
    int rate = 0;
    int confidence = 0;
    std::string duration;
    int peak = -1;
    std::string dc;
    std::string clipped;
};

bool parse_row(const std::string& row, row_fields& fields) {
    static const std::regex shape(
        R"(^(.+?)  ([a-z0-9-]+(?: \([a-z0-9-]+\))?)(?:  index (\d+))?  (\d+) Hz \((\d+)%(?:, unsure(?:, fits no rate)?|, tones|, hum|, band)?\))"
        R"(  (\d+\.\d\d) s  peak (\d+)  dc (-?\d+)  clipped (\d+\.\d)%$)");
    std::smatch m;
    if (!std::regex_match(row, m, shape)) return false;
    fields.name = m[1];
    fields.kind = m[2];
    fields.index = m[3].matched ? std::stoi(m[3]) : -1;
    fields.rate = std::stoi(m[4]);
    fields.confidence = std::stoi(m[5]);
    fields.duration = m[6];
    fields.peak = std::stoi(m[7]);
    fields.dc = m[8];
    fields.clipped = m[9];
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The report's rows: the lines before the blank line that begins the
// summary of the folders.
std::vector<std::string> rows_of(const std::string& out) {
    std::vector<std::string> rows;
    for (const std::string& line : lines_of(out)) {
        if (line.empty()) break;
        rows.push_back(line);
    }
    return rows;
}

// The summary's lines, after the blank line.
std::vector<std::string> summary_of(const std::string& out) {
    const std::vector<std::string> lines = lines_of(out);
    std::size_t at = 0;
    while (at < lines.size() && !lines[at].empty()) ++at;
    return at < lines.size() ? std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                                        lines.end())
                             : std::vector<std::string>{};
}

std::string fixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

struct kind_fixture {
    std::string name;       // the file's name, in the order a search matches it
    bytes file;
    std::string kind;       // as the row names it
    int index;              // -1 when the row has none
    int rate;               // 0: any of 6000, 8000 and 11025 (identified)
    std::size_t samples;    // the whole file's
    samples_t decoded;      // what the analysed bytes decode to
};

std::vector<kind_fixture> kind_fixtures() {
    const samples_t speech = speech_like(FIXTURE_SAMPLES, 3);
    const bytes sorvel = project_coder_vox(speech);
    const bytes reference = reference_vox(speech_like(FIXTURE_SAMPLES, 11));
    const bytes multiply = reference_multiply_vox(speech);
    const bytes mulaw = coded_with(speech, reference_mulaw_code);
    const bytes alaw = coded_with(speech, reference_alaw_code);
    const bytes pcm8 = unsigned8(speech);
    const samples_t short_speech = speech_like(FIXTURE_SAMPLES / 2, 5);
    const bytes dialogic_wave_data = reference_vox(speech_like(3000, 7));
    return {
        {"a-sorvel.vox", sorvel, "dialogic-adpcm", 16, 0, FIXTURE_SAMPLES, reference_decode_vox(sorvel)},
        {"b-reference.vox", reference, "dialogic-adpcm", 16, 0, FIXTURE_SAMPLES, reference_decode_vox(reference)},
        {"c-multiply.vox", multiply, "multiply-adpcm", 0, 0, FIXTURE_SAMPLES,
         reference_decode_vox(multiply, 0, reference_arithmetic::multiply)},
        {"d-mulaw.vox", mulaw, "ulaw", -1, 0, FIXTURE_SAMPLES, expanded(mulaw, reference_mulaw_value)},
        {"e-alaw.vox", alaw, "alaw", -1, 0, FIXTURE_SAMPLES, expanded(alaw, reference_alaw_value)},
        {"f-pcm8.vox", pcm8, "pcm8", -1, 0, FIXTURE_SAMPLES, linear8(pcm8)},
        {"g-pcm16.vox", sample_bytes(short_speech), "pcm16", -1, 0, short_speech.size(), short_speech},
        // Wave files: the kind from the format tag, the rate from the header.
        {"h-dialogic.wav", wave_of(0x17, 4, 11025, dialogic_wave_data), "dialogic-adpcm", 16, 11025, 3000,
         reference_decode_vox(dialogic_wave_data)},
        {"i-mulaw.wav", wave_of(7, 8, 6000, mulaw), "ulaw", -1, 6000, FIXTURE_SAMPLES,
         expanded(mulaw, reference_mulaw_value)},
    };
}

void write_fixtures(const temp_dir& dir, const std::vector<kind_fixture>& fixtures) {
    for (const kind_fixture& f : fixtures) write_file(dir / f.name, f.file);
}

// The row of each fixture: its kind and start index, the rate (the
// header's, or one of the four), the duration at that rate, and the peak,
// offset and clipped share of what the test's own decoding makes of it.
void expect_row(const std::string& row, const kind_fixture& f) {
    SCOPED_TRACE(row);
    row_fields fields;
    ASSERT_TRUE(parse_row(row, fields));
    EXPECT_EQ(fields.name, f.name);
    EXPECT_EQ(fields.kind, f.kind);
    EXPECT_EQ(fields.index, f.index);
    if (f.rate != 0) {
        EXPECT_EQ(fields.rate, f.rate);
        EXPECT_EQ(fields.confidence, 100);
    } else {
        EXPECT_TRUE(fields.rate == 6000 || fields.rate == 8000 || fields.rate == 11025 || fields.rate == 16000);
    }
    EXPECT_EQ(fields.duration, fixed("%.2f", static_cast<double>(f.samples) / fields.rate));
    int peak = 0;
    double sum = 0;
    for (const std::int16_t s : f.decoded) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        sum += s;
    }
    EXPECT_EQ(fields.peak, peak);
    EXPECT_EQ(fields.dc, fixed("%.0f", sum / static_cast<double>(f.decoded.size())));
    EXPECT_EQ(fields.clipped, "0.0");
}

// ---- the report ----

// A file of each kind by a pattern: one row each in match order on standard
// output, then the folder's summary, the summary on standard error, every file
// as it was and nothing written; the same on one thread and on three.
TEST(SorvelDecodeIdentify, ARowForEachKind) {
    const std::vector<kind_fixture> fixtures = kind_fixtures();
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        temp_dir dir;
        write_fixtures(dir, fixtures);
        const run_result run = run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " " + decoder +
                                                       " --identify '*.vox' '*.wav'");
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.err, "9 identified, 0 failed\n");
        const std::vector<std::string> rows = rows_of(run.out);
        ASSERT_EQ(rows.size(), fixtures.size()) << run.out;
        for (std::size_t i = 0; i < fixtures.size(); ++i) expect_row(rows[i], fixtures[i]);
        // The folder's summary after them, of the seven headerless files
        // (a wave file's header speaks for it alone).
        const std::vector<std::string> summary = summary_of(run.out);
        ASSERT_FALSE(summary.empty()) << run.out;
        EXPECT_EQ(summary[0].rfind("Folder '.': 7 files: ", 0), 0u) << summary[0];
        std::vector<std::string> names;
        for (const kind_fixture& f : fixtures) {
            names.push_back(f.name);
            EXPECT_EQ(read_file(dir / f.name), f.file) << f.name;
        }
        EXPECT_EQ(directory_entries(dir.path), names);
    }
}

// Files that cannot be read, names that match nothing and a wave file that
// holds no board's samples have their message in order among the rows, and
// the status is 1; bytes that sound like nothing are read, and say unsure.
TEST(SorvelDecodeIdentify, FailuresAmongTheRowsAndUnsureBytes) {
    temp_dir dir;
    run_shell(dir.path, "mkdir sub");
    write_file(dir / "a.vox", reference_vox(speech_like(FIXTURE_SAMPLES, 2)));
    write_file(dir / "noise.vox", noise_bytes(FIXTURE_SAMPLES, 12345));
    write_file(dir / "stereo.wav",
               riff_file({riff_chunk("fmt ", format_body(1, 2, 8000, 16)), riff_chunk("data", bytes(64))}));
    const run_result run =
        run_shell(dir.path, decoder + " --identify a.vox gone.vox stereo.wav 'none*.vox' sub noise.vox");
    EXPECT_EQ(run.exit_status, 1);
    const std::vector<std::string> rows = rows_of(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows[0].rfind("a.vox  dialogic-adpcm  index 16  ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("noise.vox  unsure", 0), 0u) << rows[1];
    EXPECT_EQ(run.err,
              "Sorvel-decode: 'gone.vox': no such file\n"
              "Sorvel-decode: 'stereo.wav': is a wave file whose samples are not mono Dialogic ADPCM, G.711 or 8- or "
              "16-bit PCM\n"
              "Sorvel-decode: 'none*.vox': no file matches\n"
              "Sorvel-decode: 'sub': is a directory\n"
              "2 identified, 4 failed\n");
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.vox", "noise.vox", "stereo.wav", "sub"}));
}

// Only the first bytes are read; the duration is of the whole file.
TEST(SorvelDecodeIdentify, ALargeFileByItsFirstBytes) {
    temp_dir dir;
    const bytes start = reference_vox(speech_like(2 * 32768, 4));
    // A megabyte of bytes no coder made after the first 32768: were they
    // read, they would count in the peak and the clipped share.
    bytes file(start.begin(), start.begin() + 32768);
    const bytes tail = noise_bytes(1 << 20, 12345);
    file.insert(file.end(), tail.begin(), tail.end());
    write_file(dir / "long.vox", file);
    const run_result run = run_shell(dir.path, decoder + " --identify long.vox");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> rows = rows_of(run.out);
    ASSERT_EQ(rows.size(), 1u);
    const bytes analysed(file.begin(), file.begin() + 32768);
    expect_row(rows[0], kind_fixture{"long.vox", file, "dialogic-adpcm", 16, 0, 2 * file.size(),
                                     reference_decode_vox(analysed)});
}

// ---- the CSV ----

std::vector<std::string> csv_lines(const bytes& file) {
    std::vector<std::string> lines;
    const std::string text = as_text(file);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back("unterminated: " + text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The header and a row a file, in the rows' order, with the same findings;
// a name holding a comma or a quote is quoted, its quotes doubled; an
// existing CSV is replaced by the complete one, and no temporary is left.
TEST(SorvelDecodeIdentifyCsv, HeaderRowsAndQuoting) {
    temp_dir dir;
    run_shell(dir.path, "mkdir in");
    const bytes mulaw = coded_with(speech_like(FIXTURE_SAMPLES, 6), reference_mulaw_code);
    write_file(dir / "in/plain.vox", reference_multiply_vox(speech_like(FIXTURE_SAMPLES, 8)));
    write_file(dir / "in/say \"hi\", twice.vox", mulaw);
    write_file(dir / "report.csv", bytes{'o', 'l', 'd'});
    const run_result run = run_shell(dir.path, decoder + " --identify --csv report.csv 'in/*.vox'");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "2 identified, 0 failed\n");
    const std::vector<std::string> rows = rows_of(run.out);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> lines = csv_lines(read_file(dir / "report.csv"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "file,kind,likeliest,start_step_index,rate,rate_confidence,rate_unsure,duration_s,peak,dc_offset,"
              "clipped_share,kind_from,rate_from,rate_basis,output_folder");
    const std::regex plain(R"(^in/plain\.vox,multiply-adpcm,multiply-adpcm,0,(\d+),[01]\.\d{3},(yes|no),)"
                           R"(\d+\.\d{3},(\d+),-?\d+\.\d,0\.00000,file,(file)?,[a-z-]*,$)");
    const std::regex quoted(R"(^"in/say ""hi"", twice\.vox",ulaw,ulaw,,(\d+),[01]\.\d{3},(yes|no),)"
                            R"(\d+\.\d{3},(\d+),-?\d+\.\d,0\.00000,file,(file)?,[a-z-]*,$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, plain)) << lines[1];
    row_fields fields;
    ASSERT_TRUE(parse_row(rows[0], fields)) << rows[0];
    EXPECT_EQ(std::stoi(m[1]), fields.rate);
    EXPECT_EQ(std::stoi(m[3]), fields.peak);
    ASSERT_TRUE(std::regex_match(lines[2], m, quoted)) << lines[2];
    ASSERT_TRUE(parse_row(rows[1], fields)) << rows[1];
    EXPECT_EQ(fields.name, "in/say \"hi\", twice.vox");
    EXPECT_EQ(std::stoi(m[1]), fields.rate);
    EXPECT_EQ(std::stoi(m[3]), fields.peak);
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in", "report.csv"}));
}

// A file that cannot be read is left out of the CSV, which is still written
// (the status says 1); a CSV that would replace a file the report read is
// refused and the file kept; and with nothing read there is no CSV.
TEST(SorvelDecodeIdentifyCsv, FailedFilesInputsAndNothingRead) {
    temp_dir dir;
    const bytes vox = reference_vox(speech_like(FIXTURE_SAMPLES, 9));
    write_file(dir / "a.vox", vox);
    const run_result partial = run_shell(dir.path, decoder + " --identify --csv r.csv a.vox gone.vox");
    EXPECT_EQ(partial.exit_status, 1);
    EXPECT_EQ(partial.err, "Sorvel-decode: 'gone.vox': no such file\n1 identified, 1 failed\n");
    const std::vector<std::string> lines = csv_lines(read_file(dir / "r.csv"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("a.vox,dialogic-adpcm,dialogic-adpcm,16,", 0), 0u) << lines[1];

    const run_result onto_input = run_shell(dir.path, decoder + " --identify --csv a.vox '*.vox'");
    EXPECT_EQ(onto_input.exit_status, 1);
    EXPECT_EQ(onto_input.err, "Sorvel-decode: 'a.vox': is an input of this run: not replaced\n1 identified, 0 failed\n");
    EXPECT_EQ(read_file(dir / "a.vox"), vox);

    const run_result nothing = run_shell(dir.path, decoder + " --identify --csv none.csv gone.vox");
    EXPECT_EQ(nothing.exit_status, 1);
    EXPECT_EQ(nothing.err,
              "Sorvel-decode: 'gone.vox': no such file\n"
              "Sorvel-decode: 'none.csv': not written: no file could be read\n"
              "0 identified, 1 failed\n");
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"a.vox", "r.csv"}));
}

struct usage_case {
    const char* name;
    const char* command;
    const char* message;
};

void PrintTo(const usage_case& c, std::ostream* os) { *os << c.name; }

class SorvelDecodeIdentifyUsage : public ::testing::TestWithParam<usage_case> {};

// A usage error exits with 2, prints no row and keeps an existing CSV.
TEST_P(SorvelDecodeIdentifyUsage, ExitsWithTwoAndKeepsTheCsv) {
    const usage_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "in.vox", reference_vox(speech_like(FIXTURE_SAMPLES, 1)));
    write_file(dir / "report.csv", bytes{'o', 'l', 'd'});
    const run_result run = run_shell(dir.path, decoder + " " + c.command);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err, std::string("Sorvel-decode: ") + c.message +
                           "\nTry 'Sorvel-decode --help' for more information.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(dir / "report.csv"), (bytes{'o', 'l', 'd'}));
    EXPECT_EQ(directory_entries(dir.path), (std::vector<std::string>{"in.vox", "report.csv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Options, SorvelDecodeIdentifyUsage,
    ::testing::Values(
        usage_case{"csv_without_identify", "--csv report.csv in.vox",
                   "--csv goes with --identify, or with --auto and -o: give --identify PATTERN ... --csv FILE, or "
                   "--auto -o DIR PATTERN ... --csv FILE"},
        usage_case{"no_pattern", "--identify --csv report.csv", "missing PATTERN: give the files to identify"},
        usage_case{"with_a_directory", "--identify --csv report.csv -o . in.vox",
                   "--identify writes a report and no files: -o does not go with it"},
        usage_case{"csv_to_standard_output", "--identify --csv - in.vox",
                   "--csv needs a file name: the rows already go to standard output"},
        usage_case{"csv_missing", "--identify in.vox --csv", "option '--csv' needs a value"},
        usage_case{"unknown_option_after_csv", "--identify --csv report.csv --cvs in.vox",
                   "unknown option '--cvs'"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- decoding as identified ----

// A multiply-arithmetic file and a mu-law file decode as the reference
// model and the G.711 tables decode them: the multiply file from index 0
// with no drift, where the Dialogic arithmetic would have wandered off. The
// line says what was chosen. The same with --auto and the four auto values,
// in a batch and in the two-operand form.
TEST(SorvelDecodeAuto, DecodesEachFileAsIdentified) {
    const samples_t speech = speech_like(FIXTURE_SAMPLES, 12);
    const bytes multiply = reference_multiply_vox(speech);
    const bytes mulaw = coded_with(speech, reference_mulaw_code);
    const samples_t multiply_decoded = reference_decode_vox(multiply, 0, reference_arithmetic::multiply);
    ASSERT_NE(reference_decode_vox(multiply), multiply_decoded) << "the fixture must tell the arithmetics apart";
    // The speech-like fixtures name no rate of their own (no tones, no
    // telephone band edge), so the rate is given.
    for (const char* options : {"--auto -r 8000", "-e auto -a auto -i auto -r 8000"}) {
        SCOPED_TRACE(options);
        temp_dir dir;
        run_shell(dir.path, "mkdir out");
        write_file(dir / "m.vox", multiply);
        write_file(dir / "u.vox", mulaw);
        const run_result batch = run_shell(dir.path, decoder + " " + options + " -o out '*.vox'");
        EXPECT_EQ(batch.exit_status, 0);
        const std::regex lines(
            R"(^Sorvel-decode: 'm\.vox' -> 'out/m\.wav' \(multiply-adpcm, index 0, (6000|8000|11025) Hz\)\n)"
            R"(Sorvel-decode: 'u\.vox' -> 'out/u\.wav' \(ulaw, (6000|8000|11025) Hz\)\n2 decoded, 0 failed\n$)");
        std::smatch rates;
        ASSERT_TRUE(std::regex_match(batch.err, rates, lines)) << batch.err;
        // Each at the rate its line names, every sample as the test's own
        // decoding makes it.
        const bytes m = read_file(dir / "out/m.wav");
        const bytes u = read_file(dir / "out/u.wav");
        ASSERT_GE(m.size(), 44u);
        ASSERT_GE(u.size(), 44u);
        EXPECT_EQ(le32_at(&m[24]), static_cast<std::uint32_t>(std::stoul(rates[1])));
        EXPECT_EQ(le32_at(&u[24]), static_cast<std::uint32_t>(std::stoul(rates[2])));
        EXPECT_EQ(samples_from_bytes(m.data() + 44, m.size() - 44), multiply_decoded);
        EXPECT_EQ(samples_from_bytes(u.data() + 44, u.size() - 44), expanded(mulaw, reference_mulaw_value));
        const run_result single = run_shell(dir.path, decoder + " " + options + " m.vox m.wav");
        EXPECT_EQ(single.exit_status, 0) << single.err;
        EXPECT_EQ(single.err, "");
        const bytes wave = read_file(dir / "m.wav");
        ASSERT_GE(wave.size(), 44u);
        EXPECT_EQ(samples_from_bytes(wave.data() + 44, wave.size() - 44), multiply_decoded);
        EXPECT_EQ(read_file(dir / "m.vox"), multiply);
        EXPECT_EQ(read_file(dir / "u.vox"), mulaw);
    }
}

// Only what is left to identification is taken from it: -a auto with the
// kind and rate given decodes the multiply file from the arithmetic's own
// start, and a wave file's header wins over --auto.
TEST(SorvelDecodeAuto, OnlyWhatIsLeftToIt) {
    temp_dir dir;
    const bytes multiply = reference_multiply_vox(speech_like(FIXTURE_SAMPLES, 13));
    const bytes inner = reference_vox(speech_like(4000, 14));
    write_file(dir / "m.vox", multiply);
    write_file(dir / "d.wav", wave_of(0x17, 4, 6000, inner));
    const run_result run = run_shell(dir.path, decoder + " -a auto -r 7000 m.vox m.wav && " + decoder +
                                                   " --auto d.wav d-out.wav");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const bytes m = read_file(dir / "m.wav");
    ASSERT_GE(m.size(), 44u);
    EXPECT_EQ(le32_at(&m[24]), 7000u);
    EXPECT_EQ(samples_from_bytes(m.data() + 44, m.size() - 44),
              reference_decode_vox(multiply, 0, reference_arithmetic::multiply));
    const bytes d = read_file(dir / "d-out.wav");
    ASSERT_GE(d.size(), 44u);
    EXPECT_EQ(le32_at(&d[24]), 6000u);
    EXPECT_EQ(samples_from_bytes(d.data() + 44, d.size() - 44), reference_decode_vox(inner));
}

// Where identification is unsure, or finds no audio, the file is not
// decoded: its line says so and it counts as failed; the others are decoded.
TEST(SorvelDecodeAuto, UnsureFilesAreNotDecoded) {
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        temp_dir dir;
        run_shell(dir.path, "mkdir out");
        std::string text;
        while (text.size() < 4000) text += "Please hold while we connect your call.\n";
        write_file(dir / "a.vox", reference_vox(speech_like(FIXTURE_SAMPLES, 15)));
        write_file(dir / "b-noise.vox", noise_bytes(FIXTURE_SAMPLES, 12345));
        write_file(dir / "c-short.vox", reference_vox(speech_like(1000, 16)));
        write_file(dir / "d-text.vox", bytes(text.begin(), text.end()));
        const run_result run =
            run_shell(dir.path, std::string("SORVEL_THREADS=") + threads + " " + decoder + " --auto -r 8000 -o out '*.vox'");
        EXPECT_EQ(run.exit_status, 1);
        const std::regex lines(
            R"(^Sorvel-decode: 'a\.vox' -> 'out/a\.wav' \(dialogic-adpcm, index 16, (6000|8000|11025) Hz\)\n)"
            R"(Sorvel-decode: 'b-noise\.vox': unsure what it holds: name -e/-a/-r\n)"
            R"(Sorvel-decode: 'c-short\.vox': unsure what it holds: name -e/-a/-r\n)"
            R"(Sorvel-decode: 'd-text\.vox': does not sound like audio of any kind: name -e/-a/-r to decode it anyway\n)"
            R"(1 decoded, 3 failed\n$)");
        EXPECT_TRUE(std::regex_match(run.err, lines)) << run.err;
        EXPECT_EQ(directory_entries(dir / "out"), std::vector<std::string>{"a.wav"});
    }
}

}  // namespace
