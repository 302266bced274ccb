/*
 * Turns a file's name and identification into the report's text. printable_name escapes a name
 * into "<XX>" form and name_from_printable reverses it; csv_name_cell and name_from_csv_cell add
 * and remove a formula guard on top of that, so a plan read back from the CSV yields the name's
 * original bytes. identification_row builds the line for standard output, and
 * identification_csv_row a CSV row in the column order of identification_csv_header, whose names
 * read_plan looks for.
 */
#include "sorvel-decode/report_format.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Byte 0x1B, for example, becomes "<1B>"; the digits are uppercase, though name_from_printable
// reads either case.
void append_escaped(std::string& text, unsigned char byte) {
    text += '<';
    text += HEX_DIGITS[byte >> 4];
    text += HEX_DIGITS[byte & 0x0F];
    text += '>';
}

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0
// when the bytes there are not one (overlong forms, surrogates and values
// past U+10FFFF are not).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs a second byte from A0 to rule out overlong forms; ED caps it at 9F to rule out
        // surrogates.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs a second byte from 90 against overlong forms; F4 caps it at 8F so nothing
        // passes U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // `at` is below the size, so this cannot wrap; a sequence cut off by the end of the text
    // counts as malformed.
    if (text.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// What a spreadsheet would take for the start of a formula, and the guard.
bool needs_guard(std::string_view cell) {
    if (cell.empty()) return false;
    const char first = cell[0];
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r' ||
           first == '\'';
}

// Semicolons are quoted as well as commas, so the cell stays whole whichever separator the plan is
// read with; a"b,c is written "a""b,c".
std::string csv_field(std::string_view text) {
    if (text.find_first_of(",;\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Used for the screen rows only; the CSV gives the likeliest kind a column of its own.
std::string kind_text(const identification& found) {
    std::string text = vox_kind_name(found.kind);
    if (found.kind == vox_kind::unsure && vox_kind_is_audio(found.likeliest))
        text += std::string(" (") + vox_kind_name(found.likeliest) + ")";
    return text;
}

}  // namespace

std::string printable_name(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        const std::size_t length = utf8_sequence_length(name, at);
        // U+0080 to U+009F are exactly the sequences with lead C2 and a second byte below A0; both
        // bytes are escaped.
        const bool c1_control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0;
        // A malformed byte is escaped alone and the next byte tried afresh as a lead. Escaping "<"
        // keeps every "<XX>" in the output an escape: "a<b" prints "a<3C>b" and reads back
        // unchanged.
        if (length == 0 || byte < 0x20 || byte == 0x7F || byte == '<' || c1_control) {
            const std::size_t escaped = c1_control ? 2 : 1;
            for (std::size_t i = 0; i < escaped; ++i) append_escaped(text, static_cast<unsigned char>(name[at + i]));
            at += escaped;
            continue;
        }
        text.append(name.substr(at, length));
        at += length;
    }
    return text;
}

std::string name_from_printable(std::string_view printed) {
    std::string name;
    name.reserve(printed.size());
    for (std::size_t at = 0; at < printed.size(); ++at) {
        // Needs four characters from here, "<", two hexadecimal digits and ">"; anything shorter
        // or other is copied as it stands.
        if (printed[at] == '<' && printed.size() - at >= 4 && printed[at + 3] == '>') {
            const int high = hex_value(printed[at + 1]);
            const int low = hex_value(printed[at + 2]);
            if (high >= 0 && low >= 0) {
                name += static_cast<char>(high * 16 + low);
                // Three here and the loop's one step past the whole escape.
                at += 3;
                continue;
            }
        }
        name += printed[at];
    }
    return name;
}

// The guard is tested after escaping, where a tab or carriage return already reads "<09>" or
// "<0D>", so only =, +, -, @ and ' bring it.
std::string csv_name_cell(std::string_view name) {
    const std::string printable = printable_name(name);
    return needs_guard(printable) ? "'" + printable : printable;
}

std::string name_from_csv_cell(std::string_view cell) {
    // The ' comes off only when the rest would itself have needed it: "''a" gives "'a", while a
    // hand-typed "'a" keeps its quote.
    if (cell.size() >= 2 && cell[0] == '\'' && needs_guard(cell.substr(1))) cell.remove_prefix(1);
    return name_from_printable(cell);
}

const char* settled_by_name(settled_by who) {
    switch (who) {
    case settled_by::user: return "user";
    case settled_by::file: return "file";
    case settled_by::folder: return "folder";
    case settled_by::nobody: break;
    }
    return "";
}

settled_by kind_settled_by_file(const identification& found) {
    return vox_kind_is_audio(found.kind) ? settled_by::file : settled_by::nobody;
}

settled_by rate_settled_by_file(const identification& found) {
    // A rate is measured on the decoding of the kind: sure only with it.
    return vox_kind_is_audio(found.kind) && !found.rate_unsure ? settled_by::file : settled_by::nobody;
}

const char* rate_basis_name(rate_basis basis) {
    switch (basis) {
    case rate_basis::tones: return "tones";
    case rate_basis::hum: return "hum";
    case rate_basis::band: return "band";
    case rate_basis::speech: return "speech";
    case rate_basis::fits_none: return "fits-none";
    case rate_basis::none: break;
    }
    return "";
}

std::string identification_row(std::string_view name, const identification& found) {
    std::string row = printable_name(name);
    row += "  " + kind_text(found);
    // A not_audio row ends at its kind: no index, rate or levels follow.
    if (found.kind == vox_kind::not_audio) return row;
    char text[200];
    if (found.start_step_index >= 0) {
        std::snprintf(text, sizeof text, "  index %d", found.start_step_index);
        row += text;
    }
    // What settled the rate, or that the tones found fit no candidate rate.
    std::string basis;
    // A sure rate names its basis, as in "8000 Hz (92%, tones)"; an unsure one says unsure
    // instead, adding fits no rate when no candidate fitted.
    if (!found.rate_unsure && found.rate_decided_by != rate_basis::none)
        basis = std::string(", ") + rate_basis_name(found.rate_decided_by);
    if (found.rate_unsure) basis = found.rate_decided_by == rate_basis::fits_none ? ", unsure, fits no rate" : ", unsure";
    // snprintf stops at the 200-byte buffer rather than writing past it.
    std::snprintf(text, sizeof text, "  %d Hz (%.0f%%%s)  %.2f s  peak %d  dc %.0f  clipped %.1f%%", found.rate,
                  100.0 * found.rate_confidence, basis.c_str(), found.duration_seconds,
                  found.peak, found.dc_offset, 100.0 * found.clipped_share);
    return row + text;
}

std::string identification_csv_header() {
    return "file,kind,likeliest,start_step_index,rate,rate_confidence,rate_unsure,duration_s,peak,dc_offset,"
           "clipped_share,kind_from,rate_from,rate_basis,output_folder";
}

std::string identification_csv_row(std::string_view name, const identification& found, settled_by kind_from,
                                   settled_by rate_from, std::string_view output_folder) {
    char text[200];
    // A negative index leaves its cell empty, which read_plan keeps as -1.
    std::string index = found.start_step_index >= 0 ? std::to_string(found.start_step_index) : "";
    std::snprintf(text, sizeof text, ",%d,%.3f,%s,%.3f,%d,%.1f,%.5f,%s,%s", found.rate, found.rate_confidence,
                  found.rate_unsure ? "yes" : "no", found.duration_seconds, found.peak, found.dc_offset,
                  found.clipped_share, settled_by_name(kind_from), settled_by_name(rate_from));
    // Only the name and the output folder go through the guard and CSV quoting; the kind names are
    // written bare.
    return csv_field(csv_name_cell(name)) + "," + vox_kind_name(found.kind) + "," + vox_kind_name(found.likeliest) +
           "," + index + text + "," + rate_basis_name(found.rate_decided_by) + "," + csv_field(csv_name_cell(output_folder));
}
