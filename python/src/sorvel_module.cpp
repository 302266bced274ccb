// The Python module sorvel._sorvel: the C library's functions (sorvel.h) for
// Python objects. Samples and codes come in through the buffer protocol and
// are read in place where their memory allows; codes go out as bytes and
// samples as array('h'). Calls on long inputs let other threads run.
//
// Errors reach Python as exceptions: pybind11 turns the ones thrown here into
// TypeError, ValueError and RuntimeError.
#include <pybind11/pybind11.h>

#include <sorvel.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace {

// Inputs of at least this many samples (or codes) are coded with the GIL
// released: a few hundred microseconds of work, against the cost of giving
// the GIL up and taking it back.
constexpr std::size_t RELEASE_GIL_FROM = 1 << 16;

// A buffer exporter's memory, held for the duration of one call. A buffer
// whose memory is not contiguous, not aligned for its elements or, for
// samples given as bytes, not in this machine's byte order, is copied.
class held_buffer {
public:
    held_buffer(PyObject* object, const char* what) : what_(what) {
        if (!PyObject_CheckBuffer(object))
            throw py::type_error(std::string(what) + " must support the buffer protocol (" + expected_types() +
                                 "), not " + Py_TYPE(object)->tp_name);
        if (PyObject_GetBuffer(object, &view_, PyBUF_RECORDS_RO) != 0) throw py::error_already_set();
        held_ = true;
    }
    ~held_buffer() {
        if (held_) PyBuffer_Release(&view_);
    }
    held_buffer(const held_buffer&) = delete;
    held_buffer& operator=(const held_buffer&) = delete;

    // The element type, without its byte-order prefix (struct module codes).
    std::string_view element() const {
        std::string_view format = format_text();
        if (!format.empty() && std::string_view("@=<>!").find(format[0]) != std::string_view::npos)
            format.remove_prefix(1);
        return format;
    }
    bool in_native_order() const {
        constexpr bool little = std::endian::native == std::endian::little;
        const char first = format_text().empty() ? '@' : format_text()[0];
        if (first == '<') return little;
        if (first == '>' || first == '!') return !little;
        return true;
    }
    bool is_byte_string() const {
        const std::string_view e = element();
        return view_.itemsize == 1 && (e == "B" || e == "b" || e == "c");
    }
    bool is_int16() const { return view_.itemsize == 2 && element() == "h" && in_native_order(); }

    std::size_t size_in_bytes() const { return static_cast<std::size_t>(view_.len); }

    // The contents as contiguous, aligned memory, copied if need be, with
    // each pair of bytes swapped when `swap_pairs` is set.
    const void* contents(std::size_t alignment, bool swap_pairs) {
        const bool in_place = PyBuffer_IsContiguous(&view_, 'C') &&
                              reinterpret_cast<std::uintptr_t>(view_.buf) % alignment == 0 && !swap_pairs;
        if (in_place) return view_.buf;
        copy_.resize(size_in_bytes() / sizeof(std::int16_t) + 1);
        if (PyBuffer_ToContiguous(copy_.data(), &view_, view_.len, 'C') != 0) throw py::error_already_set();
        if (swap_pairs)
            for (std::size_t i = 0; i < size_in_bytes() / 2; ++i)
                copy_[i] = static_cast<std::uint16_t>(copy_[i] << 8 | copy_[i] >> 8);
        return copy_.data();
    }

    std::string describe_format() const {
        return "format '" + std::string(format_text()) + "' of " + std::to_string(view_.itemsize) +
               "-byte elements";
    }

private:
    std::string_view format_text() const { return view_.format != nullptr ? view_.format : "B"; }

    std::string expected_types() const {
        return std::string_view(what_) == "samples" ? "bytes, array('h'), a NumPy int16 array"
                                                    : "bytes, bytearray, a NumPy uint8 array";
    }

    const char* what_;
    Py_buffer view_{};
    bool held_ = false;
    std::vector<std::uint16_t> copy_;
};

// Samples from an object with the buffer protocol: 16-bit signed integers
// (array('h'), a NumPy int16 array, in any shape, read in C order), or bytes
// holding little-endian pairs, as a wave file's data does.
struct sample_input {
    held_buffer buffer;
    const std::int16_t* data = nullptr;
    std::size_t count = 0;

    explicit sample_input(const py::handle& object) : buffer(object.ptr(), "samples") {
        bool swap = false;
        if (buffer.is_byte_string()) {
            if (buffer.size_in_bytes() % 2 != 0)
                throw py::value_error("samples given as bytes must be whole 16-bit samples, an even number of "
                                      "bytes; got " + std::to_string(buffer.size_in_bytes()));
            swap = std::endian::native == std::endian::big;
        } else if (!buffer.is_int16()) {
            throw py::type_error("samples must be 16-bit signed integers (array('h'), NumPy int16) or bytes of "
                                 "little-endian 16-bit samples, not " + buffer.describe_format());
        }
        data = static_cast<const std::int16_t*>(buffer.contents(alignof(std::int16_t), swap));
        count = buffer.size_in_bytes() / 2;
    }
};

// Codes from an object with the buffer protocol: bytes, bytearray,
// memoryview, array('B'), a NumPy uint8 array.
struct code_input {
    held_buffer buffer;
    const std::uint8_t* data = nullptr;
    std::size_t count = 0;

    explicit code_input(const py::handle& object) : buffer(object.ptr(), "codes") {
        if (!buffer.is_byte_string())
            throw py::type_error("codes must be bytes (bytes, bytearray, array('B'), NumPy uint8), not " +
                                 buffer.describe_format());
        data = static_cast<const std::uint8_t*>(buffer.contents(1, false));
        count = buffer.size_in_bytes();
    }
};

// A state's values as given from Python, checked before they reach the
// library, so that the message can say what was given.
std::int32_t checked_step_index(std::int64_t step_index) {
    if (step_index < SORVEL_MIN_STEP_INDEX || step_index > SORVEL_MAX_STEP_INDEX)
        throw py::value_error("step_index must be from 0 to 48, not " + std::to_string(step_index));
    return static_cast<std::int32_t>(step_index);
}

std::int32_t checked_predictor(std::int64_t predictor) {
    if (predictor < -32768 || predictor > 32767)
        throw py::value_error("predictor must be from -32768 to 32767, not " + std::to_string(predictor));
    return static_cast<std::int32_t>(predictor);
}

// The library refuses nothing that the checks above let through; should it
// ever, the call fails rather than return what was not coded.
void check(int result) {
    if (result != SORVEL_OK)
        throw std::runtime_error("sorvel: the C library refused the call (result " + std::to_string(result) + ")");
}

py::bytes new_bytes(std::size_t size, std::uint8_t*& data) {
    PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (object == nullptr) throw py::error_already_set();
    data = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(object));
    return py::reinterpret_steal<py::bytes>(object);
}

// array('h', [0]), kept for the module's life and never shown to Python:
// repeating it is the quickest way to a new array('h') of a given length.
PyObject* one_zero_sample = nullptr;

// A new array('h') of `count` samples and its writable memory.
class new_sample_array {
public:
    explicit new_sample_array(std::size_t count) {
        PyObject* repeated = PySequence_Repeat(one_zero_sample, static_cast<Py_ssize_t>(count));
        if (repeated == nullptr) throw py::error_already_set();
        array_ = py::reinterpret_steal<py::object>(repeated);
        if (PyObject_GetBuffer(array_.ptr(), &view_, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0)
            throw py::error_already_set();
        held_ = true;
    }
    ~new_sample_array() { release(); }
    new_sample_array(const new_sample_array&) = delete;
    new_sample_array& operator=(const new_sample_array&) = delete;

    std::int16_t* data() { return static_cast<std::int16_t*>(view_.buf); }
    py::object take() {
        release();
        return std::move(array_);
    }

private:
    void release() {
        if (held_) PyBuffer_Release(&view_);
        held_ = false;
    }

    py::object array_;
    Py_buffer view_{};
    bool held_ = false;
};

// Lets other threads run while a long input is coded.
class gil_released_if_long {
public:
    explicit gil_released_if_long(std::size_t count) {
        if (count >= RELEASE_GIL_FROM) release_.emplace();
    }

private:
    std::optional<py::gil_scoped_release> release_;
};

// An Encoder or Decoder in a call that has let the GIL go may not be used by
// another thread until the call ends: its state would be coded twice.
class in_use_guard {
public:
    in_use_guard(bool& in_use, const char* what) : in_use_(in_use) {
        if (in_use_) throw std::runtime_error(std::string(what) + " is in use by another thread");
        in_use_ = true;
    }
    ~in_use_guard() { in_use_ = false; }
    in_use_guard(const in_use_guard&) = delete;
    in_use_guard& operator=(const in_use_guard&) = delete;

private:
    bool& in_use_;
};

py::bytes encode(const py::handle& samples, std::int64_t predictor, std::int64_t step_index) {
    sorvel_encoder_state state;
    check(sorvel_encoder_init_at(&state, checked_predictor(predictor), checked_step_index(step_index)));
    sample_input in(samples);
    std::uint8_t* out = nullptr;
    py::bytes codes = new_bytes(in.count / 2 + in.count % 2, out);
    int result;
    {
        gil_released_if_long released(in.count);
        result = sorvel_encode(&state, in.data, in.count, out);
    }
    check(result);
    return codes;
}

py::object decode(const py::handle& codes, std::int64_t step_index) {
    sorvel_decoder_state state;
    check(sorvel_decoder_init(&state, checked_step_index(step_index)));
    code_input in(codes);
    new_sample_array samples(2 * in.count);
    int result;
    {
        gil_released_if_long released(in.count);
        result = sorvel_decode(&state, in.data, in.count, samples.data());
    }
    check(result);
    return samples.take();
}

// A stream coded in pieces. A piece may have any number of samples: an odd
// last sample waits for the next piece, or for flush().
class encoder {
public:
    encoder(std::int64_t predictor, std::int64_t step_index) {
        check(sorvel_encoder_init_at(&state_, checked_predictor(predictor), checked_step_index(step_index)));
    }

    py::bytes encode(const py::handle& samples) {
        sample_input in(samples);
        in_use_guard guard(in_use_, "this Encoder");
        const std::size_t waiting = has_held_ ? 1 : 0;
        std::uint8_t* out = nullptr;
        py::bytes codes = new_bytes((waiting + in.count) / 2, out);
        // Worked on in a copy, so that the properties read a settled state.
        sorvel_encoder_state state = state_;
        bool has_held = has_held_;
        std::int16_t held = held_;
        int result = SORVEL_OK;
        {
            gil_released_if_long released(in.count);
            const std::int16_t* next = in.data;
            std::size_t left = in.count;
            if (has_held && left > 0) {
                const std::int16_t pair[2] = {held, *next};
                result = sorvel_encode(&state, pair, 2, out);
                out += 1;
                next += 1;
                left -= 1;
                has_held = false;
            }
            const std::size_t even = left - left % 2;
            if (result == SORVEL_OK) result = sorvel_encode(&state, next, even, out);
            if (left % 2 != 0) {
                held = next[even];
                has_held = true;
            }
        }
        check(result);
        state_ = state;
        has_held_ = has_held;
        held_ = held;
        return codes;
    }

    py::bytes flush() {
        in_use_guard guard(in_use_, "this Encoder");
        std::uint8_t* out = nullptr;
        py::bytes codes = new_bytes(has_held_ ? 1 : 0, out);
        if (has_held_) {
            check(sorvel_encode(&state_, &held_, 1, out));
            has_held_ = false;
        }
        return codes;
    }

    std::int32_t predictor() const { return state_.predictor; }
    std::int32_t step_index() const { return state_.step_index; }
    bool holds_sample() const { return has_held_; }

private:
    sorvel_encoder_state state_{};
    bool has_held_ = false;
    std::int16_t held_ = 0;
    bool in_use_ = false;
};

class decoder {
public:
    explicit decoder(std::int64_t step_index) { check(sorvel_decoder_init(&state_, checked_step_index(step_index))); }

    py::object decode(const py::handle& codes) {
        code_input in(codes);
        in_use_guard guard(in_use_, "this Decoder");
        new_sample_array samples(2 * in.count);
        sorvel_decoder_state state = state_;
        int result;
        {
            gil_released_if_long released(in.count);
            result = sorvel_decode(&state, in.data, in.count, samples.data());
        }
        check(result);
        state_ = state;
        return samples.take();
    }

    std::int32_t predictor() const { return state_.predictor; }
    std::int32_t step_index() const { return state_.step_index; }

private:
    sorvel_decoder_state state_{};
    bool in_use_ = false;
};

}  // namespace

PYBIND11_MODULE(_sorvel, m) {
    // Each docstring starts with its Python signature.
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Dialogic ADPCM (VOX) coding and decoding, as voice boards do it: the codec of the C library "
              "libsorvel.";
    one_zero_sample = py::object(py::module_::import("array").attr("array")("h", py::make_tuple(0))).release().ptr();
    m.attr("__version__") = sorvel_version();
    m.attr("INITIAL_STEP_INDEX") = SORVEL_INITIAL_STEP_INDEX;

    m.def("encode", &encode, py::arg("samples"), py::arg("predictor") = 0,
          py::arg("step_index") = SORVEL_INITIAL_STEP_INDEX,
          R"(encode(samples, predictor=0, step_index=16) -> bytes

Codes 16-bit samples into a VOX stream, two 4-bit codes to a byte, the
earlier sample in the high nibble, starting from the given state (predictor 0
and step index 16 are where every Sorvel file starts).

samples: any object with the buffer protocol holding 16-bit signed integers
(array('h'), a NumPy int16 array, read in place) or bytes of little-endian
16-bit samples, such as wave.Wave_read.readframes() returns.

Returns (len + 1) // 2 bytes for len samples; for an odd number, the last byte
holds the last code in its high nibble and 0 in its low nibble. (The Sorvel
program leaves that half byte out of its files.) To code a stream in pieces,
use Encoder.

Raises TypeError for samples of another element type, ValueError for bytes of
odd length, a predictor outside -32768..32767 or a step index outside 0..48.)");

    m.def("decode", &decode, py::arg("codes"), py::arg("step_index") = SORVEL_INITIAL_STEP_INDEX,
          R"(decode(codes, step_index=16) -> array('h')

Decodes a VOX stream as a voice board plays it: two samples for each byte,
the high nibble first, from predictor 0 and the given step index (16 for every
file Sorvel writes; 0 for streams from coders that start there).

codes: any object with the buffer protocol holding bytes (bytes, bytearray,
memoryview, array('B'), a NumPy uint8 array), read in place.

Raises TypeError for codes of another element type and ValueError for a step
index outside 0..48.)");

    py::class_<encoder>(m, "Encoder", R"(Encoder(predictor=0, step_index=16)

Codes one stream in pieces: encode() each piece, then flush(). The bytes of
all calls joined are the bytes that encode() of the whole stream gives, for
pieces of any length: an odd last sample of a piece waits for the next one.

An Encoder is for one thread at a time; a call while another thread's call
on the same Encoder is running raises RuntimeError.)")
        .def(py::init<std::int64_t, std::int64_t>(), py::arg("predictor") = 0,
             py::arg("step_index") = SORVEL_INITIAL_STEP_INDEX)
        .def("encode", &encoder::encode, py::arg("samples"),
             R"(encode(samples) -> bytes

Codes the next piece of the stream, taking samples as sorvel.encode() does,
and returns one byte for each two samples coded. A sample left over waits for
the next call or for flush().)")
        .def("flush", &encoder::flush,
             R"(flush() -> bytes

Ends the stream: codes a sample still waiting into one last byte (its code in
the high nibble, 0 in the low one) and returns it, or returns b'' when no
sample is waiting. Coding may go on after it, starting a new byte.)")
        .def_property_readonly("predictor", &encoder::predictor,
                               "The coder's predictor after the samples coded so far (a waiting sample is not coded "
                               "yet), on the 12-bit scale.")
        .def_property_readonly("step_index", &encoder::step_index,
                               "The coder's step index, 0 to 48, after the samples coded so far.")
        .def_property_readonly("pending", &encoder::holds_sample,
                               "True when a sample is waiting for the next call or for flush().")
        .def("__repr__", [](const encoder& e) {
            return "sorvel.Encoder(predictor=" + std::to_string(e.predictor()) +
                   ", step_index=" + std::to_string(e.step_index()) + ")";
        });

    py::class_<decoder>(m, "Decoder", R"(Decoder(step_index=16)

Decodes one stream in pieces of any number of bytes: the samples of all calls
joined are the samples that decode() of the whole stream gives.

A Decoder is for one thread at a time; a call while another thread's call on
the same Decoder is running raises RuntimeError.)")
        .def(py::init<std::int64_t>(), py::arg("step_index") = SORVEL_INITIAL_STEP_INDEX)
        .def("decode", &decoder::decode, py::arg("codes"),
             R"(decode(codes) -> array('h')

Decodes the next piece of the stream, taking codes as sorvel.decode() does:
two samples for each byte.)")
        .def_property_readonly("predictor", &decoder::predictor,
                               "The predictor after the codes decoded so far, on the 12-bit scale.")
        .def_property_readonly("step_index", &decoder::step_index,
                               "The step index, 0 to 48, after the codes decoded so far.")
        .def("__repr__", [](const decoder& d) {
            return "sorvel.Decoder(predictor=" + std::to_string(d.predictor()) +
                   ", step_index=" + std::to_string(d.step_index()) + ")";
        });
}
