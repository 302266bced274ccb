// Arbitrary bytes as a wave file through convert_file. Whatever they hold, the
// conversion must not crash, must leave the input as it was, and must either
// refuse with no output or write exactly the coded samples of the first
// "data" chunk, as found by the plain in-memory parser below.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adpcm_reference.h"
#include "convert.h"
#include "wave_builder.h"

namespace {

std::string scratch;
std::string in_path;
std::string out_path;

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// What a conversion of `file` must produce: -2, -3, or 0 with these bytes.
int expected_result(const std::uint8_t* file, std::size_t size, bytes& vox) {
    if (size < 20 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0) return -2;
    const std::uint64_t format_size = le32(file + 16);
    if (format_size < 16 || size < 36) return -3;
    if ((file[20] | file[21] << 8) != 1 || (file[34] | file[35] << 8) != 16) return -3;

    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    for (std::uint64_t at = 12; at + 8 <= size;) {
        const std::uint64_t chunk_size = le32(file + at + 4);
        if (std::memcmp(file + at, "data", 4) == 0) {
            offset = at + 8;
            length = chunk_size < size - offset ? chunk_size : size - offset;
            break;
        }
        at += 8 + chunk_size + (chunk_size & 1);
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length / 2));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(file[offset + 2 * i] | file[offset + 2 * i + 1] << 8);
    vox = reference_vox(samples);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The conversion reports on standard output; the fuzzer's own reports go
    // to standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    char pattern[] = "/tmp/sorvel-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    scratch = pattern;
    in_path = scratch + "/in.wav";
    out_path = scratch + "/in.vox";
    std::atexit([] {
        unlink(in_path.c_str());
        unlink(out_path.c_str());
        rmdir(scratch.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bytes input(data, data + size);
    write_file(in_path, input);
    unlink(out_path.c_str());

    const int result = convert_file(in_path.c_str(), out_path.c_str());

    if (read_file(in_path) != input) std::abort();  // the input changed
    bytes vox;
    const int expected = expected_result(data, size, vox);
    if (result != expected) std::abort();
    struct stat info;
    const bool has_output = stat(out_path.c_str(), &info) == 0;
    if (result != 0 && has_output) std::abort();  // a refusal created an output
    if (result == 0 && (!has_output || read_file(out_path) != vox)) std::abort();
    return 0;
}
