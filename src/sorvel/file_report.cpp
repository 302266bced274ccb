#include "sorvel/file_report.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "io/console.h"

namespace {

const char* encoding_name(sample_encoding encoding) {
    switch (encoding) {
    case sample_encoding::unsigned8: return "8-bit PCM";
    case sample_encoding::signed16: return "16-bit PCM";
    case sample_encoding::signed24: return "24-bit PCM";
    case sample_encoding::signed32: return "32-bit PCM";
    case sample_encoding::float32: return "32-bit float";
    case sample_encoding::float64: return "64-bit float";
    case sample_encoding::alaw: return "A-law";
    case sample_encoding::mulaw: return "mu-law";
    }
    return "?";
}

double seconds(std::uint64_t samples, std::uint32_t rate) {
    return rate == 0 ? 0.0 : static_cast<double>(samples) / rate;
}

// Appends one formatted piece, short by construction (numbers and fixed
// words), to `line`.
template <typename... values>
void append(std::string& line, const char* format, values... arguments) {
    char piece[96];
    const int length = std::snprintf(piece, sizeof piece, format, arguments...);
    if (length > 0) line.append(piece, static_cast<std::size_t>(length) < sizeof piece ? static_cast<std::size_t>(length) : sizeof piece - 1);
}

}  // namespace

std::string file_report_line(const conversion_facts& facts) {
    std::string line;
    const wave_format& format = facts.format;
    append(line, "  %lu Hz ", static_cast<unsigned long>(format.rate));
    if (format.channels == 1)
        append(line, "%s", "mono");
    else if (format.channels == 2)
        append(line, "%s", "stereo");
    else
        append(line, "%u channels", static_cast<unsigned>(format.channels));
    append(line, " %s, %.3f s: ", encoding_name(format.encoding), seconds(facts.frames, format.rate));
    if (!facts.prepared) {
        if (format.channels > 1)
            append(line, "coded as stored, %u channels interleaved", static_cast<unsigned>(format.channels));
        else
            append(line, "%s", "coded as stored");
    } else {
        const char* separator = "";
        if (format.channels > 1) {
            append(line, "%s", "mixed to mono");
            separator = ", ";
        }
        if (facts.output_rate != format.rate) {
            append(line, "%sresampled to %lu Hz", separator, static_cast<unsigned long>(facts.output_rate));
            separator = ", ";
        }
        if (facts.band) {
            append(line, "%sband 300-3400 Hz", separator);
            separator = ", ";
        }
        if (facts.level_found && (facts.set_level || facts.trimmed)) {
            append(line, "%sspeech at %.1f dBm0", separator, facts.level_dbm0);
            separator = ", ";
        } else if (facts.set_level || facts.trimmed) {
            append(line, "%sno speech found", separator);
            separator = ", ";
        }
        if (facts.normalised || facts.set_level) {
            const double decibels = 20.0 * std::log10(facts.gain);
            // No "-0.0": a gain that rounds to nothing is 0.0 dB.
            append(line, "%sgain %+.1f dB", separator, std::fabs(decibels) < 0.05 ? 0.0 : decibels);
            separator = ", ";
        }
        if (facts.trimmed) {
            append(line, "%scut %.3f s + %.3f s of silence", separator, seconds(facts.cut_start, facts.output_rate),
                   seconds(facts.cut_end, facts.output_rate));
            separator = ", ";
        }
        append(line, "%s%llu samples clipped", separator, static_cast<unsigned long long>(facts.clipped));
    }
    // A wave file's channels play at once; a headerless file's samples, one
    // after the other.
    const std::uint64_t played = facts.output.wave && facts.output_channels > 1
                                     ? facts.output_samples / facts.output_channels
                                     : facts.output_samples;
    append(line, " -> %.3f s at %lu Hz", seconds(played, facts.output_rate),
           static_cast<unsigned long>(facts.output_rate));
    if (!is_default_output(facts.output)) {
        const char* name = output_encoding_name(facts.output.encoding);
        if (facts.output.wave)
            append(line, ", %s WAV", name);
        else
            append(line, ", headerless %s", name);
    }
    line += ".\n";
    return line;
}

std::string level_short_note(const conversion_facts& facts) {
    std::string note;
    if (facts.set_level && facts.level_short_db >= 0.05)
        append(note, "level %.1f dB short of %.1f dBm0 (peak at -1 dBFS)", facts.level_short_db, facts.target_dbm0);
    return note;
}

void print_file_report(const conversion_facts& facts) { print_text(file_report_line(facts).c_str()); }
