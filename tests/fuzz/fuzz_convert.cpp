// Arbitrary bytes as a wave file through convert_file. Whatever they hold, the
// conversion must not crash, must leave the input as it was, and must either
// refuse, leaving the earlier output untouched, or write exactly the coded
// samples of the first "data" chunk, as found by the plain in-memory parser
// below; no temporary may be left beside the output.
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
int expected_result(const std::uint8_t* file, std::size_t size, bytes& vox) {
    if (size < 20 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0)
        return CONVERT_NOT_WAVE_OR_OUTPUT_NOT_OPENED;

    bool has_format = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    for (std::uint64_t at = 12; at + 8 <= size;) {
        const std::uint64_t chunk_size = le32_at(file + at + 4);
        const std::uint64_t body = at + 8;
        if (!has_format && std::memcmp(file + at, "fmt ", 4) == 0) {
            if (chunk_size < 16 || size - body < 16) return CONVERT_NOT_PCM16;
            if (le16_at(file + body) != 1 || le16_at(file + body + 14) != 16)
                return CONVERT_NOT_PCM16;
            has_format = true;
        } else if (std::memcmp(file + at, "data", 4) == 0) {
            if (!has_format) return CONVERT_NOT_PCM16;
            offset = body;
            length = chunk_size < size - offset ? chunk_size : size - offset;
            break;
        }
        at = body + chunk_size;
        if (chunk_size % 2 == 1 && (chunk_id_at(file, size, at + 1) || !chunk_id_at(file, size, at))) ++at;
    }
    if (!has_format) return CONVERT_NOT_PCM16;
    vox = reference_vox(samples_from_bytes(file + offset, static_cast<std::size_t>(length)));
    return CONVERT_OK;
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
    std::atexit([] {
        unlink(in_path.c_str());
        unlink(out_path.c_str());
        rmdir(scratch.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bytes input(data, data + size);
    // Longer than any output of an input the fuzzer makes, so that it can
    // never pass for the output of an earlier iteration.
    const bytes earlier_output(8192, 'o');
    write_file(in_path, input);
    write_file(out_path, earlier_output);

    const int result = convert_file(in_path.c_str(), out_path.c_str());

    if (read_file(in_path) != input) std::abort();  // the input changed
    bytes vox;
    const int expected = expected_result(data, size, vox);
    if (result != expected) std::abort();
    const bytes output = read_file(out_path);
    if (result != CONVERT_OK && output != earlier_output) std::abort();  // a refusal touched the output
    if (result == CONVERT_OK && output != vox) std::abort();
    if (!only_input_and_output_exist()) std::abort();  // a temporary was left behind
    return 0;
}
