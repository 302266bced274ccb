#include "sorvel-decode/report_format.h"

#include <cstdio>

namespace {

std::string kind_text(const identification& found) {
    std::string text = vox_kind_name(found.kind);
    if (found.kind == vox_kind::unsure && vox_kind_is_audio(found.likeliest))
        text += std::string(" (") + vox_kind_name(found.likeliest) + ")";
    return text;
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string identification_row(std::string_view name, const identification& found) {
    std::string row(name);
    row += "  " + kind_text(found);
    if (found.kind == vox_kind::not_audio) return row;
    char text[200];
    if (found.start_step_index >= 0) {
        std::snprintf(text, sizeof text, "  index %d", found.start_step_index);
        row += text;
    }
    std::snprintf(text, sizeof text, "  %d Hz (%.0f%%%s)  %.2f s  peak %d  dc %.0f  clipped %.1f%%", found.rate,
                  100.0 * found.rate_confidence, found.rate_unsure ? ", unsure" : "", found.duration_seconds,
                  found.peak, found.dc_offset, 100.0 * found.clipped_share);
    return row + text;
}

std::string identification_csv_header() {
    return "file,kind,likeliest,start_step_index,rate,rate_confidence,rate_unsure,duration_s,peak,dc_offset,"
           "clipped_share";
}

std::string identification_csv_row(std::string_view name, const identification& found) {
    char text[200];
    std::string index = found.start_step_index >= 0 ? std::to_string(found.start_step_index) : "";
    std::snprintf(text, sizeof text, ",%d,%.3f,%s,%.3f,%d,%.1f,%.5f", found.rate, found.rate_confidence,
                  found.rate_unsure ? "yes" : "no", found.duration_seconds, found.peak, found.dc_offset,
                  found.clipped_share);
    return csv_field(name) + "," + vox_kind_name(found.kind) + "," + vox_kind_name(found.likeliest) + "," + index +
           text;
}
