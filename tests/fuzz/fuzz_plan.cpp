// Arbitrary bytes as a plan and as a file's name, both of which anyone may
// hand Sorvel-decode: reading a plan never fails outside its rows, each
// row's rate and index are in range; and any name printed, or put in a CSV
// cell, is one line of UTF-8 without control characters that reads back to
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sorvel-decode/plan_reader.h"
#include "sorvel-decode/report_format.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

// Whether the text is well-formed UTF-8 without C0, DEL or C1 controls.
bool plain_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x20 || lead == 0x7F) return false;
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead >= 0x80 && lead < 0xC2) return false;
        if (lead > 0xF4 || text.size() - at < length) return false;
        for (std::size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        if (lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) return false;
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<plan_row> rows;
    std::string problem;
    if (read_plan(text, rows, problem)) {
        for (const plan_row& row : rows) {
            if (!row.problem.empty()) continue;
            check(row.rate >= 1000 && row.rate <= 192000);
            check(row.start_step_index >= -1 && row.start_step_index <= 48);
            check(vox_kind_is_audio(row.kind));
        }
    }
    const std::string printed = printable_name(text);
    check(plain_utf8(printed));
    check(name_from_printable(printed) == text);
    check(name_from_csv_cell(csv_name_cell(text)) == text);
    return 0;
}
