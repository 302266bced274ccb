#include "wave/wave_reader.h"

#include <cstddef>
#include <cstring>

#include "wave/byte_order.h"
#include "wave/wave_format.h"

namespace {

// "RIFF", its size, "WAVE" and the first sub-chunk header: a file shorter
// than these 20 bytes is no wave file.
constexpr std::size_t HEADER_BYTES = 20;
constexpr std::uint64_t FIRST_CHUNK_OFFSET = 12;
constexpr std::size_t CHUNK_HEADER_BYTES = 8;
constexpr std::size_t CHUNK_ID_BYTES = 4;
// Format fields used: tag at 0, bits per sample at 14; the record ends there.
constexpr std::size_t FORMAT_RECORD_BYTES = 16;
constexpr std::uint16_t BITS_PER_SAMPLE = 16;

// How a format block is judged: 16-bit PCM only, every format that
// parse_format accepts, or any whose fields are all there.
enum class format_rule { pcm16_only, any_supported, fields_only };

// Reads the format block whose body starts at `body`. Only bytes that came
// from the file count: a block declared or stored shorter than its fields is
// refused. Anything in the block past the fields the rule looks at is not
// read.
wave_check check_format(input_stream& in, std::uint64_t body, std::uint32_t declared_size, format_rule rule,
                        wave_format& format, format_fields& fields) {
    if (declared_size < FORMAT_RECORD_BYTES) return wave_check::not_pcm;
    unsigned char block[EXTENSIBLE_FORMAT_BYTES];
    const std::size_t wanted = rule == format_rule::pcm16_only ? FORMAT_RECORD_BYTES : sizeof block;
    std::size_t got = 0;
    input_seek(in, body);
    if (input_read(in, block, wanted, got) == read_status::failed) return wave_check::read_failed;
    if (rule == format_rule::any_supported)
        return parse_format(block, got, declared_size, format) ? wave_check::accepted : wave_check::not_pcm;
    if (got < FORMAT_RECORD_BYTES) return wave_check::not_pcm;
    if (rule == format_rule::fields_only) {
        fields = format_fields{load_le16(block), load_le16(block + 2), load_le32(block + 4), load_le16(block + 12),
                               load_le16(block + 14)};
        return wave_check::accepted;
    }
    if (load_le16(block) != FORMAT_TAG_PCM || load_le16(block + 14) != BITS_PER_SAMPLE)
        return wave_check::not_pcm;
    format.encoding = sample_encoding::signed16;
    format.channels = load_le16(block + 2);
    format.rate = load_le32(block + 4);
    format.bytes_per_sample = 2;
    format.frame_bytes = load_le16(block + 12);
    return wave_check::accepted;
}

enum class id_check { chunk_id, no_chunk_id, read_failed };

// Whether the four bytes at `position` read as a chunk identifier: printable
// ASCII, as every registered one is.
id_check chunk_id_at(input_stream& in, std::uint64_t position) {
    unsigned char id[CHUNK_ID_BYTES];
    std::size_t got = 0;
    input_seek(in, position);
    if (input_read(in, id, sizeof id, got) == read_status::failed) return id_check::read_failed;
    if (got < sizeof id) return id_check::no_chunk_id;
    for (const unsigned char c : id)
        if (c < 0x20 || c > 0x7E) return id_check::no_chunk_id;
    return id_check::chunk_id;
}

// Where the chunk after a body of `size` bytes at `body` begins. A body of
// odd size is followed by one pad byte; some writers leave it out, which
// shows as no chunk identifier after the pad while there is one a byte
// earlier. Returns false on a read error.
bool next_chunk(input_stream& in, std::uint64_t body, std::uint32_t size, std::uint64_t& next) {
    const std::uint64_t unpadded = body + size;
    next = unpadded + (size & 1u);
    if ((size & 1u) == 0) return true;
    const id_check padded_id = chunk_id_at(in, next);
    if (padded_id == id_check::read_failed) return false;
    if (padded_id == id_check::chunk_id) return true;
    const id_check unpadded_id = chunk_id_at(in, unpadded);
    if (unpadded_id == id_check::read_failed) return false;
    if (unpadded_id == id_check::chunk_id) next = unpadded;
    return true;
}

// The chunk walk, the same for both rules.
wave_check walk_chunks(input_stream& in, sample_data& data, format_rule rule, wave_format& format,
                       format_fields& fields) {
    data = {};
    unsigned char header[HEADER_BYTES];
    std::size_t got = 0;
    if (input_read(in, header, sizeof header, got) == read_status::failed) return wave_check::read_failed;
    if (got < sizeof header || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return wave_check::not_wave;

    bool has_format = false;
    std::uint64_t position = FIRST_CHUNK_OFFSET;
    while (position <= in.size && in.size - position >= CHUNK_HEADER_BYTES) {
        unsigned char chunk[CHUNK_HEADER_BYTES];
        input_seek(in, position);
        if (input_read(in, chunk, sizeof chunk, got) == read_status::failed) return wave_check::read_failed;
        if (got < sizeof chunk) break;
        const std::uint64_t body = position + CHUNK_HEADER_BYTES;
        const std::uint32_t size = load_le32(chunk + 4);
        if (!has_format && std::memcmp(chunk, "fmt ", 4) == 0) {
            const wave_check checked = check_format(in, body, size, rule, format, fields);
            if (checked != wave_check::accepted) return checked;
            has_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!has_format) return wave_check::not_pcm;
            const std::uint64_t available = in.size - body;
            data.offset = body;
            data.length = size < available ? size : available;
            return wave_check::accepted;
        }
        if (!next_chunk(in, body, size, position)) return wave_check::read_failed;
    }
    return has_format ? wave_check::no_data : wave_check::not_pcm;
}

}  // namespace

wave_check read_layout(input_stream& in, sample_data& data) {
    wave_format unused;
    format_fields unused_fields;
    return walk_chunks(in, data, format_rule::pcm16_only, unused, unused_fields);
}

wave_check read_layout(input_stream& in, sample_data& data, wave_format& format) {
    format_fields unused_fields;
    return walk_chunks(in, data, format_rule::pcm16_only, format, unused_fields);
}

wave_check read_any_layout(input_stream& in, sample_data& data, wave_format& format) {
    format_fields unused_fields;
    return walk_chunks(in, data, format_rule::any_supported, format, unused_fields);
}

wave_check read_layout_fields(input_stream& in, sample_data& data, format_fields& fields) {
    wave_format unused;
    return walk_chunks(in, data, format_rule::fields_only, unused, fields);
}
