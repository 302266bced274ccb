// Measures the rate converter as Sorvel sets it up (src/resample): for each
// pair of rates a board's prompts go through, the pass band's deviation up
// to 0.85 of the lower Nyquist frequency and the weakest alias rejection
// between the new Nyquist frequency and the old one, from one-second tones
// swept across both bands; and the converter's speed on ten minutes of
// 48 kHz mono. Prints a table.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "signal/resample.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double AMPLITUDE = 16000;

std::vector<double> convert(const std::vector<double>& input, double from, double to) {
    rate_converter converter;
    if (!rate_converter_open(converter, from, to)) return {};
    std::vector<double> output;
    double piece[4096];
    bool ok = true;
    for (std::size_t offered = 0; offered < input.size();) {
        std::size_t used = 0;
        const std::size_t made = rate_convert(converter, input.data() + offered, input.size() - offered, used, piece, 4096, ok);
        if (!ok) return {};
        output.insert(output.end(), piece, piece + made);
        offered += used;
    }
    for (;;) {
        std::size_t used = 0;
        const std::size_t made = rate_convert(converter, nullptr, 0, used, piece, 4096, ok);
        if (!ok || made == 0) break;
        output.insert(output.end(), piece, piece + made);
    }
    return output;
}

// The level of a one-second tone after conversion, in dB against the tone,
// over the middle half of the output.
double tone_level(double frequency, double from, double to) {
    std::vector<double> input(static_cast<std::size_t>(from));
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = AMPLITUDE * std::sin(2 * PI * frequency * static_cast<double>(i) / from);
    const std::vector<double> output = convert(input, from, to);
    double sum = 0;
    const std::size_t first = output.size() / 4;
    const std::size_t last = output.size() * 3 / 4;
    for (std::size_t i = first; i < last; ++i) sum += output[i] * output[i];
    const double rms = std::sqrt(sum / static_cast<double>(last - first));
    return 20 * std::log10(rms / (AMPLITUDE / std::sqrt(2.0)) + 1e-300);
}

void measure(double from, double to) {
    const double nyquist = std::min(from, to) / 2;
    double flat = 0;
    for (double f = 50; f <= 0.85 * nyquist; f += 0.85 * nyquist / 200) {
        const double level = tone_level(f, from, to);
        if (std::fabs(level) > std::fabs(flat)) flat = level;
    }
    double worst = -1000;
    double worst_at = 0;
    if (from > to) {
        for (double f = to / 2; f < from / 2; f += (from - to) / 2 / 400) {
            const double level = tone_level(f, from, to);
            if (level > worst) {
                worst = level;
                worst_at = f;
            }
        }
    }
    std::vector<double> ten_minutes(static_cast<std::size_t>(from * 600));
    for (std::size_t i = 0; i < ten_minutes.size(); ++i) ten_minutes[i] = AMPLITUDE * std::sin(static_cast<double>(i) * 0.0123);
    const auto start = std::chrono::steady_clock::now();
    const std::size_t made = convert(ten_minutes, from, to).size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (from > to)
        std::printf("| %.0f -> %.0f | %+.3f dB | %.1f dB (at %.0f Hz) | %.3f s (%zu samples) |\n", from, to, flat, -worst,
                    worst_at, seconds, made);
    else
        std::printf("| %.0f -> %.0f | %+.3f dB | (no aliases: upsampling) | %.3f s (%zu samples) |\n", from, to, flat,
                    seconds, made);
}

}  // namespace

int main() {
    std::printf("| rates (Hz) | largest deviation up to 0.85 of the lower Nyquist | weakest alias rejection | "
                "ten minutes of mono |\n|---|---|---|---|\n");
    for (const auto& [from, to] : {std::pair{48000.0, 8000.0}, std::pair{44100.0, 8000.0}, std::pair{48000.0, 6000.0},
                                   std::pair{44100.0, 6000.0}, std::pair{44100.0, 11025.0}, std::pair{22050.0, 8000.0},
                                   std::pair{16000.0, 8000.0}, std::pair{11025.0, 8000.0}, std::pair{8000.0, 11025.0}})
        measure(from, to);
    return 0;
}
