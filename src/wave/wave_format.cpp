#include "wave/wave_format.h"

#include <cstring>

#include "wave/byte_order.h"

namespace {

// The sub-format GUID of an extensible block sits at byte 24; its first two
// bytes carry the format tag it stands for, the other fourteen are the same
// for every tag.
constexpr std::size_t SUB_FORMAT_OFFSET = 24;
constexpr unsigned char SUB_FORMAT_GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The encoding of a tag and sample size, if Sorvel reads it.
bool encoding_of(std::uint16_t tag, std::uint16_t bits, sample_encoding& encoding) {
    switch (tag) {
    case FORMAT_TAG_PCM:
        switch (bits) {
        case 8: encoding = sample_encoding::unsigned8; return true;
        case 16: encoding = sample_encoding::signed16; return true;
        case 24: encoding = sample_encoding::signed24; return true;
        case 32: encoding = sample_encoding::signed32; return true;
        default: return false;
        }
    case FORMAT_TAG_IEEE_FLOAT:
        switch (bits) {
        case 32: encoding = sample_encoding::float32; return true;
        case 64: encoding = sample_encoding::float64; return true;
        default: return false;
        }
    case FORMAT_TAG_ALAW:
        encoding = sample_encoding::alaw;
        return bits == 8;
    case FORMAT_TAG_MULAW:
        encoding = sample_encoding::mulaw;
        return bits == 8;
    default:
        return false;
    }
}

// The tag an extensible block's sub-format stands for; 0 when it is none of
// the two it may name here.
std::uint16_t extensible_sub_format(const unsigned char* block) {
    const unsigned char* guid = block + SUB_FORMAT_OFFSET;
    if (std::memcmp(guid + 2, SUB_FORMAT_GUID_TAIL, sizeof SUB_FORMAT_GUID_TAIL) != 0) return 0;
    const std::uint16_t tag = load_le16(guid);
    return tag == FORMAT_TAG_PCM || tag == FORMAT_TAG_IEEE_FLOAT ? tag : 0;
}

}  // namespace

bool parse_format(const unsigned char* block, std::size_t length, std::uint32_t declared_size,
                  wave_format& format) {
    if (declared_size < FORMAT_FIELDS_BYTES || length < FORMAT_FIELDS_BYTES) return false;
    std::uint16_t tag = load_le16(block);
    const std::uint16_t channels = load_le16(block + 2);
    const std::uint32_t rate = load_le32(block + 4);
    const std::uint16_t block_align = load_le16(block + 12);
    const std::uint16_t bits = load_le16(block + 14);
    if (tag == FORMAT_TAG_EXTENSIBLE) {
        if (declared_size < EXTENSIBLE_FORMAT_BYTES || length < EXTENSIBLE_FORMAT_BYTES) return false;
        tag = extensible_sub_format(block);
    }
    sample_encoding encoding{};
    if (!encoding_of(tag, bits, encoding)) return false;
    if (channels == 0 || channels > MAX_CHANNELS || rate == 0) return false;
    const auto bytes_per_sample = static_cast<std::uint16_t>(bits / 8);
    if (block_align != channels * bytes_per_sample) return false;
    format = {encoding, channels, rate, bytes_per_sample, block_align};
    return true;
}
