// Writes the seed corpus for the fuzz targets: wave files of every layout the
// tests use, each kind of refusal, awkward chunk and format sizes, files cut
// at every byte of their first 64, and coder inputs with edge states.
// Usage: make_corpus DIR (creates DIR/convert, DIR/adpcm and DIR/identify)
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "adpcm_reference.h"
#include "g711_reference.h"
#include "signals.h"
#include "wave_builder.h"

namespace {

// Builds a format chunk whose defaults are tag 1, 16 bits, one channel and 8000 Hz with an 18-byte
// body, so each file below names only the fields it changes, as fmt(18, 3) does for the float
// case.
riff_chunk fmt(std::size_t size = 18, std::uint16_t tag = 1, std::uint16_t bits = 16, std::uint16_t channels = 1) {
    return {"fmt ", format_body(tag, channels, 8000, bits, size)};
}

std::vector<std::pair<std::string, bytes>> wave_files() {
    // One byte string of the 300-sample ramp is the data of most files, so that those files differ
    // only in their chunks and headers.
    const bytes samples = sample_bytes(ramp(300));
    const riff_chunk list = list_chunk();
    std::vector<std::pair<std::string, bytes>> files = {
        {"format18", pcm_wave(ramp(300), 18)},
        {"format16", pcm_wave(ramp(300), 16)},
        {"format40", pcm_wave(ramp(300), 40)},
        {"stereo", riff_file({fmt(18, 1, 16, 2), {"data", samples}})},
        {"metadata_around", riff_file({fmt(), list, {"data", samples}, list, {"id3 ", bytes(33, 0x7f)}})},
        {"odd_chunk_first", riff_file({fmt(), {"cue ", bytes(7, 0x55)}, {"data", samples}})},
        {"odd_data", riff_file({fmt(), {"data", concat(samples, bytes{0x12})}})},
        {"no_data", riff_file({fmt(), list})},
        {"empty_data", pcm_wave({})},
        {"single_sample", pcm_wave({1234})},
        {"speech", pcm_wave(speech_like(2100, 3))},
        {"rifx", riff_file({fmt(), {"data", samples}}, "WAVE", "RIFX")},
        {"avi", riff_file({fmt(), {"data", samples}}, "AVI ")},
        {"eight_bit", riff_file({fmt(18, 1, 8), {"data", samples}})},
        {"float", riff_file({fmt(18, 3), {"data", samples}})},
        {"extensible", riff_file({fmt(40, 0xFFFE), {"data", samples}})},
        {"junk_first", riff_file({{"JUNK", bytes(28, 0)}, fmt(), {"data", samples}})},
        {"bext_first", riff_file({{"bext", bytes(99, 'b')}, fmt(), {"data", samples}})},
        {"list_without_pad", riff_file({fmt(), list_chunk(false), {"data", samples}})},
        {"data_before_format", riff_file({{"data", samples}, fmt()})},
        {"lookalike_before_format", riff_file({{"JUNK", format_body(1, 1, 8000, 16)}, fmt(18, 1, 8), {"data", samples}})},
        {"text", bytes(64, 'x')},
        {"empty", bytes{}},
    };
    // Each declared size goes with the same samples as the chunk's third field, and the file is
    // named by the size in decimal: 0xFFFFFFFF gives data_size_4294967295.
    for (const std::uint32_t size : {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        files.push_back({"data_size_" + std::to_string(size), riff_file({fmt(), {"data", samples, size}})});
        files.push_back({"list_size_" + std::to_string(size),
                         riff_file({fmt(), {"LIST", bytes(8, 1), size}, {"data", samples}})});
    }
    // The body stays the 18 bytes format_body builds while only the size passed with it varies,
    // from 0 up to 0xFFFFFFFF.
    for (const std::uint32_t size : {0u, 15u, 16u, 18u, 40u, 0xFFFFFFFFu})
        files.push_back({"format_size_" + std::to_string(size),
                         riff_file({{"fmt ", format_body(1, 1, 8000, 16, 18), size}, {"data", samples}})});
    // The formats a prepared conversion reads, at rates that are and are not
    // the 8 kHz it resamples to.
    auto at_rate = [&](std::uint16_t tag, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate,
                       std::size_t size = 18) {
        // Every rate case shares the ramp's bytes as data, so the format chunk alone decides how
        // they are read.
        return riff_file({{"fmt ", format_body(tag, channels, rate, bits, size)}, {"data", samples}});
    };
    // The 40-byte extensible body is built first and then patched in place: byte 16 and the
    // sixteen bytes from offset 24 are overwritten below.
    bytes extensible = format_body(0xFFFE, 2, 44100, 24, 40);
    extensible[16] = 22;
    const std::uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    for (std::size_t i = 0; i < 16; ++i) extensible[24 + i] = guid[i];
    files.push_back({"pcm8_mono", at_rate(1, 8, 1, 8000)});
    files.push_back({"pcm24_stereo_44k1", at_rate(1, 24, 2, 44100)});
    files.push_back({"pcm32_four_channels_48k", at_rate(1, 32, 4, 48000)});
    files.push_back({"float32_stereo_16k", at_rate(3, 32, 2, 16000)});
    files.push_back({"float64_mono_6k", at_rate(3, 64, 1, 6000)});
    files.push_back({"alaw_mono", at_rate(6, 8, 1, 8000)});
    files.push_back({"mulaw_stereo_11k", at_rate(7, 8, 2, 11025)});
    files.push_back({"pcm16_mono_22k", at_rate(1, 16, 1, 22050)});
    files.push_back({"extensible_pcm24", riff_file({{"fmt ", extensible}, {"data", samples}})});

    // The 64 prefixes below are cut from this one whole file, cut_0 being empty and cut_63 holding
    // its first 63 bytes.
    const bytes whole = pcm_wave(ramp(40), 18);
    for (std::size_t length = 0; length < 64; ++length)
        files.push_back({"cut_" + std::to_string(length), bytes(whole.begin(), whole.begin() + length)});
    return files;
}

// Lays out eight bytes of state, the predictor then the index, each as four little-endian bytes,
// followed by the samples. A negative value goes in as its two's-complement bits, so -1 becomes FF
// FF FF FF, and an empty sample list leaves an input of exactly eight bytes.
bytes coder_input(std::int32_t predictor, std::int32_t index, const std::vector<std::int16_t>& samples) {
    bytes out;
    append_le32(out, static_cast<std::uint32_t>(predictor));
    append_le32(out, static_cast<std::uint32_t>(index));
    return concat(out, sample_bytes(samples));
}

std::vector<std::pair<std::string, bytes>> coder_inputs() {
    // Both 16-bit limits, -32768 and 32767, appear here, so the coder meets the extremes of the
    // sample range.
    const std::vector<std::int16_t> extremes = {-32768, 2208, -32768, 12688, 32752, 2032, -944, 5104, 32767};
    std::vector<std::pair<std::string, bytes>> inputs = {
        {"start_silence", coder_input(0, 16, std::vector<std::int16_t>(64, 0))},
        {"start_sine", coder_input(0, 16, sine_1000hz(1000))},
        {"start_speech", coder_input(0, 16, speech_like(999, 4))},
        {"extremes", coder_input(0, 16, extremes)},
        {"high_state", coder_input(2241, 48, extremes)},
        {"low_state", coder_input(-2242, 0, extremes)},
        {"wrapping_state", coder_input(32767, 48, random_samples(101, 3))},
        {"index_out_of_range", coder_input(0, 1000, random_samples(3, 4))},
        {"negative_index", coder_input(-1, -1, random_samples(2, 5))},
        {"empty", coder_input(5, 5, {})},
    };
    return inputs;
}

// Headerless voice files of every kind the identification tells apart, one
// longer than the part it analyses.
std::vector<std::pair<std::string, bytes>> voice_files() {
    // All six files below are coded from this single 4000-sample signal, so each differs only in
    // how the same sound was coded.
    const std::vector<std::int16_t> speech = speech_like(4000, 3);
    bytes mulaw;
    bytes alaw;
    bytes pcm8;
    bytes pcm16;
    // Each sample gives one byte to each law and to 8-bit, but two to 16-bit. 8-bit takes the top
    // byte offset by 128, so -32768 becomes 0 and 32767 becomes 255, while 16-bit stores the low
    // byte first, so 0x1234 becomes 34 12.
    for (const std::int16_t s : speech) {
        mulaw.push_back(static_cast<std::uint8_t>(reference_mulaw_code(s)));
        alaw.push_back(static_cast<std::uint8_t>(reference_alaw_code(s)));
        pcm8.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
        pcm16.push_back(static_cast<std::uint8_t>(s & 0xFF));
        pcm16.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    // Each name becomes a file name in the identify directory.
    return {
        {"dialogic", reference_vox(speech)},
        {"multiply", reference_multiply_vox(speech)},
        {"mulaw", mulaw},
        {"alaw", alaw},
        {"pcm8", pcm8},
        {"pcm16", pcm16},
        {"tone", reference_vox(sine_1000hz(4000))},
        {"long_dialogic", reference_vox(speech_like(70000, 5))},
    };
}

// Makes the directory with mode 0755 and then writes each pair as a file named by its first
// member.
bool write_all(const std::string& directory, const std::vector<std::pair<std::string, bytes>>& files) {
    mkdir(directory.c_str(), 0755);
    for (const auto& [name, content] : files) write_file(directory + "/" + name, content);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Any argument count other than exactly one directory prints the usage line and exits with
    // status 2.
    if (argc != 2) {
        std::puts("usage: make_corpus DIR");
        return 2;
    }
    const std::string root = argv[1];
    // The root is made before the three directories inside it, since mkdir creates only the last
    // component of a path.
    mkdir(root.c_str(), 0755);
    write_all(root + "/convert", wave_files());
    write_all(root + "/adpcm", coder_inputs());
    write_all(root + "/identify", voice_files());
    return 0;
}
