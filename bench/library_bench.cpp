// Seconds for the C library to code and decode a wave file's samples (after
// its 46-byte header, as bench_tool writes them), each the median of RUNS
// runs, for bench/python.sh to set beside the Python module's:
//   code_calls    in calls of 64,000 samples, as the conversion makes them,
//                 into one buffer for the whole stream
//   code_whole    in one call, into a new buffer each time
//   decode_calls  in calls of 8,192 bytes, as Sorvel-decode makes them,
//                 into one buffer for a call's samples
//   decode_whole  in one call, into a new buffer each time
// The new buffers are not filled before the call: the pages are first
// touched by the coder, as a caller's fresh buffer would be. Times are the
// process's processor time, which a neighbour's load on a shared machine
// changes far less than the time on the clock.
#include <sorvel.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

double processor_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr std::size_t CODE_CALL = 64000;
constexpr std::size_t DECODE_CALL = 8192;

std::vector<unsigned char> read_all(const char* path) {
    std::vector<unsigned char> content;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return content;
    unsigned char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) content.insert(content.end(), block, block + got);
    std::fclose(file);
    return content;
}

double median_seconds(int runs, const std::function<void()>& work) {
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const double start = processor_seconds();
        work();
        seconds.push_back(processor_seconds() - start);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::puts("usage: library_bench WAVE RUNS");
        return 2;
    }
    const std::vector<unsigned char> file = read_all(argv[1]);
    const int runs = std::atoi(argv[2]);
    if (file.size() < 46 || runs < 1) return 1;
    std::vector<std::int16_t> samples((file.size() - 46) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(file[46 + 2 * i] | file[47 + 2 * i] << 8);
    const std::size_t count = samples.size();

    long long check = 0;  // printed, so that no work can be left out
    std::vector<std::uint8_t> codes((count + 1) / 2);
    const double code_calls = median_seconds(runs, [&] {
        sorvel_encoder_state state;
        sorvel_encoder_init(&state);
        for (std::size_t at = 0; at < count; at += CODE_CALL)
            sorvel_encode(&state, samples.data() + at, std::min(CODE_CALL, count - at), codes.data() + at / 2);
        check += codes[codes.size() / 2];
    });
    const double code_whole = median_seconds(runs, [&] {
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[(count + 1) / 2]);
        sorvel_encoder_state state;
        sorvel_encoder_init(&state);
        sorvel_encode(&state, samples.data(), count, out.get());
        check += out[count / 4];
    });

    std::vector<std::int16_t> played(2 * DECODE_CALL);
    const double decode_calls = median_seconds(runs, [&] {
        sorvel_decoder_state state;
        sorvel_decoder_init(&state, SORVEL_INITIAL_STEP_INDEX);
        for (std::size_t at = 0; at < codes.size(); at += DECODE_CALL) {
            sorvel_decode(&state, codes.data() + at, std::min(DECODE_CALL, codes.size() - at), played.data());
            check += played[0];
        }
    });
    const double decode_whole = median_seconds(runs, [&] {
        std::unique_ptr<std::int16_t[]> out(new std::int16_t[2 * codes.size()]);
        sorvel_decoder_state state;
        sorvel_decoder_init(&state, SORVEL_INITIAL_STEP_INDEX);
        sorvel_decode(&state, codes.data(), codes.size(), out.get());
        check += out[codes.size()];
    });

    std::printf("code_calls %.6f\ncode_whole %.6f\ndecode_calls %.6f\ndecode_whole %.6f\ncheck %lld\n", code_calls,
                code_whole, decode_calls, decode_whole, check);
    return 0;
}
