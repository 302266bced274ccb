// The G.711 coder (codec/g711.h) on every 16-bit value and every code:
// against the recommendation's tables of ranges, written out here as lists of
// intervals rather than bit arithmetic, and against sox where it is installed.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/g711.h"
#include "test_support.h"
#include "wave_builder.h"

namespace {

// A run of equal intervals of one segment, on the positive side: the first
// interval starts at `bottom`, and its code (before the law's inversion) is
// `first_code`, the next interval up has the code `code_step` away.
struct segment_rows {
    int bottom;
    int size;
    int count;
    int first_code;
    int code_step;
};

// mu-law on 14-bit magnitudes: 0 alone, then 15 intervals of 2 from 1 up,
// then segments of 16 intervals, each twice as wide as the one before, up
// to 8158. The codes, as sent, run down from 0xFF at zero to 0x80 at the top.
constexpr segment_rows MULAW_ROWS[] = {
    {0, 1, 1, 0xFF, -1},      {1, 2, 15, 0xFE, -1},      {31, 4, 16, 0xEF, -1},    {95, 8, 16, 0xDF, -1},
    {223, 16, 16, 0xCF, -1},  {479, 32, 16, 0xBF, -1},   {991, 64, 16, 0xAF, -1},  {2015, 128, 16, 0x9F, -1},
    {4063, 256, 16, 0x8F, -1},
};

// A-law on 13-bit magnitudes: two segments of 16 intervals of 2, then each
// segment twice as wide, up to 4095. Codes (before the even bits are
// inverted) run up from 0x80.
constexpr segment_rows ALAW_ROWS[] = {
    {0, 2, 16, 0x80, 1},     {32, 2, 16, 0x90, 1},    {64, 4, 16, 0xA0, 1},    {128, 8, 16, 0xB0, 1},
    {256, 16, 16, 0xC0, 1},  {512, 32, 16, 0xD0, 1},  {1024, 64, 16, 0xE0, 1}, {2048, 128, 16, 0xF0, 1},
};

// What the tables give: the code of each positive magnitude (the top code
// beyond the last interval), and the middle of each code's interval.
struct law_table {
    std::vector<int> code_of_magnitude;
    std::array<int, 256> middle{};
};

template <std::size_t N>
law_table table_from(const segment_rows (&rows)[N], int magnitudes) {
    law_table table;
    table.code_of_magnitude.assign(static_cast<std::size_t>(magnitudes), -1);
    int top_code = 0;
    for (const segment_rows& row : rows) {
        for (int k = 0; k < row.count; ++k) {
            const int low = row.bottom + k * row.size;
            const int code = row.first_code + k * row.code_step;
            for (int m = low; m < low + row.size; ++m) table.code_of_magnitude[static_cast<std::size_t>(m)] = code;
            table.middle[static_cast<std::size_t>(code)] = low + row.size / 2;
            top_code = code;
        }
    }
    for (int& code : table.code_of_magnitude)
        if (code < 0) code = top_code;
    return table;
}

// The transmitted code of a 16-bit sample: the top bits as a signed value; a
// negative one takes the magnitude of its bit inverse and loses the sign bit
// (0x80); then the law's inversion.
int table_code(const law_table& table, int sample, int shift, int inversion) {
    const int value = sample >> shift;
    const int magnitude = value < 0 ? -value - 1 : value;
    const int code = table.code_of_magnitude[static_cast<std::size_t>(magnitude)];
    return (value < 0 ? code & 0x7F : code) ^ inversion;
}

int table_value(const law_table& table, int code, int shift, int inversion) {
    const int plain = code ^ inversion;
    const int magnitude = table.middle[static_cast<std::size_t>(plain | 0x80)] << shift;
    return (plain & 0x80) != 0 ? magnitude : -magnitude;
}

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

law_table table_of(const law_case& c) {
    return c.mulaw ? table_from(MULAW_ROWS, 8192) : table_from(ALAW_ROWS, 4096);
}

class G711Law : public ::testing::TestWithParam<law_case> {};

TEST_P(G711Law, EveryValueCodesAsTheTablesSay) {
    const law_case& c = GetParam();
    const law_table table = table_of(c);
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
    const law_table table = table_of(c);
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
