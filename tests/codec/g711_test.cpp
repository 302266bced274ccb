// The G.711 coder (codec/g711.h) on every 16-bit value and every code:
// against the recommendation's tables of ranges, written out here as lists of
// intervals rather than bit arithmetic, and against sox where it is installed.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/g711.h"
#include "g711_reference.h"
#include "test_support.h"
#include "wave_builder.h"

using namespace sorvel::codec;

namespace {

struct law_case {
    const char* name;
    std::uint8_t (*encode)(std::int16_t);
    std::int16_t (*decode)(std::uint8_t);
    void (*encode_block)(const std::int16_t*, std::uint8_t*, std::size_t);
    void (*decode_block)(const std::uint8_t*, std::int16_t*, std::size_t);
    int shift;      // 16-bit samples to the law's magnitudes
    int inversion;  // turns the rows' codes into transmitted ones
    bool mulaw;
};

void PrintTo(const law_case& c, std::ostream* os) { *os << c.name; }

const law_table& table_of(const law_case& c) { return c.mulaw ? mulaw_reference_table() : alaw_reference_table(); }

class G711Law : public ::testing::TestWithParam<law_case> {};

TEST_P(G711Law, EveryValueCodesAsTheTablesSay) {
    const law_case& c = GetParam();
    const law_table& table = table_of(c);
    std::vector<std::int16_t> all(65536);
    for (int s = -32768; s <= 32767; ++s) all[static_cast<std::size_t>(s + 32768)] = static_cast<std::int16_t>(s);
    std::vector<std::uint8_t> codes(all.size());
    c.encode_block(all.data(), codes.data(), all.size());
    int wrong = 0;
    for (int s = -32768; s <= 32767; ++s) {
        const int expected = table_code(table, s, c.shift, c.inversion);
        const int got = c.encode(static_cast<std::int16_t>(s));
        if (got != expected || codes[static_cast<std::size_t>(s + 32768)] != expected) {
            if (++wrong <= 10) ADD_FAILURE() << c.name << " sample " << s << ": " << got << ", table " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(G711Law, EveryCodeDecodesToTheMiddleOfItsInterval) {
    const law_case& c = GetParam();
    const law_table& table = table_of(c);
    std::vector<std::uint8_t> codes(256);
    for (int code = 0; code < 256; ++code) codes[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(code);
    std::vector<std::int16_t> samples(256);
    c.decode_block(codes.data(), samples.data(), codes.size());
    for (int code = 0; code < 256; ++code) {
        const int expected = table_value(table, code, c.shift, c.inversion);
        EXPECT_EQ(c.decode(static_cast<std::uint8_t>(code)), expected) << c.name << " code " << code;
        EXPECT_EQ(samples[static_cast<std::size_t>(code)], expected) << c.name << " code " << code;
        // Coding a decoded value again gives its code back; mu-law's
        // negative zero decodes to 0, whose code is the positive zero.
        const int again = c.encode(static_cast<std::int16_t>(expected));
        if (c.mulaw && code == 0x7F)
            EXPECT_EQ(again, 0xFF);
        else
            EXPECT_EQ(again, code) << c.name << " code " << code;
    }
}

INSTANTIATE_TEST_SUITE_P(Laws, G711Law,
                         ::testing::Values(law_case{"mulaw", mulaw_from_linear, mulaw_to_linear, mulaw_encode,
                                                    mulaw_decode, 2, 0x00, true},
                                           law_case{"alaw", alaw_from_linear, alaw_to_linear, alaw_encode,
                                                    alaw_decode, 3, 0x55, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Values from the recommendation's tables, in 16-bit units, at the ends of
// the range, around zero and at segment edges.
TEST(G711, KnownCodes) {
    struct known {
        int sample;
        int mulaw;
        int alaw;
    };
    for (const known& k : {known{0, 0xFF, 0xD5}, known{-1, 0x7F, 0x55}, known{3, 0xFF, 0xD5}, known{4, 0xFE, 0xD5},
                           known{-5, 0x7E, 0x55}, known{-9, 0x7E, 0x55}, known{16, 0xFD, 0xD4},
                           known{32767, 0x80, 0xAA}, known{-32768, 0x00, 0x2A}, known{32635, 0x80, 0xAA},
                           known{120, 0xF0, 0xD2}, known{124, 0xEF, 0xD2}, known{256, 0xE7, 0xC5},
                           known{4096, 0xAF, 0x85}, known{-4096, 0x2F, 0x1A}}) {
        EXPECT_EQ(mulaw_from_linear(static_cast<std::int16_t>(k.sample)), k.mulaw) << "mu-law " << k.sample;
        EXPECT_EQ(alaw_from_linear(static_cast<std::int16_t>(k.sample)), k.alaw) << "A-law " << k.sample;
    }
}

// sox's G.711 coders on all 65,536 values and all 256 codes. The
// expansions are the same. sox's coders round a sample to the nearest 14-bit
// (mu-law) or 13-bit (A-law) value, where G.711's coders take the top bits,
// and its mu-law coder takes the magnitude of a negative value by negation
// rather than bit inversion: a sample codes there as the sample 2 higher
// (mu-law, zero and above once rounded), 2 lower (mu-law, below zero) or 4
// higher (A-law) codes here, saturated. That differs from this coder at one
// end of many intervals, and nowhere else.
TEST(G711, AgainstSox) {
    if (!command_exists("sox")) GTEST_SKIP() << "sox is not installed (scripts/deps.sh sox)";
    temp_dir dir;
    std::vector<std::int16_t> all;
    for (int s = -32768; s <= 32767; ++s) all.push_back(static_cast<std::int16_t>(s));
    write_file(dir / "all.s16", sample_bytes(all));
    bytes codes;
    for (int code = 0; code < 256; ++code) codes.push_back(static_cast<std::uint8_t>(code));
    write_file(dir / "codes.g711", codes);
    const std::string raw16 = "-t raw -r 8000 -c 1 -e signed-integer -b 16 -L";
    for (const char* law : {"u-law", "a-law"}) {
        const std::string raw8 = std::string("-t raw -r 8000 -c 1 -b 8 -e ") + law;
        ASSERT_EQ(run_shell(dir.path, "sox -D " + raw16 + " all.s16 " + raw8 + " coded.g711").exit_status, 0);
        ASSERT_EQ(run_shell(dir.path, "sox -D " + raw8 + " codes.g711 " + raw16 + " decoded.s16").exit_status, 0);
        const bool mulaw = law[0] == 'u';
        const bytes coded = read_file(dir / "coded.g711");
        ASSERT_EQ(coded.size(), all.size());
        int differing = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const int sample = all[i];
            const int ours = mulaw ? mulaw_from_linear(all[i]) : alaw_from_linear(all[i]);
            if (coded[i] != ours) ++differing;
            const int shifted = !mulaw ? sample + 4 : sample >= -2 ? sample + 2 : sample - 2;
            const auto as_sox = static_cast<std::int16_t>(shifted > 32767 ? 32767 : shifted < -32768 ? -32768 : shifted);
            const int expected = mulaw ? mulaw_from_linear(as_sox) : alaw_from_linear(as_sox);
            if (coded[i] != expected) {
                ADD_FAILURE() << law << " sample " << sample << ": sox " << int{coded[i]} << ", expected " << expected;
                break;
            }
        }
        EXPECT_EQ(differing, mulaw ? 510 : 1020) << law;
        RecordProperty(std::string(law) + "_samples_coded_otherwise_by_sox", std::to_string(differing));
        const std::vector<std::int16_t> decoded = samples_from_bytes(read_file(dir / "decoded.s16").data(), 512);
        for (int code = 0; code < 256; ++code) {
            const int ours = mulaw ? mulaw_to_linear(static_cast<std::uint8_t>(code))
                                   : alaw_to_linear(static_cast<std::uint8_t>(code));
            EXPECT_EQ(decoded[static_cast<std::size_t>(code)], ours) << law << " code " << code;
        }
    }
}

}  // namespace
