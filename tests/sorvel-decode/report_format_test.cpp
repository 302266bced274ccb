// The rows of Sorvel-decode's --identify report and its CSV, exactly.
#include <gtest/gtest.h>

#include <string>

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
              "clipped_share,kind_from,rate_from");
    EXPECT_EQ(identification_csv_row("hello.vox", found, settled_by::file, settled_by::folder),
              "hello.vox,dialogic-adpcm,dialogic-adpcm,16,8000,0.920,no,3.000,21344,-12.4,0.00000,file,folder");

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
              "\"say \"\"hi\"\", twice.vox\",unsure,ulaw,,6000,0.500,yes,1.500,100,0.0,0.25000,,user");

    identification text;
    text.kind = vox_kind::not_audio;
    EXPECT_EQ(identification_row("notes.txt", text), "notes.txt  not-audio");
}

}  // namespace
