// The table of formats and the one wave-header writer: headers against
// bytes written out by hand, the 4 GiB limit against the RIFF arithmetic
// done here, the kinds' names and decoders, and the documentation's tables
// and lists against the table, so that the docs cannot drift from it.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "identify/identify.h"
#include "test_support.h"
#include "wave/formats.h"
#include "wave/wave_writer.h"

using namespace sorvel::codec;

namespace {

// ---- the header, byte for byte ----

struct header_case {
    const char* what;
    vox_encoding encoding;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint64_t samples;
    const char* expected;
};

const header_case HEADER_CASES[] = {
    {"ADPCM: an odd last sample left out, bytes per second rounded up", vox_encoding::adpcm, 1, 11025, 5,
     "52 49 46 46 34 00 00 00 57 41 56 45 66 6d 74 20 12 00 00 00 17 00 01 00 11 2b 00 00 89 15 00 00 "
     "01 00 04 00 00 00 66 61 63 74 04 00 00 00 04 00 00 00 64 61 74 61 02 00 00 00"},
    {"mu-law: an odd count padded in the RIFF size only", vox_encoding::mulaw, 1, 8000, 3,
     "52 49 46 46 36 00 00 00 57 41 56 45 66 6d 74 20 12 00 00 00 07 00 01 00 40 1f 00 00 40 1f 00 00 "
     "01 00 08 00 00 00 66 61 63 74 04 00 00 00 03 00 00 00 64 61 74 61 03 00 00 00"},
    {"A-law stereo: the fact chunk counts frames", vox_encoding::alaw, 2, 16000, 6,
     "52 49 46 46 38 00 00 00 57 41 56 45 66 6d 74 20 12 00 00 00 06 00 02 00 80 3e 00 00 00 7d 00 00 "
     "02 00 08 00 00 00 66 61 63 74 04 00 00 00 03 00 00 00 64 61 74 61 06 00 00 00"},
    {"8-bit PCM: 44 bytes, no fact, padded", vox_encoding::pcm8, 1, 8000, 3,
     "52 49 46 46 28 00 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 40 1f 00 00 40 1f 00 00 "
     "01 00 08 00 64 61 74 61 03 00 00 00"},
    {"16-bit PCM stereo", vox_encoding::pcm16, 2, 44100, 4,
     "52 49 46 46 2c 00 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 02 00 44 ac 00 00 10 b1 02 00 "
     "04 00 10 00 64 61 74 61 08 00 00 00"},
};

TEST(WaveHeader, EveryEncodingByteForByte) {
    for (const header_case& c : HEADER_CASES) {
        unsigned char header[MAX_WAVE_HEADER_BYTES];
        const std::size_t length = make_wave_header(header, c.encoding, c.channels, c.rate, c.samples);
        EXPECT_EQ(hex(std::vector<std::uint8_t>(header, header + length)), c.expected) << c.what;
    }
}

// ---- the 4 GiB limit ----

// The RIFF size of a header of `header_bytes` and `data` bytes of samples,
// with the pad byte an odd size takes.
std::uint64_t riff_size(std::uint64_t header_bytes, std::uint64_t data) { return header_bytes - 8 + data + data % 2; }

struct limit_case {
    vox_encoding encoding;
    std::uint64_t header_bytes;
    std::uint64_t most;  // the most samples that fit
    std::uint64_t data_of_most;
    std::uint64_t data_of_one_more;
};

// The largest data whose RIFF size, pad byte included, is at most
// 0xFFFFFFFF: 0xFFFFFFFF - 36 = 4294967259 rounded down to even, 4294967258,
// for the 44-byte header; 0xFFFFFFFF - 50 = 4294967245, so 4294967244, for
// the 58-byte one. ADPCM's odd last sample takes no byte.
const limit_case LIMIT_CASES[] = {
    {vox_encoding::pcm16, 44, 2147483629ull, 4294967258ull, 4294967260ull},
    {vox_encoding::pcm8, 44, 4294967258ull, 4294967258ull, 4294967259ull},
    {vox_encoding::mulaw, 58, 4294967244ull, 4294967244ull, 4294967245ull},
    {vox_encoding::alaw, 58, 4294967244ull, 4294967244ull, 4294967245ull},
    {vox_encoding::adpcm, 58, 8589934489ull, 4294967244ull, 4294967245ull},
};

TEST(WaveHeader, FourGibibyteLimitIsTheRiffSize) {
    for (const limit_case& c : LIMIT_CASES) {
        const int id = static_cast<int>(c.encoding);
        EXPECT_LE(riff_size(c.header_bytes, c.data_of_most), 0xFFFFFFFFull) << id;
        EXPECT_GT(riff_size(c.header_bytes, c.data_of_one_more), 0xFFFFFFFFull) << id;
        EXPECT_EQ(max_wave_samples(c.encoding), c.most) << id;
        EXPECT_TRUE(fits_wave_file(c.encoding, c.most)) << id;
        EXPECT_FALSE(fits_wave_file(c.encoding, c.most + 1)) << id;
        // The header of the most states the data size and RIFF size above.
        unsigned char header[MAX_WAVE_HEADER_BYTES];
        const std::size_t length = make_wave_header(header, c.encoding, 1, 8000, c.most);
        ASSERT_EQ(length, c.header_bytes) << id;
        const auto le32 = [&](std::size_t at) {
            return std::uint64_t{header[at]} | std::uint64_t{header[at + 1]} << 8 |
                   std::uint64_t{header[at + 2]} << 16 | std::uint64_t{header[at + 3]} << 24;
        };
        EXPECT_EQ(le32(length - 4), c.data_of_most) << id;
        EXPECT_EQ(le32(4), riff_size(c.header_bytes, c.data_of_most)) << id;
    }
}

// ---- the kinds ----

struct kind_case {
    vox_encoding encoding;
    adpcm_arithmetic arithmetic;
    const char* name;
};

const kind_case KIND_CASES[] = {
    {vox_encoding::adpcm, adpcm_arithmetic::dialogic, "dialogic-adpcm"},
    {vox_encoding::adpcm, adpcm_arithmetic::multiply, "multiply-adpcm"},
    {vox_encoding::mulaw, adpcm_arithmetic::dialogic, "ulaw"},
    {vox_encoding::alaw, adpcm_arithmetic::dialogic, "alaw"},
    {vox_encoding::pcm8, adpcm_arithmetic::dialogic, "pcm8"},
    {vox_encoding::pcm16, adpcm_arithmetic::dialogic, "pcm16"},
};

// A kind's name, and the decoder identification hands on for it, are those
// of its own encoding and arithmetic; the two kinds that are not audio keep
// their names and decode as the board's ADPCM.
TEST(FormatTable, KindsNameAndDecodeTheirOwnEncoding) {
    for (const kind_case& c : KIND_CASES) {
        const vox_kind kind = kind_of(c.encoding, c.arithmetic);
        EXPECT_STREQ(vox_kind_name(kind), c.name);
        EXPECT_TRUE(vox_kind_is_audio(kind)) << c.name;
        EXPECT_EQ(encoding_of(kind), c.encoding) << c.name;
        identification found;
        found.kind = kind;
        const vox_decoder decoder = identified_decoder(found);
        EXPECT_EQ(decoder.encoding, c.encoding) << c.name;
        if (c.encoding == vox_encoding::adpcm) {
            EXPECT_EQ(decoder.arithmetic, c.arithmetic) << c.name;
            EXPECT_EQ(decoder.state.step_index, c.arithmetic == adpcm_arithmetic::multiply ? 0 : 16) << c.name;
        }
    }
    EXPECT_STREQ(vox_kind_name(vox_kind::not_audio), "not-audio");
    EXPECT_STREQ(vox_kind_name(vox_kind::unsure), "unsure");
    for (const vox_kind kind : {vox_kind::not_audio, vox_kind::unsure}) {
        identification found;
        found.kind = kind;
        const vox_decoder decoder = identified_decoder(found);
        EXPECT_EQ(decoder.encoding, vox_encoding::adpcm);
        EXPECT_EQ(decoder.arithmetic, adpcm_arithmetic::dialogic);
    }
}

// ---- the documentation against the table ----

std::string doc_text(const std::string& name) {
    std::ifstream file(std::string(SORVEL_EXAMPLES_DIR) + "/../doc/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The cells of the rows of the Markdown table whose header row starts with
// `header`, each cell trimmed.
std::vector<std::vector<std::string>> markdown_rows(const std::string& text, const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    bool in_table = false;
    while (std::getline(lines, line)) {
        if (!in_table) {
            in_table = line.rfind(header, 0) == 0;
            continue;
        }
        if (line.empty() || line[0] != '|') break;
        if (line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells;
        std::size_t at = 1;
        for (std::size_t bar = line.find('|', at); bar != std::string::npos; bar = line.find('|', at)) {
            std::string cell = line.substr(at, bar - at);
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
            at = bar + 1;
        }
        rows.push_back(cells);
    }
    return rows;
}

// The first `word` in backquotes in a cell.
std::string quoted(const std::string& cell) {
    const std::size_t open = cell.find('`');
    if (open == std::string::npos) return "";
    return cell.substr(open + 1, cell.find('`', open + 1) - open - 1);
}

const voice_format* format_named(const std::string& name) {
    for (const voice_format& format : VOICE_FORMATS)
        if (format.option_name != nullptr && name == format.option_name) return &format;
    return nullptr;
}

// Every encoding -e names is a row of both tables of output-formats.md, and
// every row there states the table's sample size, format tag, format block
// and fact chunk.
TEST(FormatTable, OutputFormatsDocTablesMatchTheTable) {
    const std::string text = doc_text("output-formats.md");
    ASSERT_FALSE(text.empty());
    const auto encodings = markdown_rows(text, "| `-e` | samples | bytes per sample |");
    const auto headers = markdown_rows(text, "| `-e` | format tag |");
    std::vector<std::string> named;
    for (const voice_format& format : VOICE_FORMATS)
        if (format.option_name != nullptr) named.push_back(format.option_name);
    std::vector<std::string> in_encodings, in_headers;
    for (const auto& row : encodings) {
        ASSERT_EQ(row.size(), 3u);
        in_encodings.push_back(quoted(row[0]));
        const voice_format* format = format_named(quoted(row[0]));
        ASSERT_NE(format, nullptr) << row[0];
        const char* bytes = format->bits_per_sample == 4 ? "½" : format->bits_per_sample == 8 ? "1" : "2";
        EXPECT_EQ(row[2], bytes) << row[0];
    }
    for (const auto& row : headers) {
        ASSERT_EQ(row.size(), 7u);
        in_headers.push_back(quoted(row[0]));
        const voice_format* format = format_named(quoted(row[0]));
        ASSERT_NE(format, nullptr) << row[0];
        EXPECT_EQ(std::stoul(row[1], nullptr, 0), format->format_tag) << row[0];
        EXPECT_EQ(row[2].rfind(format->fact_chunk ? "18 bytes" : "16 bytes", 0), 0u) << row[0];
        EXPECT_EQ(std::stoul(row[3]), format->bits_per_sample) << row[0];
        EXPECT_EQ(row[6] == "none", !format->fact_chunk) << row[0];
    }
    EXPECT_EQ(in_encodings, named);
    EXPECT_EQ(in_headers, named);
}

// The text between `from` and the next `to` after it.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return "";
    const std::size_t end = text.find(to, start + from.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Where the docs list -e's names or the kinds, each name of the table is
// there, as a word of its own.
TEST(FormatTable, DocListsNameEveryFormat) {
    struct listing {
        const char* page;
        const char* from;
        const char* to;
        bool kinds;  // the kinds' names; else -e's
    };
    const listing LISTINGS[] = {
        {"Sorvel.1", ".BI \\-e \" ENCODING\"", ".TP", false},
        {"Sorvel-decode.1", ".BI \\-e \" kind\"", ".TP", false},
        {"Sorvel-decode.1", "A row gives the name, the kind", "followed by", true},
        {"decoding.md", "| `-e KIND` |", "\n", false},
        {"decoding.md", "`kind` is one of", ";", true},
    };
    for (const listing& l : LISTINGS) {
        const std::string part = between(doc_text(l.page), l.from, l.to);
        ASSERT_FALSE(part.empty()) << l.page << ": " << l.from;
        for (const voice_format& format : VOICE_FORMATS) {
            const char* name = l.kinds ? format.kind_name : format.option_name;
            if (name == nullptr) continue;
            const bool as_word = part.find(std::string("`") + name + "`") != std::string::npos ||
                                 part.find(std::string(".B ") + name + "\n") != std::string::npos ||
                                 part.find(std::string(".BR ") + name + " ") != std::string::npos ||
                                 part.find(std::string(".RB ( ") + name + " ") != std::string::npos;
            EXPECT_TRUE(as_word) << l.page << " (" << l.from << ") leaves out " << name;
        }
    }
}

}  // namespace
