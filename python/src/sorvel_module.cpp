// The Python module sorvel._sorvel: the C library's functions (sorvel.h) for
// Python objects. Samples and codes come in through the buffer protocol and
// are read in place where their memory allows; codes go out as bytes and
// samples as array('h'). Calls on long inputs let other threads run.
//
// Errors reach Python as exceptions: pybind11 turns the ones thrown here into
// TypeError, ValueError and RuntimeError.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sorvel.h>

#include <bit>
#include <cstring>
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
    // Unsigned bytes (bytes, bytearray, memoryview, array('B'), NumPy uint8)
    // or characters; not signed 8-bit integers, which are numbers.
    bool is_unsigned_bytes() const {
        const std::string_view e = element();
        return view_.itemsize == 1 && (e == "B" || e == "c");
    }
    bool is_byte_string() const { return is_unsigned_bytes() || (view_.itemsize == 1 && element() == "b"); }
    // 16-bit signed integers in either byte order.
    bool is_int16() const { return view_.itemsize == 2 && element() == "h"; }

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

    // What the elements are, for messages: "signed 8-bit integers, format
    // 'b' of 1-byte elements".
    std::string describe_format() const {
        return element_name() + ", format '" + std::string(format_text()) + "' of " +
               std::to_string(view_.itemsize) + "-byte elements";
    }

    // The buffer's memory range, to tell whether two buffers overlap.
    const char* begin() const { return static_cast<const char*>(view_.buf); }
    const char* end() const { return begin() + view_.len; }

private:
    std::string_view format_text() const { return view_.format != nullptr ? view_.format : "B"; }

    std::string element_name() const {
        const std::string_view e = element();
        const std::string bits = std::to_string(8 * view_.itemsize) + "-bit ";
        if (e.size() != 1) return "elements of a structured type";
        switch (e[0]) {
        case 'b': case 'h': case 'i': case 'l': case 'q': case 'n':
            return "signed " + bits + "integers";
        case 'B': case 'H': case 'I': case 'L': case 'Q': case 'N':
            return "unsigned " + bits + "integers";
        case 'e': case 'f': case 'd':
            return bits + "floating-point numbers";
        case '?':
            return "booleans";
        case 'c':
            return "characters";
        case 'u': case 'w':
            return "Unicode characters";
        case 'P':
            return "pointers";
        default:
            return "elements of type '" + std::string(e) + "'";
        }
    }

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
// (array('h'), a NumPy int16 array in either byte order, in any shape, read in
// C order), or unsigned bytes holding little-endian pairs, as a wave file's
// data does. Signed 8-bit integers are numbers, not bytes: refused, as is
// every other element type.
struct sample_input {
    held_buffer buffer;
    const std::int16_t* data = nullptr;
    std::size_t count = 0;

    explicit sample_input(const py::handle& object) : buffer(object.ptr(), "samples") {
        bool swap = false;
        if (buffer.is_unsigned_bytes()) {
            if (buffer.size_in_bytes() % 2 != 0)
                throw py::value_error("samples given as bytes must be whole 16-bit samples, an even number of "
                                      "bytes; got " + std::to_string(buffer.size_in_bytes()));
            swap = std::endian::native == std::endian::big;
        } else if (buffer.is_int16()) {
            swap = !buffer.in_native_order();
        } else {
            throw py::type_error("samples must be 16-bit signed integers (array('h'), NumPy int16 in either byte "
                                 "order) or unsigned bytes of little-endian 16-bit samples, not " +
                                 buffer.describe_format());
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

// Where a stream may start or resume: a predictor that a coded stream reaches.
std::int32_t checked_predictor(std::int64_t predictor) {
    if (predictor < SORVEL_MIN_PREDICTOR || predictor > SORVEL_MAX_PREDICTOR)
        throw py::value_error("predictor must be from -2242 to 2241 (what a coded stream reaches), not " +
                              std::to_string(predictor));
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

// Where decoded samples go when the caller gives the memory: a writable,
// contiguous buffer of 16-bit signed integers in either byte order
// (array('h'), a NumPy int16 array), or of unsigned bytes, which receive
// little-endian pairs as a wave file holds them.
class caller_samples {
public:
    caller_samples(const py::handle& object, std::size_t samples, const held_buffer& codes) : count_(samples) {
        if (!PyObject_CheckBuffer(object.ptr()))
            throw py::type_error(std::string("out must be a writable buffer (") + EXPECTED + "), not " +
                                 Py_TYPE(object.ptr())->tp_name);
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_WRITABLE | PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
            PyErr_Clear();
            throw py::type_error(std::string("out must be writable and contiguous (") + EXPECTED + "); " +
                                 Py_TYPE(object.ptr())->tp_name + " given is not");
        }
        held_ = true;
        const std::string_view format = view_.format != nullptr ? view_.format : "B";
        std::string_view element = format;
        if (!element.empty() && std::string_view("@=<>!").find(element[0]) != std::string_view::npos)
            element.remove_prefix(1);
        constexpr bool little = std::endian::native == std::endian::little;
        if (view_.itemsize == 2 && element == "h") {
            const char order = format[0];
            swap_ = (order == '<' && !little) || ((order == '>' || order == '!') && little);
        } else if (view_.itemsize == 1 && (element == "B" || element == "c")) {
            swap_ = !little;
        } else {
            throw py::type_error(std::string("out must hold 16-bit signed integers or unsigned bytes (") + EXPECTED +
                                 "), not format '" + std::string(format) + "'");
        }
        const std::size_t room = static_cast<std::size_t>(view_.len) / 2;
        if (room < samples)
            throw py::value_error("out has room for " + std::to_string(room) + " samples; the codes decode into " +
                                  std::to_string(samples));
        const char* first = static_cast<const char*>(view_.buf);
        const char* last = first + 2 * samples;
        if (samples > 0 && first < codes.end() && codes.begin() < last)
            throw py::value_error("out must not share memory with codes");
        if (reinterpret_cast<std::uintptr_t>(view_.buf) % alignof(std::int16_t) != 0) unaligned_.resize(samples);
    }
    ~caller_samples() {
        if (held_) PyBuffer_Release(&view_);
    }
    caller_samples(const caller_samples&) = delete;
    caller_samples& operator=(const caller_samples&) = delete;

    std::int16_t* data() { return unaligned_.empty() ? static_cast<std::int16_t*>(view_.buf) : unaligned_.data(); }

    // Puts decoded samples in the caller's byte order and place.
    void finish() {
        std::int16_t* samples = data();
        if (swap_)
            for (std::size_t i = 0; i < count_; ++i) {
                const auto value = static_cast<std::uint16_t>(samples[i]);
                samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value << 8 | value >> 8));
            }
        if (!unaligned_.empty()) std::memcpy(view_.buf, unaligned_.data(), 2 * count_);
    }

private:
    static constexpr const char* EXPECTED = "array('h'), bytearray, a NumPy int16 array";
    std::size_t count_;
    Py_buffer view_{};
    bool held_ = false;
    bool swap_ = false;
    std::vector<std::int16_t> unaligned_;
};

py::bytes encode(const py::handle& samples, std::int64_t predictor, std::int64_t step_index) {
    sorvel_encoder_state state;
    check(sorvel_encoder_init_at(&state, checked_predictor(predictor), checked_step_index(step_index)));
    sample_input in(samples);
    std::uint8_t* out = nullptr;
    py::bytes codes = new_bytes(SORVEL_ENCODED_BYTES(in.count), out);
    int result;
    {
        gil_released_if_long released(in.count);
        result = sorvel_encode(&state, in.data, in.count, out);
    }
    check(result);
    return codes;
}

// Decodes `codes` from `state` into a new array('h'), or into the caller's
// `out`, returning then the number of samples written. The state is moved on
// only when the call succeeds.
py::object decode_into(sorvel_decoder_state& state, const py::handle& codes, const py::handle& out) {
    code_input in(codes);
    sorvel_decoder_state moved = state;
    int result;
    if (out.is_none()) {
        new_sample_array samples(SORVEL_DECODED_SAMPLES(in.count));
        {
            gil_released_if_long released(in.count);
            result = sorvel_decode(&moved, in.data, in.count, samples.data());
        }
        check(result);
        state = moved;
        return samples.take();
    }
    caller_samples samples(out, SORVEL_DECODED_SAMPLES(in.count), in.buffer);
    {
        gil_released_if_long released(in.count);
        result = sorvel_decode(&moved, in.data, in.count, samples.data());
    }
    check(result);
    samples.finish();
    state = moved;
    return py::int_(SORVEL_DECODED_SAMPLES(in.count));
}

py::object decode(const py::handle& codes, std::int64_t step_index, const py::handle& out) {
    sorvel_decoder_state state;
    check(sorvel_decoder_init(&state, checked_step_index(step_index)));
    return decode_into(state, codes, out);
}

// A sample waiting in an Encoder, as given from Python.
std::int16_t checked_sample(std::int64_t sample) {
    if (sample < -32768 || sample > 32767)
        throw py::value_error("pending_sample must be a 16-bit sample, from -32768 to 32767, not " +
                              std::to_string(sample));
    return static_cast<std::int16_t>(sample);
}

// A stream coded in pieces. A piece may have any number of samples: an odd
// last sample waits for the next piece, or for flush().
class encoder {
public:
    encoder(std::int64_t predictor, std::int64_t step_index, std::optional<std::int64_t> pending_sample) {
        check(sorvel_encoder_init_at(&state_, checked_predictor(predictor), checked_step_index(step_index)));
        if (pending_sample) {
            held_ = checked_sample(*pending_sample);
            has_held_ = true;
        }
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
    py::object pending_sample() const { return has_held_ ? py::object(py::int_(held_)) : py::object(py::none()); }

    // What rebuilds it, in repr() and in pickles and copies.
    std::string repr() const {
        std::string text = "sorvel.Encoder(predictor=" + std::to_string(predictor()) +
                           ", step_index=" + std::to_string(step_index());
        if (has_held_) text += ", pending_sample=" + std::to_string(held_);
        return text + ")";
    }
    py::tuple state() const { return py::make_tuple(predictor(), step_index(), pending_sample()); }
    static encoder from_state(const py::tuple& state) {
        if (state.size() != 3) throw py::value_error("an Encoder's state is (predictor, step_index, pending_sample)");
        return encoder(state[0].cast<std::int64_t>(), state[1].cast<std::int64_t>(),
                       state[2].cast<std::optional<std::int64_t>>());
    }

private:
    sorvel_encoder_state state_{};
    bool has_held_ = false;
    std::int16_t held_ = 0;
    bool in_use_ = false;
};

class decoder {
public:
    decoder(std::int64_t step_index, std::int64_t predictor) {
        check(sorvel_decoder_init_at(&state_, checked_predictor(predictor), checked_step_index(step_index)));
    }

    py::object decode(const py::handle& codes, const py::handle& out) {
        in_use_guard guard(in_use_, "this Decoder");
        return decode_into(state_, codes, out);
    }

    std::int32_t predictor() const { return state_.predictor; }
    std::int32_t step_index() const { return state_.step_index; }

    // A decoder that played codes no coder made may hold a predictor past
    // what a stream starts from: the constructor would refuse it, so its
    // repr() is not a call; pickles and copies keep it all the same.
    std::string repr() const {
        const std::string values =
            "predictor=" + std::to_string(predictor()) + ", step_index=" + std::to_string(step_index());
        if (predictor() < SORVEL_MIN_PREDICTOR || predictor() > SORVEL_MAX_PREDICTOR)
            return "<sorvel.Decoder " + values + ">";
        return "sorvel.Decoder(" + values + ")";
    }
    py::tuple state() const { return py::make_tuple(predictor(), step_index()); }
    static decoder from_state(const py::tuple& state) {
        if (state.size() != 2) throw py::value_error("a Decoder's state is (predictor, step_index)");
        const auto predictor = state[0].cast<std::int64_t>();
        if (predictor < -32768 || predictor > 32767)
            throw py::value_error("a Decoder's predictor is from -32768 to 32767, not " + std::to_string(predictor));
        decoder restored(state[1].cast<std::int64_t>(), 0);
        restored.state_.predictor = static_cast<std::int32_t>(predictor);
        return restored;
    }

private:
    sorvel_decoder_state state_{};
    bool in_use_ = false;
};

}  // namespace

PYBIND11_MODULE(_sorvel, m) {
    // Each docstring starts with its Python signature, in the form that
    // inspect.signature() reads (a line "--" under it).
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Dialogic ADPCM (VOX) coding and decoding, as voice boards do it: the codec of the C library "
              "libsorvel.";
    one_zero_sample = py::object(py::module_::import("array").attr("array")("h", py::make_tuple(0))).release().ptr();
    m.attr("__version__") = sorvel_version();
    m.attr("INITIAL_STEP_INDEX") = SORVEL_INITIAL_STEP_INDEX;
    m.attr("MIN_PREDICTOR") = SORVEL_MIN_PREDICTOR;
    m.attr("MAX_PREDICTOR") = SORVEL_MAX_PREDICTOR;

    m.def("encode", &encode, py::arg("samples"), py::arg("predictor") = 0,
          py::arg("step_index") = SORVEL_INITIAL_STEP_INDEX,
          R"(encode(samples, predictor=0, step_index=16)
--

Codes 16-bit samples into a VOX stream, two 4-bit codes to a byte, the
earlier sample in the high nibble, starting from the given state (predictor 0
and step index 16 are where every Sorvel file starts).

samples: any object with the buffer protocol holding 16-bit signed integers
(array('h'), a NumPy int16 array in either byte order, read in place when in
this machine's) or unsigned bytes of little-endian 16-bit samples, such as
wave.Wave_read.readframes() returns.

Returns (len + 1) // 2 bytes for len samples; for an odd number, the last byte
holds the last code in its high nibble and 0 in its low nibble. (The Sorvel
program leaves that half byte out of its files.) To code a stream in pieces,
use Encoder.

Raises TypeError for samples of another element type (signed 8-bit integers
included), ValueError for bytes of odd length, a predictor outside
-2242..2241 (what a coded stream reaches) or a step index outside 0..48.)");

    m.def("decode", &decode, py::arg("codes"), py::arg("step_index") = SORVEL_INITIAL_STEP_INDEX, py::kw_only(),
          py::arg("out") = py::none(),
          R"(decode(codes, step_index=16, *, out=None)
--

Decodes a VOX stream as a voice board plays it: two samples for each byte,
the high nibble first, from predictor 0 and the given step index (16 for every
file Sorvel writes; 0 for streams from coders that start there).

codes: any object with the buffer protocol holding bytes (bytes, bytearray,
memoryview, array('B'), a NumPy uint8 array), read in place.

Returns a new array('h'); or, given out (a writable, contiguous array('h'),
NumPy int16 array or bytearray, not sharing memory with codes), writes the
samples at its start (little-endian pairs into bytes) and returns their
number, 2 * len(codes).

Raises TypeError for codes or out of another element type, ValueError for a
step index outside 0..48 or an out too small.)");

    py::class_<encoder>(m, "Encoder", R"(Encoder(predictor=0, step_index=16, *, pending_sample=None)
--

Codes one stream in pieces: encode() each piece, then flush(). The bytes of
all calls joined are the bytes that encode() of the whole stream gives, for
pieces of any length: an odd last sample of a piece waits for the next one.

An Encoder resumes a stream from its predictor and step_index (and the
sample waiting, if any), as repr() shows them; copy.copy() and pickle keep
all three.

An Encoder is for one thread at a time; a call while another thread's call
on the same Encoder is running raises RuntimeError.)")
        .def(py::init<std::int64_t, std::int64_t, std::optional<std::int64_t>>(), py::arg("predictor") = 0,
             py::arg("step_index") = SORVEL_INITIAL_STEP_INDEX, py::kw_only(), py::arg("pending_sample") = py::none(),
             R"(__init__(self, predictor=0, step_index=16, *, pending_sample=None)
--

Starts or resumes a stream: predictor -2242..2241, step index 0..48, and a
16-bit sample waiting to be coded with the next one, or None.)")
        .def("encode", &encoder::encode, py::arg("samples"),
             R"(encode(self, samples)
--

Codes the next piece of the stream, taking samples as sorvel.encode() does,
and returns one byte for each two samples coded. A sample left over waits for
the next call or for flush().)")
        .def("flush", &encoder::flush,
             R"(flush(self)
--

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
        .def_property_readonly("pending_sample", &encoder::pending_sample,
                               "The sample waiting for the next call or for flush(), or None.")
        .def("__repr__", &encoder::repr, "__repr__(self)\n--\n\nThe call that makes this Encoder again.")
        .def(py::pickle([](const encoder& e) { return e.state(); },
                        [](const py::tuple& state) { return encoder::from_state(state); }));

    py::class_<decoder>(m, "Decoder", R"(Decoder(step_index=16, *, predictor=0)
--

Decodes one stream in pieces of any number of bytes: the samples of all calls
joined are the samples that decode() of the whole stream gives.

A Decoder resumes a stream from a saved predictor (-2242..2241) and step
index, as repr() shows them; copy.copy() and pickle keep both.

A Decoder is for one thread at a time; a call while another thread's call on
the same Decoder is running raises RuntimeError.)")
        .def(py::init<std::int64_t, std::int64_t>(), py::arg("step_index") = SORVEL_INITIAL_STEP_INDEX,
             py::kw_only(), py::arg("predictor") = 0,
             R"(__init__(self, step_index=16, *, predictor=0)
--

Starts decoding at predictor 0 and the given step index, 0..48, or resumes a
stream from a saved predictor, -2242..2241.)")
        .def("decode", &decoder::decode, py::arg("codes"), py::kw_only(), py::arg("out") = py::none(),
             R"(decode(self, codes, *, out=None)
--

Decodes the next piece of the stream, taking codes and out as
sorvel.decode() does: two samples for each byte, in a new array('h'), or
written into out and their number returned.)")
        .def_property_readonly("predictor", &decoder::predictor,
                               "The predictor after the codes decoded so far, on the 12-bit scale.")
        .def_property_readonly("step_index", &decoder::step_index,
                               "The step index, 0 to 48, after the codes decoded so far.")
        .def("__repr__", &decoder::repr, "__repr__(self)\n--\n\nThe call that makes this Decoder again.")
        .def(py::pickle([](const decoder& d) { return d.state(); },
                        [](const py::tuple& state) { return decoder::from_state(state); }));
}
