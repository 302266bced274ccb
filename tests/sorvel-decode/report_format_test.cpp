// The rows of Sorvel-decode's --identify report and its CSV, exactly; the
// names in both, printed losslessly and guarded for spreadsheets; and the
// rows of a plan read back.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "sorvel-decode/plan_reader.h"
#include "sorvel-decode/report_format.h"

namespace {

// The report's row and the CSV row and header, exactly.
TEST(IdentifyReport, RowsAndCsv) {
    identification found;
    found.kind = vox_kind::dialogic_adpcm;
    found.likeliest = vox_kind::dialogic_adpcm;
    found.start_step_index = 16;
    found.rate = 8000;
    found.rate_confidence = 0.92;
    found.rate_unsure = false;
    found.duration_seconds = 3;
    found.peak = 21344;
    found.dc_offset = -12.4;
    found.clipped_share = 0;
    EXPECT_EQ(identification_row("hello.vox", found),
              "hello.vox  dialogic-adpcm  index 16  8000 Hz (92%)  3.00 s  peak 21344  dc -12  clipped 0.0%");
    EXPECT_EQ(identification_csv_header(),
              "file,kind,likeliest,start_step_index,rate,rate_confidence,rate_unsure,duration_s,peak,dc_offset,"
              "clipped_share,kind_from,rate_from,rate_basis,output_folder");
    EXPECT_EQ(identification_csv_row("hello.vox", found, settled_by::file, settled_by::folder),
              "hello.vox,dialogic-adpcm,dialogic-adpcm,16,8000,0.920,no,3.000,21344,-12.4,0.00000,file,folder,,");
    // What settled the rate, and the folders a '**' match keeps below -o.
    identification toned = found;
    toned.rate_decided_by = rate_basis::tones;
    EXPECT_EQ(identification_row("dtmf.vox", toned),
              "dtmf.vox  dialogic-adpcm  index 16  8000 Hz (92%, tones)  3.00 s  peak 21344  dc -12  clipped 0.0%");
    EXPECT_EQ(identification_csv_row("lib/en/dtmf.vox", toned, settled_by::file, settled_by::file, "en/"),
              "lib/en/dtmf.vox,dialogic-adpcm,dialogic-adpcm,16,8000,0.920,no,3.000,21344,-12.4,0.00000,file,file,"
              "tones,en/");

    identification unsure;
    unsure.kind = vox_kind::unsure;
    unsure.likeliest = vox_kind::ulaw;
    unsure.rate = 6000;
    unsure.rate_confidence = 0.5;
    unsure.rate_unsure = true;
    unsure.duration_seconds = 1.5;
    unsure.peak = 100;
    unsure.clipped_share = 0.25;
    EXPECT_EQ(identification_row("a.ul", unsure),
              "a.ul  unsure (ulaw)  6000 Hz (50%, unsure)  1.50 s  peak 100  dc 0  clipped 25.0%");
    EXPECT_EQ(identification_csv_row("say \"hi\", twice.vox", unsure, settled_by::nobody, settled_by::user),
              "\"say \"\"hi\"\", twice.vox\",unsure,ulaw,,6000,0.500,yes,1.500,100,0.0,0.25000,,user,,");

    identification text;
    text.kind = vox_kind::not_audio;
    EXPECT_EQ(identification_row("notes.txt", text), "notes.txt  not-audio");
}


// ---- names ----

struct name_case {
    const char* what;
    std::string name;
    std::string printed;
};

// Ordinary names, Windows paths and UTF-8 print as they are; what could
// split a row, drive a terminal or break UTF-8 prints as "<XX>"; and each
// reads back to its bytes.
TEST(IdentifyReport, NamesPrintedLosslessly) {
    const name_case cases[] = {
        {"plain", "prompts/hello.vox", "prompts/hello.vox"},
        {"windows path", "C:\\Prompts\\main menu.vox", "C:\\Prompts\\main menu.vox"},
        {"utf-8", "d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5.vox",
         "d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5.vox"},
        {"percent and brackets", "100% [final] (2).vox", "100% [final] (2).vox"},
        {"escape sequence", "red\x1b[31m.vox", "red<1B>[31m.vox"},
        {"line breaks and tab", "a\rb\nc\td.vox", "a<0D>b<0A>c<09>d.vox"},
        {"delete", "x\x7Fy", "x<7F>y"},
        {"c1 control", "a\xC2\x9B" "2J", "a<C2><9B>2J"},
        {"latin-1 byte", "caf\xE9.vox", "caf<E9>.vox"},
        {"overlong slash", "a\xC0\xAF" "b", "a<C0><AF>b"},
        {"surrogate", "\xED\xA0\x80", "<ED><A0><80>"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "<F4><90><80><80>"},
        {"cut short", "end\xE6\x97", "end<E6><97>"},
        {"the escape's own bracket", "<1B>.vox", "<3C>1B>.vox"},
        {"nul", std::string("a\0b", 3), "a<00>b"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(printable_name(c.name), c.printed);
        EXPECT_EQ(name_from_printable(c.printed), c.name);
        EXPECT_EQ(name_from_csv_cell(csv_name_cell(c.name)), c.name);
    }
    // Every byte value alone, and after a lead byte, comes back.
    for (int b = 0; b < 256; ++b) {
        const std::string alone(1, static_cast<char>(b));
        const std::string after = std::string("\xE6") + alone;
        EXPECT_EQ(name_from_printable(printable_name(alone)), alone) << b;
        EXPECT_EQ(name_from_printable(printable_name(after)), after) << b;
    }
    // A "<" that is not an escape, as a user may type it, stands for itself.
    EXPECT_EQ(name_from_printable("a<b>c<4"), "a<b>c<4");
    EXPECT_EQ(name_from_printable("<1b><0a>"), "\x1b\n");
}

// A name a spreadsheet would take for a formula gets a leading "'" in the
// CSV, and the reader takes it off; other names are left alone. A row
// with such a name is one line.
TEST(IdentifyReport, CsvGuardsFormulaNames) {
    const name_case cases[] = {
        {"equals", "=HYPERLINK(\"x\").vox", "'=HYPERLINK(\"x\").vox"},
        {"plus", "+1.vox", "'+1.vox"},
        {"minus", "-intro.vox", "'-intro.vox"},
        {"at", "@SUM(A1).vox", "'@SUM(A1).vox"},
        {"apostrophe", "'quoted.vox", "''quoted.vox"},
        {"tab", "\tx.vox", "<09>x.vox"},
        {"inside only", "a=b-c.vox", "a=b-c.vox"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(csv_name_cell(c.name), c.printed);
        EXPECT_EQ(name_from_csv_cell(c.printed), c.name);
    }
    // A spreadsheet that saved the cell without its guard is read alike.
    EXPECT_EQ(name_from_csv_cell("=x.vox"), "=x.vox");
    identification found;
    found.kind = vox_kind::ulaw;
    const std::string row =
        identification_csv_row("=cmd|' /C calc'!A0\r\n.vox", found, settled_by::file, settled_by::nobody);
    EXPECT_EQ(row.rfind("'=cmd|' /C calc'!A0<0D><0A>.vox,ulaw,", 0), 0u) << row;
    EXPECT_EQ(identification_row("a\x1b]0;title\x07.vox", found).rfind("a<1B>]0;title<07>.vox  ulaw  ", 0), 0u);
}

// ---- plans ----

// Columns are found by name in any order, extra ones ignored; quoted cells
// with commas, quotes and guards are read back; semicolons stand for commas
// where the first line has none; empty rows are passed over; each row that
// cannot be decoded as it stands says why.
TEST(IdentifyReport, PlanRowsAndTheirProblems) {
    const std::string text =
        "\xEF\xBB\xBF" "Notes,RATE,file,kind,start_step_index,rate_unsure\r\n"
        "checked,8000,a.vox,dialogic-adpcm,16,no\r\n"
        ",11025,\"b, \"\"two\"\".vox\",multiply-adpcm,,no\r\n"
        ",6000,'=c.vox,ulaw,,\r\n"
        ",,,,,\r\n"
        ",8000,d<1B>.vox,unsure,,no\r\n"
        ",8000,e.vox,not-audio,,no\r\n"
        ",8000,f.vox,alaw,,yes\r\n"
        ",8k,g.vox,pcm8,,no\r\n"
        ",8000,h.vox,adpcm4,,no\r\n"
        ",8000,i.vox,dialogic-adpcm,49,no\r\n"
        ",8000,,pcm16,,no\r\n"
        "\"multi\nline\",16000,j.vox,pcm16,3,no";
    std::vector<plan_row> rows;
    std::string problem;
    ASSERT_TRUE(read_plan(text, rows, problem)) << problem;
    ASSERT_EQ(rows.size(), 11u);
    struct expected {
        std::size_t line;
        std::string path;
        vox_kind kind;
        int index;
        unsigned rate;
        std::string problem;
    };
    const expected want[] = {
        {2, "a.vox", vox_kind::dialogic_adpcm, 16, 8000, ""},
        {3, "b, \"two\".vox", vox_kind::multiply_adpcm, -1, 11025, ""},
        {4, "=c.vox", vox_kind::ulaw, -1, 6000, ""},
        {6, "d\x1b.vox", vox_kind::unsure, -1, 0, "unsure what it holds (plan line 6): skipped; set its kind in the plan"},
        {7, "e.vox", vox_kind::not_audio, -1, 0,
         "does not sound like audio of any kind (plan line 7): skipped; set its kind in the plan to decode it anyway"},
        {8, "f.vox", vox_kind::alaw, -1, 8000,
         "unsure of its rate (plan line 8): skipped; check it, then set rate_unsure to no in the plan"},
        {9, "g.vox", vox_kind::pcm8, -1, 0, "invalid rate '8k' (plan line 9): give a whole number from 1000 to 192000"},
        {10, "h.vox", vox_kind::unsure, -1, 0,
         "unknown kind 'adpcm4' (plan line 10): give dialogic-adpcm, multiply-adpcm, ulaw, alaw, pcm8 or pcm16"},
        {11, "i.vox", vox_kind::dialogic_adpcm, -1, 0,
         "invalid start step index '49' (plan line 11): give a whole number from 0 to 48"},
        {12, "", vox_kind::unsure, -1, 0, "names no file (plan line 12): skipped"},
        {13, "j.vox", vox_kind::pcm16, -1, 16000, ""},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].line);
        const plan_row& row = rows[i];
        EXPECT_EQ(row.line, want[i].line);
        EXPECT_EQ(row.path, want[i].path);
        EXPECT_EQ(row.problem, want[i].problem);
        if (!want[i].problem.empty()) continue;
        EXPECT_EQ(row.kind, want[i].kind);
        EXPECT_EQ(row.start_step_index, want[i].index);
        EXPECT_EQ(row.rate, want[i].rate);
    }

    rows.clear();
    ASSERT_TRUE(read_plan("file;kind;rate\ny.vox;ulaw;8000\n\"p;q.vox\";alaw;6000\n", rows, problem));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].path, "p;q.vox");
    EXPECT_EQ(rows[1].kind, vox_kind::alaw);
    EXPECT_EQ(rows[1].rate, 6000u);

    rows.clear();
    EXPECT_FALSE(read_plan("file,kind,rate_unsure\na.vox,ulaw,no\n", rows, problem));
    EXPECT_EQ(problem, "is not a plan: its first line has no column named 'rate'");
}

}  // namespace
