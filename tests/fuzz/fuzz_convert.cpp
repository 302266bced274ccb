// Arbitrary bytes as a wave file through convert_file, plain and prepared for
// a board (-r 8000, with -n when the last byte is odd). Whatever they hold,
// the conversion must not crash, must leave the input as it was, and must
// either refuse, leaving the earlier output untouched, or write exactly the
// coded samples of the first "data" chunk, as found by the plain in-memory
// parser below (prepared: as many samples as the rate change makes of its
// whole frames); no temporary may be left beside the output. A third
// conversion writes a wave file (-w) in an encoding the input's length picks:
// the same result, and a header whose sizes and tag say what the file holds.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adpcm_reference.h"
#include "sorvel/conversion.h"
#include "wave_builder.h"

namespace {

std::string scratch;
std::string in_path;
std::string out_path;
std::string wave_path;

// Four printable ASCII bytes at `at`, as every chunk identifier is.
bool chunk_id_at(const std::uint8_t* file, std::size_t size, std::uint64_t at) {
    if (at > size || size - at < 4) return false;
    for (std::uint64_t k = at; k < at + 4; ++k)
        if (file[k] < 0x20 || file[k] > 0x7E) return false;
    return true;
}

// What a conversion of `file` must produce: a refusal, or success with these
// bytes. The format block is the first "fmt " chunk ahead of the first "data"
// chunk; after an odd-sized chunk the pad byte is skipped unless only the
// position without it holds a chunk identifier.

// The formats a prepared conversion reads, from the block at `body` with
// `stored` bytes of it in the file: PCM 8/16/24/32, float 32/64, A-law and
// mu-law of 8 bits, or an extensible block of 40 bytes naming PCM or float;
// 1 to 64 channels, a rate, and a block alignment of one sample per channel.
bool prepared_format(const std::uint8_t* body, std::uint64_t declared, std::uint64_t stored, unsigned& frame_bytes,
                     std::uint32_t& rate) {
    if (declared < 16 || stored < 16) return false;
    unsigned tag = le16_at(body);
    const unsigned channels = le16_at(body + 2);
    rate = le32_at(body + 4);
    const unsigned align = le16_at(body + 12);
    const unsigned bits = le16_at(body + 14);
    if (tag == 0xFFFE) {
        static const std::uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        if (declared < 40 || stored < 40 || std::memcmp(body + 26, tail, 14) != 0) return false;
        tag = le16_at(body + 24);
        if (tag != 1 && tag != 3) return false;
    }
    const bool known = (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                       (tag == 3 && (bits == 32 || bits == 64)) || ((tag == 6 || tag == 7) && bits == 8);
    if (!known || channels < 1 || channels > 64 || rate == 0 || align != channels * bits / 8) return false;
    frame_bytes = align;
    return true;
}

struct expectation {
    int result = CONVERT_OK;
    bytes vox;                   // plain, or prepared at the file's own rate from 16-bit mono
    std::uint64_t frames = 0;    // prepared: whole frames of the data
    std::uint32_t rate = 0;      // prepared: the file's rate
    bool exact = false;          // prepared: `vox` is the output
    bool mono = false;           // plain: one channel
};

expectation refused(int result) {
    expectation refusal;
    refusal.result = result;
    return refusal;
}

// `wave`: for a wave output, whose header restates the channels and the
// rate, a plain file's format block must hold 1 to 64 channels, a rate and a
// block alignment of one 16-bit sample per channel.
expectation expected_result(const std::uint8_t* file, std::size_t size, bool prepared, bool wave = false) {
    expectation expected;
    if (size < 20 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0)
        return refused(CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED);

    bool has_format = false;
    unsigned frame_bytes = 2;
    bool mono16 = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool found_data = false;
    bool misstated_frames = false;  // refused once the data is found
    for (std::uint64_t at = 12; at + 8 <= size;) {
        const std::uint64_t chunk_size = le32_at(file + at + 4);
        const std::uint64_t body = at + 8;
        if (!has_format && std::memcmp(file + at, "fmt ", 4) == 0) {
            if (prepared) {
                if (!prepared_format(file + body, chunk_size, size - body, frame_bytes, expected.rate))
                    return refused(CONVERT_NOT_PCM16);
                mono16 = le16_at(file + body + 14) == 16 && le16_at(file + body + 2) == 1;
            } else {
                if (chunk_size < 16 || size - body < 16) return refused(CONVERT_NOT_PCM16);
                if (le16_at(file + body) != 1 || le16_at(file + body + 14) != 16)
                    return refused(CONVERT_NOT_PCM16);
                const unsigned channels = le16_at(file + body + 2);
                misstated_frames = wave && (channels < 1 || channels > 64 || le32_at(file + body + 4) == 0 ||
                                            le16_at(file + body + 12) != 2 * channels);
                expected.mono = channels == 1;
            }
            has_format = true;
        } else if (std::memcmp(file + at, "data", 4) == 0) {
            if (!has_format) return refused(CONVERT_NOT_PCM16);
            offset = body;
            length = chunk_size < size - offset ? chunk_size : size - offset;
            found_data = true;
            break;
        }
        at = body + chunk_size;
        if (chunk_size % 2 == 1 && (chunk_id_at(file, size, at + 1) || !chunk_id_at(file, size, at))) ++at;
    }
    if (!has_format) return refused(CONVERT_NOT_PCM16);
    if (!found_data) return refused(CONVERT_NO_DATA);
    if (misstated_frames) return refused(CONVERT_NOT_PCM16);
    expected.frames = length / frame_bytes;
    // Plain, and 16-bit mono at the rate asked for, are the data's samples as
    // they are.
    expected.exact = !prepared || (mono16 && expected.rate == 8000);
    if (expected.exact) {
        expected.vox = reference_vox(samples_from_bytes(file + offset, static_cast<std::size_t>(length)));
    }
    return expected;
}

bool only_input_and_output_exist() {
    DIR* directory = opendir(scratch.c_str());
    if (directory == nullptr) return false;
    int entries = 0;
    while (const dirent* entry = readdir(directory))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++entries;
    closedir(directory);
    return entries == 2;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The conversion reports on standard output; the fuzzer's own reports go
    // to standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    // In memory where there is such a file system: every iteration rewrites
    // and replaces files, which a disk file system flushes.
    char in_memory[] = "/dev/shm/sorvel-fuzz-XXXXXX";
    char on_disk[] = "/tmp/sorvel-fuzz-XXXXXX";
    const char* made = mkdtemp(in_memory);
    if (made == nullptr) made = mkdtemp(on_disk);
    if (made == nullptr) std::abort();
    scratch = made;
    in_path = scratch + "/in.wav";
    out_path = scratch + "/in.vox";
    wave_path = scratch + "/out.wav";
    std::atexit([] {
        unlink(in_path.c_str());
        unlink(out_path.c_str());
        unlink(wave_path.c_str());
        rmdir(scratch.c_str());
    });
    return 0;
}

namespace {

// One conversion of the input, plain or prepared, held to the expectation.
void check_conversion(const std::uint8_t* data, std::size_t size, const bytes& input, bool prepared) {
    // Not the length of any output of an input the fuzzer makes without a
    // rate change, so that it can never pass for the output of an earlier
    // iteration.
    const bytes earlier_output(8191, 'o');
    write_file(in_path, input);
    write_file(out_path, earlier_output);

    // The last byte's low bits choose -n or -l, -b and -t for a prepared
    // conversion.
    const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
    preparation prepare{8000, (choice & 1) != 0};
    prepare.band = (choice & 2) != 0;
    prepare.set_level = !prepare.normalise && (choice & 4) != 0;
    prepare.trim = (choice & 8) != 0;
    const bool changes_samples = prepare.normalise || prepare.set_level || prepare.band || prepare.trim;
    file_conversion file;
    file.in_path = in_path;
    file.out_path = out_path;
    if (prepared) file.prepare = prepare;
    const int result = convert_file(file);

    if (read_file(in_path) != input) std::abort();  // the input changed
    expectation expected = expected_result(data, size, prepared);
    if (prepared && changes_samples) expected.exact = false;
    if (result != expected.result) std::abort();
    const bytes output = read_file(out_path);
    if (result != CONVERT_OK && output != earlier_output) std::abort();  // a refusal touched the output
    if (result == CONVERT_OK) {
        if (expected.exact && output != expected.vox) std::abort();
        // One second of input makes one second of output, give or take a
        // sample at each end.
        const double samples = static_cast<double>(expected.frames) * (prepared ? 8000.0 / expected.rate : 1.0);
        const double written = 2.0 * static_cast<double>(output.size());
        if (written > samples + 2 || (written < samples - 4 && !(prepared && prepare.trim))) std::abort();
    }
    if (!only_input_and_output_exist()) std::abort();  // a temporary was left behind
}

// The format tag, the header's length and the data's bytes per sample (0 for
// ADPCM's half byte) that a wave file of this encoding has, as written out
// here.
struct wave_layout {
    output_encoding encoding;
    unsigned tag;
    std::size_t header;
};

constexpr wave_layout WAVE_LAYOUTS[] = {
    {output_encoding::adpcm, 0x0017, 58}, {output_encoding::mulaw, 7, 58}, {output_encoding::alaw, 6, 58},
    {output_encoding::pcm8, 1, 44},       {output_encoding::pcm16, 1, 44},
};

// A wave output, plain or prepared as the second last byte says: the same
// result as the headerless conversion, the earlier output kept on a
// refusal, and on success a header whose RIFF and data sizes add up to the
// file with its pad byte, and whose fact chunk counts the samples.
void check_wave_conversion(const std::uint8_t* data, std::size_t size, const bytes& input) {
    const bytes earlier_output(8191, 'o');
    write_file(in_path, input);
    write_file(wave_path, earlier_output);
    const bool prepared = size > 1 && (data[size - 2] & 1) != 0;
    const wave_layout& layout = WAVE_LAYOUTS[size % 5];
    const output_format output{layout.encoding, true};
    file_conversion conversion;
    conversion.in_path = in_path;
    conversion.out_path = wave_path;
    conversion.prepare = prepared ? preparation{8000, false} : preparation{};
    conversion.output = output;
    const int result = convert_file(conversion);
    if (read_file(in_path) != input) std::abort();
    const expectation expected = expected_result(data, size, prepared, true);
    const bytes file = read_file(wave_path);
    // ADPCM of several channels as stored is mixed to mono: prepared, but
    // from the same 16-bit files, so the same refusals.
    if (result != expected.result) std::abort();
    if (result != CONVERT_OK && file != earlier_output) std::abort();
    if (result == CONVERT_OK) {
        if (file.size() < layout.header) std::abort();
        if (le32_at(file.data() + 4) != file.size() - 8 || le16_at(file.data() + 20) != layout.tag) std::abort();
        const std::uint32_t data_size = le32_at(file.data() + layout.header - 4);
        if (layout.header + data_size + data_size % 2 != file.size()) std::abort();
        if (layout.header == 58) {
            const std::uint32_t fact = le32_at(file.data() + 46);
            const unsigned channels = le16_at(file.data() + 22);
            const std::uint64_t samples = layout.encoding == output_encoding::adpcm ? 2ull * data_size : data_size;
            if (channels == 0 || static_cast<std::uint64_t>(fact) * channels != samples) std::abort();
        }
        if (!prepared && layout.encoding == output_encoding::adpcm && expected.mono &&
            bytes(file.begin() + 58, file.begin() + 58 + data_size) != expected.vox)
            std::abort();
    }
    unlink(wave_path.c_str());
    if (!only_input_and_output_exist()) std::abort();  // a temporary was left behind
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bytes input(data, data + size);
    check_conversion(data, size, input, false);
    check_conversion(data, size, input, true);
    check_wave_conversion(data, size, input);
    return 0;
}
