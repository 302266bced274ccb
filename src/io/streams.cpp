// The buffering of input and output streams, the same on every platform; the
// platform files provide opening and the raw reads, writes and closes.
#include <cstring>

#include "io/standard_streams.h"
#include "io/stream_buffers.h"

input_stream::~input_stream() { input_close(*this); }

void input_attach(input_stream& in, native_file file, std::uint64_t size) {
    in.file = file;
    in.is_open = true;
    in.size = size;
    in.buffer_offset = 0;
    in.buffer_length = 0;
    in.buffer_position = 0;
}

void scratch_written(input_stream& in, std::uint64_t size) { input_attach(in, in.file, size); }

void output_attach(output_stream& out, native_file file, const char* path) {
    out.file = file;
    out.is_open = true;
    out.written_since_look = true;
    out.failed = false;
    out.no_space = false;
    out.replace_existing = true;
    out.path = path;
    out.buffer_length = 0;
}

void output_attach_standard(output_stream& out) {
    out.file = binary_standard_output();
    out.is_open = true;
    out.failed = false;
    out.no_space = false;
    out.to_standard_output = true;
    out.path.clear();
    out.buffer_length = 0;
}

void input_seek(input_stream& in, std::uint64_t offset) {
    if (offset >= in.buffer_offset && offset - in.buffer_offset <= in.buffer_length) {
        in.buffer_position = static_cast<std::size_t>(offset - in.buffer_offset);
        return;
    }
    in.buffer_offset = offset;
    in.buffer_length = 0;
    in.buffer_position = 0;
}

namespace {

// Refills the buffer from the byte after its current contents. Returns false
// on a system error; an empty buffer afterwards means end of file.
bool refill(input_stream& in) {
    in.buffer_offset += in.buffer_position;
    in.buffer_length = 0;
    in.buffer_position = 0;
    return native_read_at(in.file, in.buffer_offset, in.buffer, sizeof in.buffer, in.buffer_length);
}

// Marks the stream failed after a write that failed, and says whether it
// found no room.
void write_failed(output_stream& out) {
    out.failed = true;
    out.no_space = native_write_found_no_space();
}

bool flush(output_stream& out) {
    if (!out.failed && out.buffer_length > 0) {
        out.written_since_look = true;
        if (!write_all(out.file, out.buffer, out.buffer_length)) write_failed(out);
    }
    out.buffer_length = 0;
    return !out.failed;
}

}  // namespace

read_status input_read(input_stream& in, void* destination, std::size_t length, std::size_t& got) {
    auto* out = static_cast<unsigned char*>(destination);
    got = 0;
    while (got < length) {
        if (in.buffer_position == in.buffer_length && length - got >= sizeof in.buffer) {
            // A long read with nothing buffered goes straight into the
            // destination, sparing a copy through the buffer.
            std::size_t count = 0;
            in.buffer_offset += in.buffer_position;
            in.buffer_length = 0;
            in.buffer_position = 0;
            if (!native_read_at(in.file, in.buffer_offset, out + got, length - got, count)) return read_status::failed;
            if (count == 0) break;
            in.buffer_offset += count;
            got += count;
            continue;
        }
        if (in.buffer_position == in.buffer_length) {
            if (!refill(in)) return read_status::failed;
            if (in.buffer_length == 0) break;
        }
        std::size_t take = in.buffer_length - in.buffer_position;
        if (take > length - got) take = length - got;
        std::memcpy(out + got, in.buffer + in.buffer_position, take);
        in.buffer_position += take;
        got += take;
    }
    return read_status::ok;
}

std::uint64_t input_position(const input_stream& in) { return in.buffer_offset + in.buffer_position; }

read_status input_read_at(const input_stream& in, std::uint64_t offset, void* destination, std::size_t length,
                          std::size_t& got) {
    auto* out = static_cast<unsigned char*>(destination);
    got = 0;
    const std::uint64_t buffer_end = in.buffer_offset + in.buffer_length;
    while (got < length) {
        // What the buffer holds is taken from it, as input_read would: a
        // file read whole into the buffer before a later read failed gives
        // those bytes.
        const std::uint64_t at = offset + got;
        if (at >= in.buffer_offset && at < buffer_end) {
            const std::uint64_t held = buffer_end - at;
            const std::size_t take = held < length - got ? static_cast<std::size_t>(held) : length - got;
            std::memcpy(out + got, in.buffer + (at - in.buffer_offset), take);
            got += take;
            continue;
        }
        std::size_t wanted = length - got;
        if (in.buffer_length > 0 && at < in.buffer_offset && in.buffer_offset - at < wanted)
            wanted = static_cast<std::size_t>(in.buffer_offset - at);
        std::size_t count = 0;
        if (!native_read_at(in.file, at, out + got, wanted, count)) return read_status::failed;
        if (count == 0) break;
        got += count;
    }
    return read_status::ok;
}

void input_close(input_stream& in) {
    if (!in.is_open) return;
    native_close(in.file);
    in.is_open = false;
}

output_stream::~output_stream() {
    output_discard(*this);
    native_release_replaced(*this);
}

bool output_write(output_stream& out, const void* bytes, std::size_t length) {
    if (out.failed) return false;
    if (length > sizeof out.buffer - out.buffer_length && !flush(out)) return false;
    if (length >= sizeof out.buffer) {
        out.written_since_look = true;
        if (!write_all(out.file, bytes, length)) write_failed(out);
        return !out.failed;
    }
    std::memcpy(out.buffer + out.buffer_length, bytes, length);
    out.buffer_length += length;
    return true;
}

bool output_write_at(output_stream& out, std::uint64_t offset, const void* bytes, std::size_t length) {
    if (!out.is_open || out.to_standard_output || !flush(out)) return false;
    out.written_since_look = true;
    if (!native_write_at(out.file, offset, bytes, length)) write_failed(out);
    return !out.failed;
}

bool output_flush(output_stream& out, bool start_writeback) {
    if (!out.is_open || !flush(out)) return false;
    if (start_writeback && !out.to_standard_output) native_start_writeback(out);
    return true;
}

bool output_commit(output_stream& out) {
    if (!out.is_open) return false;
    out.is_open = false;
    if (out.to_standard_output) return flush(out);
    if (!flush(out)) {
        native_abandon(out);
        return false;
    }
    return native_commit(out);
}

void output_discard(output_stream& out) {
    if (!out.is_open) return;
    out.is_open = false;
    out.buffer_length = 0;
    if (out.to_standard_output) return;
    native_abandon(out);
}
