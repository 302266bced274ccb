// Arbitrary bytes through the identification (identify/identify.h), which
// reads files anyone may hand it: whatever the bytes, the answer is one of
// the kinds with a start index only for ADPCM, a rate of the three with a
// confidence between 0 and 1, and levels within what 16-bit samples allow;
// it depends on the first IDENTIFY_ANALYSED_BYTES bytes only; and the
// report's rows are single lines with the CSV header's number of fields.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "identify/identify.h"
#include "sorvel-decode/report_format.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

bool same(const identification& a, const identification& b) {
    return a.kind == b.kind && a.likeliest == b.likeliest && a.start_step_index == b.start_step_index &&
           a.rate == b.rate && a.rate_confidence == b.rate_confidence && a.rate_unsure == b.rate_unsure &&
           a.duration_seconds == b.duration_seconds && a.peak == b.peak && a.dc_offset == b.dc_offset &&
           a.clipped_share == b.clipped_share && a.pitch_hz == b.pitch_hz && a.centroid_hz == b.centroid_hz;
}

bool is_adpcm(vox_kind kind) { return kind == vox_kind::dialogic_adpcm || kind == vox_kind::multiply_adpcm; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const identification found = identify_vox(data, size);

    check(found.kind >= vox_kind::dialogic_adpcm && found.kind <= vox_kind::unsure);
    check(found.likeliest >= vox_kind::dialogic_adpcm && found.likeliest <= vox_kind::unsure);
    if (vox_kind_is_audio(found.kind)) check(found.likeliest == found.kind);
    if (is_adpcm(found.kind)) check(found.start_step_index == 16 || found.start_step_index == 0);
    if (vox_kind_is_audio(found.kind) && !is_adpcm(found.kind)) check(found.start_step_index == -1);
    check(found.rate == 6000 || found.rate == 8000 || found.rate == 11025 || found.rate == 16000);
    check(found.rate_confidence >= 0 && found.rate_confidence <= 1);
    check(found.rate_unsure || found.rate_confidence >= IDENTIFY_RATE_CONFIDENT);
    check(found.rate_decided_by >= rate_basis::none && found.rate_decided_by <= rate_basis::fits_none);
    check(std::isfinite(found.rate_tone_hz) && found.rate_tone_hz >= 0);
    check(std::isfinite(found.duration_seconds) && found.duration_seconds >= 0);
    check(found.peak >= 0 && found.peak <= 32768);
    check(std::isfinite(found.dc_offset) && std::abs(found.dc_offset) <= 32768);
    check(found.clipped_share >= 0 && found.clipped_share <= 1);
    check(std::isfinite(found.pitch_hz) && found.pitch_hz >= 0);
    check(std::isfinite(found.centroid_hz) && found.centroid_hz >= 0);

    // The same from the first bytes alone with the whole size.
    const std::size_t analysed = std::min(size, IDENTIFY_ANALYSED_BYTES);
    check(same(identify_vox(data, analysed, size), found));

    const std::string row = identification_row("prompt.vox", found);
    check(row.rfind("prompt.vox  ", 0) == 0 && row.find('\n') == std::string::npos);
    const std::string csv =
        identification_csv_row("prompt.vox", found, kind_settled_by_file(found), rate_settled_by_file(found));
    const std::string header = identification_csv_header();
    check(csv.find('\n') == std::string::npos);
    check(std::count(csv.begin(), csv.end(), ',') == std::count(header.begin(), header.end(), ','));
    return 0;
}
