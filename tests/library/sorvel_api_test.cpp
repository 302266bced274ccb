// The C library through its public header, linked as its users link it (the
// shared library): every byte and state against the step-by-step reference
// coder, streams in pieces against one call, and every refused argument.
#include <sorvel.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adpcm_reference.h"
#include "coder_vectors.h"
#include "signals.h"
#include "test_support.h"

namespace {

using samples_t = std::vector<std::int16_t>;
using codes_t = std::vector<std::uint8_t>;

constexpr std::uint8_t UNTOUCHED = 0xA5;
constexpr std::size_t SLACK = 8;  // bytes past the end that no call may write

struct coded {
    codes_t stored;  // (count + 1) / 2 bytes
    sorvel_encoder_state state;
};

// One sorvel_encode call; checks that nothing past (count + 1) / 2 bytes is written.
coded library_encode(const samples_t& samples, sorvel_encoder_state start) {
    const std::size_t stored = (samples.size() + 1) / 2;
    codes_t out(stored + SLACK, UNTOUCHED);
    sorvel_encoder_state state = start;
    EXPECT_EQ(sorvel_encode(&state, samples.data(), samples.size(), out.data()), SORVEL_OK);
    for (std::size_t i = stored; i < out.size(); ++i) EXPECT_EQ(out[i], UNTOUCHED) << "byte " << i << " written";
    out.resize(stored);
    return {out, state};
}

coded reference(const samples_t& samples, sorvel_encoder_state start) {
    codes_t out((samples.size() + 1) / 2);
    adpcm_state state{start.predictor, start.step_index};
    reference_encode(samples.data(), out.data(), static_cast<int>(samples.size()), &state);
    return {out, {state.predictor, state.step_index}};
}

void expect_same(const coded& got, const coded& expected, const std::string& where) {
    ASSERT_EQ(got.stored.size(), expected.stored.size()) << where;
    for (std::size_t i = 0; i < expected.stored.size(); ++i)
        ASSERT_EQ(got.stored[i], expected.stored[i]) << where << ": byte " << i;
    ASSERT_EQ(got.state.predictor, expected.state.predictor) << where;
    ASSERT_EQ(got.state.step_index, expected.state.step_index) << where;
}

// A small generator of its own, so that the cases do not move when a fixture does.
struct lcg {
    std::uint32_t seed;
    std::uint32_t next(std::uint32_t limit) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % limit;
    }
};

// ---- coding ----

class LibraryCoderVectors : public ::testing::TestWithParam<coder_vector> {};

TEST_P(LibraryCoderVectors, StoresKnownBytesAndStateAsTheReferenceDoes) {
    const coder_vector& c = GetParam();
    const sorvel_encoder_state start{c.start_predictor, c.start_step_index};
    const coded got = library_encode(c.samples, start);
    EXPECT_EQ(hex(got.stored), c.stored);
    EXPECT_EQ(got.state.predictor, c.end_predictor);
    EXPECT_EQ(got.state.step_index, c.end_step_index);
    expect_same(got, reference(c.samples, start), "against the reference");
}

samples_t sine_block() {
    samples_t out;
    for (int i = 0; i < 125; ++i)
        for (std::int16_t s : {0, 5657, 8000, 5657, 0, -5657, -8000, -5657}) out.push_back(s);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Dialogic, LibraryCoderVectors, ::testing::ValuesIn(coder_vectors()),
                         [](const auto& info) { return info.param.name; });

TEST(LibraryCoder, ThousandHertzBlocksCarryTheState) {
    const samples_t block = sine_block();
    sorvel_encoder_state state;
    ASSERT_EQ(sorvel_encoder_init(&state), SORVEL_OK);
    EXPECT_EQ(state.predictor, 0);
    EXPECT_EQ(state.step_index, 16);
    const coded first = library_encode(block, state);
    EXPECT_EQ(hex(codes_t(first.stored.begin(), first.stored.begin() + 16)),
              "07 78 db 91 52 19 bd 80 42 19 bc 91 43 19 cc 91");
    EXPECT_EQ(first.state.predictor, -320);
    EXPECT_EQ(first.state.step_index, 32);
    const coded second = library_encode(block, first.state);
    EXPECT_EQ(hex(codes_t(second.stored.begin(), second.stored.begin() + 8)), "34 19 cb 91 53 1a cb 91");
    EXPECT_EQ(second.state.predictor, -388);
    EXPECT_EQ(second.state.step_index, 31);
}

// Random samples, speech and silence from random states, short calls and
// calls long enough for two streams, beside the reference coder.
TEST(LibraryCoder, RandomStreamsAndStatesMatchTheReference) {
    const samples_t noise = random_samples(1 << 20, 41);
    const samples_t speech = speech_like(1 << 19, 42);
    const samples_t silence(1 << 18, 0);
    const samples_t* sources[] = {&noise, &speech, &silence};
    lcg random{2024};
    for (int round = 0; round < 120; ++round) {
        const samples_t& source = *sources[round % 3];
        const std::size_t count = random.next(round % 4 == 0 ? 200000 : 5000);
        const std::size_t offset = random.next(static_cast<std::uint32_t>(source.size() - count));
        const samples_t part(source.begin() + static_cast<std::ptrdiff_t>(offset),
                             source.begin() + static_cast<std::ptrdiff_t>(offset + count));
        // Anywhere a coded stream may be, its edges included.
        const std::int32_t predictor = round % 8 == 7   ? (round % 16 == 7 ? 2241 : -2242)
                                       : round % 8 == 3 ? static_cast<std::int32_t>(random.next(200)) + 2042
                                                        : static_cast<std::int32_t>(random.next(4484)) - 2242;
        sorvel_encoder_state start;
        ASSERT_EQ(sorvel_encoder_init_at(&start, predictor, static_cast<std::int32_t>(random.next(49))), SORVEL_OK);
        expect_same(library_encode(part, start), reference(part, start),
                    "round " + std::to_string(round) + ", " + std::to_string(count) + " samples from " +
                        std::to_string(start.predictor) + "/" + std::to_string(start.step_index));
        if (HasFatalFailure()) return;
    }
}

// Pieces of even sizes, of zero and of sizes past the two-stream threshold,
// with an odd last piece, store the bytes of one call and leave its state.
TEST(LibraryCoder, EvenPiecesCodeTheBytesOfOneCall) {
    const samples_t speech = speech_like(400001, 43);
    sorvel_encoder_state start;
    ASSERT_EQ(sorvel_encoder_init(&start), SORVEL_OK);
    const coded whole = library_encode(speech, start);
    lcg random{7};
    for (const std::uint32_t largest : {2u, 64u, 6000u, 150000u}) {
        coded joined{{}, start};
        std::size_t at = 0;
        while (at < speech.size()) {
            std::size_t piece = 2 * random.next(largest / 2 + 1);
            if (piece > speech.size() - at) piece = speech.size() - at;
            const coded part = library_encode(samples_t(speech.begin() + static_cast<std::ptrdiff_t>(at),
                                                        speech.begin() + static_cast<std::ptrdiff_t>(at + piece)),
                                              joined.state);
            joined.stored.insert(joined.stored.end(), part.stored.begin(), part.stored.end());
            joined.state = part.state;
            at += piece;
        }
        expect_same(joined, whole, "pieces of up to " + std::to_string(largest));
    }
}

// ---- decoding ----

struct trail {
    codes_t vox;                        // the coded stream, two codes to a byte
    std::vector<std::int16_t> played;   // the predictor after each code, times 16, held to 16 bits
    sorvel_encoder_state end;
};

// Codes `samples` (an even number) one sample at a time with the reference
// coder, noting its predictor after every code.
trail reference_trail(const samples_t& samples, std::int32_t step_index) {
    trail out{{}, {}, {0, step_index}};
    adpcm_state state{0, step_index};
    std::uint8_t high = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint8_t code = 0;
        reference_encode(&samples[i], &code, 1, &state);
        if (i % 2 == 0)
            high = code;
        else
            out.vox.push_back(static_cast<std::uint8_t>(high | code >> 4));
        const int value = state.predictor * 16;
        out.played.push_back(static_cast<std::int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value));
    }
    out.end = {state.predictor, state.step_index};
    return out;
}

// A board plays a coded stream as the coder's predictor, sample for sample,
// past the 12-bit range too; in one call and in pieces of any size.
TEST(LibraryDecoder, RetracesTheReferenceCodersPredictor) {
    samples_t loud;
    for (int period = 0; period < 200; ++period) {
        loud.insert(loud.end(), 12, 32767);
        loud.insert(loud.end(), 12, -32768);
    }
    const samples_t noise = random_samples(200000, 44);
    const samples_t speech = speech_like(200000, 45);
    const samples_t* sources[] = {&loud, &noise, &speech};
    for (const std::int32_t step_index : {16, 0}) {
        for (const samples_t* source : sources) {
            const trail coder = reference_trail(*source, step_index);
            const std::string where = std::to_string(source->size()) + " samples from index " +
                                      std::to_string(step_index);
            sorvel_decoder_state state;
            ASSERT_EQ(sorvel_decoder_init(&state, step_index), SORVEL_OK);
            std::vector<std::int16_t> played(coder.played.size() + SLACK, 0x5A5A);
            ASSERT_EQ(sorvel_decode(&state, coder.vox.data(), coder.vox.size(), played.data()), SORVEL_OK);
            for (std::size_t i = 0; i < coder.played.size(); ++i)
                ASSERT_EQ(played[i], coder.played[i]) << where << ": sample " << i;
            for (std::size_t i = coder.played.size(); i < played.size(); ++i) ASSERT_EQ(played[i], 0x5A5A) << where;
            EXPECT_EQ(state.predictor, coder.end.predictor) << where;
            EXPECT_EQ(state.step_index, coder.end.step_index) << where;

            lcg random{static_cast<std::uint32_t>(source->size())};
            std::vector<std::int16_t> pieces(coder.played.size());
            ASSERT_EQ(sorvel_decoder_init(&state, step_index), SORVEL_OK);
            for (std::size_t at = 0; at < coder.vox.size();) {
                std::size_t piece = random.next(3000);
                if (piece > coder.vox.size() - at) piece = coder.vox.size() - at;
                ASSERT_EQ(sorvel_decode(&state, coder.vox.data() + at, piece, pieces.data() + 2 * at), SORVEL_OK);
                at += piece;
            }
            ASSERT_EQ(pieces, coder.played) << where << " in pieces";
            EXPECT_EQ(state.predictor, coder.end.predictor) << where << " in pieces";
        }
    }
}

// ---- arguments ----

TEST(LibraryArguments, StepIndicesOutsideTheTableAreRefusedAndChangeNothing) {
    for (const std::int32_t bad : {-1, 49, 1000, INT32_MIN, INT32_MAX}) {
        sorvel_decoder_state decoder{123, 7};
        EXPECT_EQ(sorvel_decoder_init(&decoder, bad), SORVEL_ERROR_STEP_INDEX) << bad;
        EXPECT_EQ(decoder.predictor, 123);
        EXPECT_EQ(decoder.step_index, 7);
        sorvel_encoder_state encoder{123, 7};
        EXPECT_EQ(sorvel_encoder_init_at(&encoder, 0, bad), SORVEL_ERROR_STEP_INDEX) << bad;
        EXPECT_EQ(encoder.predictor, 123);
        EXPECT_EQ(encoder.step_index, 7);
    }
    for (const std::int32_t good : {0, 16, 48}) {
        sorvel_decoder_state decoder{123, 7};
        EXPECT_EQ(sorvel_decoder_init(&decoder, good), SORVEL_OK);
        EXPECT_EQ(decoder.predictor, 0);
        EXPECT_EQ(decoder.step_index, good);
    }
}

// A stream starts or resumes only from a predictor that a coded stream
// reaches; from one outside it the coder and the decoder would run on wrapped
// 16-bit values (a decoder at 32760 played 0x77 as -32768 six times).
TEST(LibraryArguments, StartsOutsideTheCodedRangeAreRefusedAndChangeNothing) {
    for (const std::int32_t bad : {2242, -2243, 32760, 32767, -32768, 32768, INT32_MIN, INT32_MAX}) {
        sorvel_encoder_state encoder{1, 2};
        EXPECT_EQ(sorvel_encoder_init_at(&encoder, bad, 16), SORVEL_ERROR_PREDICTOR) << bad;
        EXPECT_EQ(encoder.predictor, 1);
        EXPECT_EQ(encoder.step_index, 2);
        sorvel_decoder_state decoder{1, 2};
        EXPECT_EQ(sorvel_decoder_init_at(&decoder, bad, 0), SORVEL_ERROR_PREDICTOR) << bad;
        EXPECT_EQ(decoder.predictor, 1);
        EXPECT_EQ(decoder.step_index, 2);
    }
    for (const std::int32_t good : {2241, -2242, 0, 17}) {
        sorvel_encoder_state encoder{1, 2};
        EXPECT_EQ(sorvel_encoder_init_at(&encoder, good, 48), SORVEL_OK);
        EXPECT_EQ(encoder.predictor, good);
        EXPECT_EQ(encoder.step_index, 48);
        sorvel_decoder_state decoder{1, 2};
        EXPECT_EQ(sorvel_decoder_init_at(&decoder, good, 48), SORVEL_OK);
        EXPECT_EQ(decoder.predictor, good);
        EXPECT_EQ(decoder.step_index, 48);
    }
    // Both bounds are errors of the predictor before the step index.
    sorvel_decoder_state decoder{1, 2};
    EXPECT_EQ(sorvel_decoder_init_at(&decoder, 5000, 99), SORVEL_ERROR_PREDICTOR);
    EXPECT_EQ(sorvel_decoder_init_at(&decoder, 0, 49), SORVEL_ERROR_STEP_INDEX);
    EXPECT_EQ(sorvel_decoder_init_at(nullptr, 0, 16), SORVEL_ERROR_NULL_POINTER);
}

// A coder's state set by hand outside the coded range is refused by
// sorvel_encode; a decoder's is taken up to 16 bits, since decoding codes that
// no coder made leaves it there, and the next call must go on from it.
TEST(LibraryArguments, StatesSetByHandOutsideTheCodedRange) {
    const samples_t samples(4, 0);
    codes_t out(2, UNTOUCHED);
    sorvel_encoder_state encoder{2242, 16};
    EXPECT_EQ(sorvel_encode(&encoder, samples.data(), samples.size(), out.data()), SORVEL_ERROR_PREDICTOR);
    EXPECT_EQ(out, codes_t(2, UNTOUCHED));

    const codes_t loud(40, 0x77);
    sorvel_decoder_state decoder;
    ASSERT_EQ(sorvel_decoder_init(&decoder, 16), SORVEL_OK);
    std::vector<std::int16_t> played(80);
    ASSERT_EQ(sorvel_decode(&decoder, loud.data(), loud.size(), played.data()), SORVEL_OK);
    EXPECT_GT(decoder.predictor, SORVEL_MAX_PREDICTOR);  // wandered out with codes no coder makes
    adpcm_state expected{0, 16};
    std::vector<std::int16_t> reference_played(160);
    const codes_t twice(80, 0x77);
    reference_decode(twice.data(), reference_played.data(), 160, &expected);
    ASSERT_EQ(sorvel_decode(&decoder, loud.data(), loud.size(), played.data()), SORVEL_OK);
    EXPECT_EQ(played, std::vector<std::int16_t>(reference_played.begin() + 80, reference_played.end()));
    EXPECT_EQ(decoder.predictor, expected.predictor);
    EXPECT_EQ(decoder.step_index, expected.step_index);
}

// A decoder resumed from the state where another stopped plays what the
// first would have played next.
TEST(LibraryDecoder, ResumesFromASavedState) {
    const trail coder = reference_trail(speech_like(20000, 46), 16);
    sorvel_decoder_state whole;
    ASSERT_EQ(sorvel_decoder_init(&whole, 16), SORVEL_OK);
    std::vector<std::int16_t> played(coder.played.size());
    ASSERT_EQ(sorvel_decode(&whole, coder.vox.data(), coder.vox.size(), played.data()), SORVEL_OK);
    for (const std::size_t split : {std::size_t{1}, std::size_t{777}, coder.vox.size() - 1}) {
        sorvel_decoder_state first;
        ASSERT_EQ(sorvel_decoder_init(&first, 16), SORVEL_OK);
        std::vector<std::int16_t> start(2 * split);
        ASSERT_EQ(sorvel_decode(&first, coder.vox.data(), split, start.data()), SORVEL_OK);
        sorvel_decoder_state resumed{99, 99};
        ASSERT_EQ(sorvel_decoder_init_at(&resumed, first.predictor, first.step_index), SORVEL_OK);
        std::vector<std::int16_t> rest(coder.played.size() - 2 * split);
        ASSERT_EQ(sorvel_decode(&resumed, coder.vox.data() + split, coder.vox.size() - split, rest.data()), SORVEL_OK);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), played.begin() + static_cast<std::ptrdiff_t>(2 * split)))
            << "split at byte " << split;
        EXPECT_EQ(resumed.predictor, whole.predictor);
        EXPECT_EQ(resumed.step_index, whole.step_index);
    }
}

// A state whose fields were set by hand to values out of range is refused by
// the coding calls, which then write nothing.
TEST(LibraryArguments, CallsWithStatesOutOfRangeWriteNothing) {
    struct bad_state {
        std::int32_t predictor;
        std::int32_t step_index;
        int result;
    };
    const samples_t samples(10, 1000);
    const codes_t codes(5, 0x77);
    for (const bad_state& bad : {bad_state{0, 49, SORVEL_ERROR_STEP_INDEX}, bad_state{0, -1, SORVEL_ERROR_STEP_INDEX},
                                 bad_state{40000, 16, SORVEL_ERROR_PREDICTOR},
                                 bad_state{-40000, 16, SORVEL_ERROR_PREDICTOR}}) {
        sorvel_encoder_state encoder{bad.predictor, bad.step_index};
        codes_t out(5, UNTOUCHED);
        EXPECT_EQ(sorvel_encode(&encoder, samples.data(), samples.size(), out.data()), bad.result);
        EXPECT_EQ(out, codes_t(5, UNTOUCHED));
        EXPECT_EQ(encoder.predictor, bad.predictor);
        EXPECT_EQ(encoder.step_index, bad.step_index);

        sorvel_decoder_state decoder{bad.predictor, bad.step_index};
        std::vector<std::int16_t> played(10, 0x5A5A);
        EXPECT_EQ(sorvel_decode(&decoder, codes.data(), codes.size(), played.data()), bad.result);
        EXPECT_EQ(played, std::vector<std::int16_t>(10, 0x5A5A));
        EXPECT_EQ(decoder.predictor, bad.predictor);
        EXPECT_EQ(decoder.step_index, bad.step_index);
    }
}

TEST(LibraryArguments, NullPointersAreRefusedUnlessNothingIsToBeDone) {
    const samples_t samples(4, 100);
    const codes_t codes(2, 0x12);
    codes_t out(2, UNTOUCHED);
    std::vector<std::int16_t> played(4, 0x5A5A);
    sorvel_encoder_state encoder{0, 16};
    sorvel_decoder_state decoder{0, 16};

    EXPECT_EQ(sorvel_encoder_init(nullptr), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(sorvel_encoder_init_at(nullptr, 0, 16), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(sorvel_decoder_init(nullptr, 16), SORVEL_ERROR_NULL_POINTER);

    EXPECT_EQ(sorvel_encode(nullptr, samples.data(), 4, out.data()), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(sorvel_encode(&encoder, nullptr, 4, out.data()), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(sorvel_encode(&encoder, samples.data(), 4, nullptr), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(sorvel_encode(nullptr, nullptr, 0, nullptr), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(sorvel_decode(nullptr, codes.data(), 2, played.data()), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(sorvel_decode(&decoder, nullptr, 2, played.data()), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(sorvel_decode(&decoder, codes.data(), 2, nullptr), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(sorvel_decode(nullptr, nullptr, 0, nullptr), SORVEL_ERROR_NULL_POINTER);
    EXPECT_EQ(out, codes_t(2, UNTOUCHED));
    EXPECT_EQ(played, std::vector<std::int16_t>(4, 0x5A5A));
    EXPECT_EQ(encoder.predictor, 0);
    EXPECT_EQ(encoder.step_index, 16);
    EXPECT_EQ(decoder.predictor, 0);
    EXPECT_EQ(decoder.step_index, 16);

    // A count of 0 does nothing, with or without buffers.
    EXPECT_EQ(sorvel_encode(&encoder, nullptr, 0, nullptr), SORVEL_OK);
    EXPECT_EQ(sorvel_decode(&decoder, nullptr, 0, nullptr), SORVEL_OK);
    EXPECT_EQ(encoder.predictor, 0);
    EXPECT_EQ(encoder.step_index, 16);
    EXPECT_EQ(decoder.predictor, 0);
    EXPECT_EQ(decoder.step_index, 16);
}

// Each result's sentence, as programs print it.
TEST(LibraryResults, EachResultHasItsSentence) {
    const struct {
        int result;
        const char* sentence;
    } cases[] = {
        {SORVEL_OK, "no error"},
        {SORVEL_ERROR_NULL_POINTER, "a null state, or a null buffer for a count above 0"},
        {SORVEL_ERROR_STEP_INDEX, "a step index outside 0..48"},
        {SORVEL_ERROR_PREDICTOR,
         "a predictor that no stream reaches: outside -2242..2241 to start or code one, outside 16 bits to decode"},
        {-4, "an unknown sorvel result"},
        {1, "an unknown sorvel result"},
        {INT_MIN, "an unknown sorvel result"},
    };
    for (const auto& c : cases) EXPECT_STREQ(sorvel_strerror(c.result), c.sentence) << c.result;
}

// The size macros give the room the calls write, for any size_t.
TEST(LibrarySizes, EncodedBytesAndDecodedSamples) {
    const struct {
        std::size_t samples;
        std::size_t bytes;
    } cases[] = {{0, 0},    {1, 1}, {2, 1}, {3, 2}, {4096, 2048}, {SIZE_MAX, SIZE_MAX / 2 + 1},
                 {SIZE_MAX - 1, SIZE_MAX / 2}};
    for (const auto& c : cases) EXPECT_EQ(SORVEL_ENCODED_BYTES(c.samples), c.bytes) << c.samples;
    static_assert(SORVEL_ENCODED_BYTES(7) == 4 && SORVEL_DECODED_SAMPLES(5) == 10, "usable in constant expressions");
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
        const samples_t samples(count, 3000);
        codes_t out(SORVEL_ENCODED_BYTES(count) + SLACK, UNTOUCHED);
        sorvel_encoder_state state;
        ASSERT_EQ(sorvel_encoder_init(&state), SORVEL_OK);
        ASSERT_EQ(sorvel_encode(&state, samples.data(), count, out.data()), SORVEL_OK);
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(SORVEL_ENCODED_BYTES(count)), out.end(),
                                [](std::uint8_t byte) { return byte == UNTOUCHED; }))
            << count;
    }
}

TEST(LibraryVersion, IsTheProjectsVersionInHeaderAndLibrary) {
    EXPECT_STREQ(sorvel_version(), SORVEL_PROJECT_VERSION);
    EXPECT_STREQ(SORVEL_VERSION_STRING, SORVEL_PROJECT_VERSION);
    const std::string parts = std::to_string(SORVEL_VERSION_MAJOR) + "." + std::to_string(SORVEL_VERSION_MINOR) +
                              "." + std::to_string(SORVEL_VERSION_PATCH);
    EXPECT_EQ(parts, SORVEL_PROJECT_VERSION);
    EXPECT_EQ(SORVEL_VERSION_NUMBER, SORVEL_VERSION_MAJOR * 10000 + SORVEL_VERSION_MINOR * 100 + SORVEL_VERSION_PATCH);
#if SORVEL_VERSION_NUMBER != SORVEL_VERSION_MAJOR * 10000 + SORVEL_VERSION_MINOR * 100 + SORVEL_VERSION_PATCH
#error "SORVEL_VERSION_NUMBER cannot be compared by the preprocessor"
#endif
}

}  // namespace
