// Figures of the prompt preparation: the active speech level of wave files
// as Sorvel's meter measures it, and the telephone band filter's response.
//   prompt_figures level FILE.wav ...   one line per file: its name, the
//                                       active speech level in dBm0 and dBov,
//                                       and the share of it that is active
//   prompt_figures band                 the filter's response, measured with
//                                       tones, at 8000 and 48000 Hz
// A wave file here is 16-bit PCM, mono or the mean of its channels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "signal/band_filter.h"
#include "signal/speech_level.h"
#include "wave_builder.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The samples of a 16-bit PCM wave file, its channels mixed, and its rate;
// false if it is not one.
bool read_pcm16(const char* path, std::vector<double>& samples, double& rate) {
    const bytes file = read_file(path);
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF") return false;
    unsigned channels = 0;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 4));
        const std::uint32_t size = le32_at(file.data() + at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= file.size()) {
            if (le16_at(file.data() + body) != 1 || le16_at(file.data() + body + 14) != 16) return false;
            channels = le16_at(file.data() + body + 2);
            rate = le32_at(file.data() + body + 4);
        } else if (id == "data" && channels > 0) {
            const std::size_t end = std::min<std::size_t>(file.size(), body + size);
            for (std::size_t frame = body; frame + 2 * channels <= end; frame += 2 * channels) {
                double sum = 0.0;
                for (unsigned c = 0; c < channels; ++c)
                    sum += static_cast<std::int16_t>(le16_at(file.data() + frame + 2 * c));
                samples.push_back(sum / channels);
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

int levels(int count, char** paths) {
    for (int i = 0; i < count; ++i) {
        std::vector<double> samples;
        double rate = 0.0;
        if (!read_pcm16(paths[i], samples, rate)) {
            std::fprintf(stderr, "%s: not a 16-bit PCM wave file\n", paths[i]);
            return 1;
        }
        speech_meter meter;
        speech_meter_start(meter, rate);
        speech_meter_take(meter, samples.data(), samples.size());
        const speech_level level = speech_level_of(meter);
        if (!level.found)
            std::printf("%s silence\n", paths[i]);
        else
            std::printf("%s %.3f %.3f %.1f\n", paths[i], dbm0_of_dbov(level.active_dbov), level.active_dbov,
                        100.0 * level.activity);
    }
    return 0;
}

double gain_db(double frequency, double rate) {
    band_filter filter;
    band_filter_design(filter, rate);
    const auto count = static_cast<std::size_t>(rate * 2);
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) x[i] = std::sin(2 * PI * frequency * static_cast<double>(i) / rate);
    band_filter_run(filter, x.data(), x.size());
    double out = 0.0;
    double in = 0.0;
    for (std::size_t i = count / 2; i < count; ++i) {
        out += x[i] * x[i];
        const double s = std::sin(2 * PI * frequency * static_cast<double>(i) / rate);
        in += s * s;
    }
    return 10.0 * std::log10(out / in);
}

int band() {
    const double frequencies[] = {20, 50, 60, 100, 150, 200, 250, 300, 350, 400, 1000, 2000, 3000, 3200, 3400, 3600, 3800};
    std::printf("| Hz | at 8000 Hz | at 48000 Hz |\n|---|---|---|\n");
    for (const double f : frequencies) std::printf("| %.0f | %+.2f dB | %+.2f dB |\n", f, gain_db(f, 8000), gain_db(f, 48000));
    for (const double f : {4000.0, 4600.0, 5000.0, 8000.0})
        std::printf("| %.0f | | %+.2f dB |\n", f, gain_db(f, 48000));
    // The largest deviation over 400 to 3000 Hz, in steps of 10 Hz.
    for (const double rate : {6000.0, 8000.0, 11025.0, 16000.0, 44100.0, 48000.0}) {
        double low = 0.0;
        double high = -100.0;
        // Up to 3000 Hz, or 0.9 of the Nyquist frequency at a rate below 6,667 Hz.
        for (double f = 400; f <= std::min(3000.0, 0.45 * rate); f += 10) {
            const double g = gain_db(f, rate);
            low = std::min(low, g);
            high = std::max(high, g);
        }
        std::printf("400-3000 Hz at %.0f Hz: %+.2f to %+.2f dB; 100 Hz: %+.1f dB\n", rate, low, high, gain_db(100, rate));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "level") return levels(argc - 2, argv + 2);
    if (argc == 2 && std::string(argv[1]) == "band") return band();
    std::fputs("usage: prompt_figures level FILE.wav ... | band\n", stderr);
    return 2;
}
