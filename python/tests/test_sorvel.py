"""The Python module against a step-by-step coder and decoder of its own
(below, with their own tables), on the known vectors and random streams;
streams in pieces against one call; NumPy and byte input; every refused
input; the GIL let go on long calls."""

import array
import importlib.metadata
import math
import pathlib
import random
import re
import struct
import subprocess
import sys
import threading
import wave
import zlib

import pytest

import sorvel

ROOT = pathlib.Path(__file__).resolve().parents[2]

# ---- the reference: the algorithm one test and one addition at a time ----

STEPS = [
    16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157,
    173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060,
    1166, 1282, 1411, 1552,
]
ADJUST = [-1, -1, -1, -1, 2, 4, 6, 8] * 2


def narrow(value):
    """The low 16 bits as a signed value: the algorithm's arithmetic."""
    return (value + 32768) % 65536 - 32768


def next_index(index, code):
    return min(48, max(0, index + ADJUST[code]))


def reference_encode(samples, predictor=0, index=16):
    """Returns the (len + 1) // 2 bytes and the state after the samples."""
    codes = []
    for sample in samples:
        diff = narrow((sample >> 4) - predictor)
        sign = 0
        if diff < 0:
            sign, diff = 8, narrow(-diff)
        step = STEPS[index]
        code, delta = 0, step >> 3
        if diff >= step:
            code, diff, delta = 4, narrow(diff - step), delta + step
        if diff >= step >> 1:
            code, diff, delta = code | 2, narrow(diff - (step >> 1)), delta + (step >> 1)
        if diff >= step >> 2:
            code, delta = code | 1, delta + (step >> 2)
        predictor = narrow(predictor - delta if sign else predictor + delta)
        code |= sign
        index = next_index(index, code)
        codes.append(code)
    if len(codes) % 2:
        codes.append(0)
    return bytes(codes[i] << 4 | codes[i + 1] for i in range(0, len(codes), 2)), predictor, index


def reference_decode(codes, index=16, predictor=0):
    """The samples a board plays and the state after the codes."""
    samples = []
    for byte in codes:
        for code in (byte >> 4, byte & 15):
            step = STEPS[index]
            delta = (step >> 3) + (step if code & 4 else 0) + (step >> 1 if code & 2 else 0)
            delta += step >> 2 if code & 1 else 0
            predictor = narrow(predictor - delta if code & 8 else predictor + delta)
            samples.append(max(-32768, min(32767, predictor * 16)))
            index = next_index(index, code)
    return samples, predictor, index


def speech_like(count, seed):
    """Syllables of a gliding tone with harmonics under an envelope, and pauses with a little noise."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        length, pitch = rng.randrange(800, 3000), rng.uniform(90, 250)
        for i in range(length):
            envelope = math.sin(math.pi * i / length)
            phase = 2 * math.pi * pitch * (1 + 0.2 * i / length) * i / 8000
            value = sum(math.sin(k * phase) / k for k in (1, 2, 3, 5))
            out.append(int(9000 * envelope * value) + rng.randint(-30, 30))
        out.extend(rng.randint(-60, 60) for _ in range(rng.randrange(200, 1500)))
    return array.array("h", out[:count])


def noise(count, seed):
    rng = random.Random(seed)
    return array.array("h", (rng.randint(-32768, 32767) for _ in range(count)))


def encoded_with_state(samples, predictor=0, step_index=16):
    encoder = sorvel.Encoder(predictor, step_index)
    codes = encoder.encode(samples) + encoder.flush()
    return codes, encoder.predictor, encoder.step_index


# ---- coding ----

VECTORS_FILE = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "coder_vectors.txt"


def read_vectors():
    """The coder's known vectors, shared with the C++ and C-library tests: per line
    name | samples | start state | stored bytes in hex | end state, with V*N for N times V."""
    def words(field):
        out = []
        for token in field.split():
            value, _, times = token.partition("*")
            out += [value] * int(times or 1)
        return out

    vectors = []
    for line in VECTORS_FILE.read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, samples, start, stored, end = line.split("|")
        vectors.append((name.strip(), [int(x) for x in words(samples)], tuple(int(x) for x in words(start)),
                        " ".join(words(stored)), tuple(int(x) for x in words(end))))
    return vectors


VECTORS = read_vectors()


@pytest.mark.parametrize("name, samples, start, stored, end", VECTORS, ids=[v[0] for v in VECTORS])
def test_vectors(name, samples, start, stored, end):
    samples = array.array("h", samples)
    assert sorvel.encode(samples, *start).hex(" ") == stored
    assert encoded_with_state(samples, *start) == (bytes.fromhex(stored), *end)
    assert reference_encode(samples, *start) == (bytes.fromhex(stored), *end)


def test_thousand_hertz_blocks_carry_the_state():
    block = array.array("h", [0, 5657, 8000, 5657, 0, -5657, -8000, -5657] * 125)
    encoder = sorvel.Encoder()
    first = encoder.encode(block)
    assert (zlib.crc32(first), encoder.predictor, encoder.step_index) == (0x89D863C2, -320, 32)
    second = encoder.encode(block)
    assert (zlib.crc32(second), encoder.predictor, encoder.step_index) == (0x8ADC0069, -388, 31)


@pytest.mark.parametrize("seed", range(6))
def test_random_streams_and_states_match_the_reference(seed):
    rng = random.Random(seed)
    samples = (noise if seed % 2 else speech_like)(rng.randrange(1, 9000), seed)
    predictor = (-2242, 2241)[seed % 2] if seed >= 4 else rng.randint(-2242, 2241)
    step_index = rng.randrange(49)
    expected = reference_encode(samples, predictor, step_index)
    assert sorvel.encode(samples, predictor, step_index) == expected[0]
    assert encoded_with_state(samples, predictor, step_index) == expected


def test_long_calls_match_the_reference():
    # Long enough for the coder's two streams.
    samples = speech_like(60001, 9) + noise(20000, 9)
    assert sorvel.encode(samples) == reference_encode(samples)[0]


def test_pieces_of_any_length_code_the_bytes_of_one_call():
    samples = speech_like(50001, 3)
    whole = encoded_with_state(samples)
    rng = random.Random(4)
    for largest in (1, 3, 2000, 40000):
        encoder, joined, at = sorvel.Encoder(), b"", 0
        while at < len(samples):
            size = rng.randint(0, largest)
            joined += encoder.encode(samples[at:at + size])
            at = min(at + size, len(samples))
            assert encoder.pending == (at % 2 == 1)
        assert (joined + encoder.flush(), encoder.predictor, encoder.step_index) == whole, largest
        assert not encoder.pending and encoder.flush() == b""


def test_round_trip_keeps_speech_above_twenty_decibels():
    samples = speech_like(40000, 7)
    decoded = sorvel.decode(sorvel.encode(samples))
    assert len(decoded) == len(samples)
    signal = sum(s * s for s in samples)
    error = sum((s - d) ** 2 for s, d in zip(samples, decoded))
    assert 10 * math.log10(signal / error) > 20


# ---- decoding ----

@pytest.mark.parametrize("step_index", [16, 0, 48])
def test_decoding_any_bytes_matches_the_reference(step_index):
    rng = random.Random(step_index)
    # Random bytes, and runs of the largest codes that carry the predictor
    # past 16 bits.
    codes = bytes(rng.randrange(256) for _ in range(5000)) + b"\x77" * 3000 + b"\xff" * 3000
    samples, predictor, index = reference_decode(codes, step_index)
    decoded = sorvel.decode(codes, step_index)
    assert isinstance(decoded, array.array) and decoded.typecode == "h"
    assert decoded.tolist() == samples

    decoder, joined, at = sorvel.Decoder(step_index), [], 0
    while at < len(codes):
        size = rng.randint(0, 700)
        joined += decoder.decode(codes[at:at + size])
        at += size
    assert (joined, decoder.predictor, decoder.step_index) == (samples, predictor, index)


def test_decoder_retraces_the_coders_predictor():
    samples = speech_like(20000, 5)
    encoder, decoder = sorvel.Encoder(), sorvel.Decoder()
    for at in range(0, len(samples), 1000):
        decoded = decoder.decode(encoder.encode(samples[at:at + 1000]))
        assert decoded[-1] == max(-32768, min(32767, encoder.predictor * 16))
        assert (decoder.predictor, decoder.step_index) == (encoder.predictor, encoder.step_index)


# ---- what the inputs may be ----

def test_bytes_of_little_endian_samples_code_as_the_samples():
    samples = speech_like(3001, 8)
    raw = struct.pack(f"<{len(samples)}h", *samples)
    expected = sorvel.encode(samples)
    assert sorvel.encode(raw) == expected
    assert sorvel.encode(bytearray(raw)) == expected
    assert sorvel.encode(memoryview(b"x" + raw)[1:]) == expected  # not aligned for 16 bits
    assert sorvel.encode(memoryview(raw).cast("h")) == expected
    assert sorvel.decode(bytearray(expected)) == sorvel.decode(memoryview(expected))


def test_numpy_arrays_in_any_layout():
    numpy = pytest.importorskip("numpy")
    samples = speech_like(8000, 6)
    expected = sorvel.encode(samples)
    values = numpy.array(samples, dtype=numpy.int16)
    assert sorvel.encode(values) == expected
    assert sorvel.encode(values.reshape(-1, 2)) == expected  # frames of two channels, in order
    frames = numpy.asfortranarray(values.reshape(-1, 2))  # read in C order all the same
    assert not frames.flags.c_contiguous
    assert sorvel.encode(frames) == expected
    every_other = numpy.repeat(values, 2)[::2]  # strided: copied, not read in place
    assert not every_other.flags.c_contiguous
    assert sorvel.encode(every_other) == expected
    assert sorvel.encode(values.astype("<i2").view(numpy.uint8)) == expected
    codes = numpy.frombuffer(expected, dtype=numpy.uint8)
    assert sorvel.decode(codes) == sorvel.decode(expected)
    assert sorvel.decode(codes.view(">u1")) == sorvel.decode(expected)  # bytes have no byte order
    assert sorvel.decode(numpy.repeat(codes, 2)[::2]) == sorvel.decode(expected)
    # int16 in the other byte order is 16-bit signed all the same.
    assert sorvel.encode(values.astype(">i2")) == expected
    assert sorvel.encode(values.astype("<i2")) == expected
    assert sorvel.encode(numpy.repeat(values.astype(">i2"), 2)[::2]) == expected
    for wrong, name in ((numpy.int8, "signed 8-bit integers"), (numpy.int32, "signed 32-bit integers"),
                        (numpy.uint16, "unsigned 16-bit integers"), (numpy.float32, "32-bit floating-point numbers"),
                        (numpy.float64, "64-bit floating-point numbers"), (numpy.bool_, "booleans")):
        with pytest.raises(TypeError, match=f"16-bit signed integers .* not {name}, format"):
            sorvel.encode(values.astype(wrong))
    with pytest.raises(TypeError, match="codes must be bytes"):
        sorvel.decode(values)


@pytest.mark.parametrize("samples, error, message", [
    # Signed 8-bit integers are numbers, not bytes to pair into samples.
    (array.array("b", [1, 2]), TypeError, r"16-bit signed integers .* not signed 8-bit integers, format 'b'"),
    (memoryview(b"\x01\x02").cast("b"), TypeError, r"not signed 8-bit integers, format 'b'"),
    (array.array("q", [1]), TypeError, r"not signed 64-bit integers, format 'q'"),
    (array.array("d", [1.0]), TypeError, r"not 64-bit floating-point numbers, format 'd'"),
    ([1, 2, 3], TypeError, "buffer protocol .* not list"),
    ("abcd", TypeError, "buffer protocol .* not str"),
    (None, TypeError, "buffer protocol .* not NoneType"),
    (array.array("i", [1, 2]), TypeError, "16-bit signed integers .* format 'i'"),
    (array.array("H", [1, 2]), TypeError, "16-bit signed integers .* format 'H'"),
    (array.array("f", [1, 2]), TypeError, "16-bit signed integers .* format 'f'"),
    (b"abc", ValueError, "even number of bytes; got 3"),
])
def test_wrong_samples(samples, error, message):
    with pytest.raises(error, match=message):
        sorvel.encode(samples)
    encoder = sorvel.Encoder()
    with pytest.raises(error, match=message):
        encoder.encode(samples)
    assert (encoder.predictor, encoder.step_index, encoder.pending) == (0, 16, False)


@pytest.mark.parametrize("codes, message", [
    ([1, 2], "buffer protocol .* not list"),
    ("ab", "buffer protocol .* not str"),
    (array.array("h", [1, 2]), "codes must be bytes .* format 'h'"),
])
def test_wrong_codes(codes, message):
    with pytest.raises(TypeError, match=message):
        sorvel.decode(codes)
    decoder = sorvel.Decoder()
    with pytest.raises(TypeError, match=message):
        decoder.decode(codes)
    assert (decoder.predictor, decoder.step_index) == (0, 16)


@pytest.mark.parametrize("call", [
    lambda: sorvel.encode(b"", step_index=49),
    lambda: sorvel.encode(b"", step_index=-1),
    lambda: sorvel.decode(b"", step_index=49),
    lambda: sorvel.decode(b"", -1),
    lambda: sorvel.Encoder(step_index=100),
    lambda: sorvel.Decoder(49),
])
def test_step_index_out_of_range(call):
    with pytest.raises(ValueError, match="step_index must be from 0 to 48, not"):
        call()


# A stream starts only where a coded stream can be: from elsewhere the
# arithmetic would wrap (a decoder at 32760 played 0x77 as -32768 six times).
@pytest.mark.parametrize("predictor", [2242, -2243, 32760, -32768, 2**40])
@pytest.mark.parametrize("start", [
    lambda p: sorvel.encode(b"", p),
    lambda p: sorvel.Encoder(p),
    lambda p: sorvel.Decoder(0, predictor=p),
])
def test_predictor_out_of_range(start, predictor):
    with pytest.raises(ValueError, match=f"predictor must be from -2242 to 2241 .*, not {predictor}$"):
        start(predictor)


@pytest.mark.parametrize("predictor", [-2242, 2241])
def test_predictor_at_the_edges_of_the_range(predictor):
    assert sorvel.encode(b"\x00\x00", predictor) == reference_encode([0], predictor)[0]
    decoder = sorvel.Decoder(48, predictor=predictor)
    assert (decoder.predictor, decoder.step_index) == (predictor, 48)
    assert decoder.decode(b"\x77").tolist() == reference_decode(b"\x77", 48, predictor)[0]
    assert (sorvel.MIN_PREDICTOR, sorvel.MAX_PREDICTOR) == (-2242, 2241)


# ---- saving, copying and resuming a stream ----

def test_decoder_resumes_from_a_saved_state():
    codes = reference_encode(speech_like(9000, 15))[0]
    played, _, _ = reference_decode(codes)
    for split in (1, 1234, len(codes) - 1):
        _, predictor, index = reference_decode(codes[:split])
        resumed = sorvel.Decoder(index, predictor=predictor)
        assert resumed.decode(codes[split:]).tolist() == played[2 * split:], split


def _stream_in_pieces(coder, pieces, call):
    return [call(coder, piece) for piece in pieces]


@pytest.mark.parametrize("make, pieces, call", [
    (lambda: sorvel.Encoder(), [speech_like(1001, 16), speech_like(3, 17), speech_like(2000, 18)],
     lambda e, piece: e.encode(piece)),
    (lambda: sorvel.Encoder(-2242, 48, pending_sample=-32768), [noise(7, 19), noise(500, 20)],
     lambda e, piece: e.encode(piece)),
    (lambda: sorvel.Decoder(0, predictor=2241), [bytes(range(256)), b"\x77" * 300],
     lambda d, piece: d.decode(piece).tolist()),
    (lambda: sorvel.Decoder(), [b"\x77" * 3000, b"\x12\x34"],  # past the coded range by codes no coder makes
     lambda d, piece: d.decode(piece).tolist()),
], ids=["encoder", "encoder_with_a_waiting_sample", "decoder", "decoder_past_the_coded_range"])
def test_copies_and_pickles_go_on_as_the_original(make, pieces, call):
    import copy
    import pickle

    original = make()
    call(original, pieces[0])
    copies = [copy.copy(original), copy.deepcopy(original),
              *(pickle.loads(pickle.dumps(original, protocol)) for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1))]
    if original.predictor in range(-2242, 2242):
        copies.append(eval(repr(original), {"sorvel": sorvel}))
    else:
        assert repr(original).startswith("<sorvel.Decoder predictor=")
    expected = _stream_in_pieces(original, pieces[1:], call)
    for made in copies:
        assert type(made) is type(original) and made is not original
        assert _stream_in_pieces(made, pieces[1:], call) == expected, repr(made)
        if isinstance(made, sorvel.Encoder):
            assert made.flush() == original.flush()


def test_repr_shows_the_state_and_the_waiting_sample():
    encoder = sorvel.Encoder(100, 20)
    assert repr(encoder) == "sorvel.Encoder(predictor=100, step_index=20)"
    encoder.encode(array.array("h", [5000, 6000, -7000]))
    _, predictor, index = reference_encode([5000, 6000], 100, 20)
    assert repr(encoder) == f"sorvel.Encoder(predictor={predictor}, step_index={index}, pending_sample=-7000)"
    assert (encoder.pending, encoder.pending_sample) == (True, -7000)
    assert repr(sorvel.Decoder(3, predictor=-5)) == "sorvel.Decoder(predictor=-5, step_index=3)"


@pytest.mark.parametrize("state, message", [
    ((0, 16, 32768), "pending_sample must be a 16-bit sample"),
    ((5000, 16, None), "predictor must be from -2242 to 2241"),
    ((0, 49, None), "step_index must be from 0 to 48"),
    ((0, 16), r"an Encoder's state is \(predictor, step_index, pending_sample\)"),
])
def test_encoder_state_out_of_range_is_refused(state, message):
    # As pickle restores one: a new object, then its state.
    encoder = sorvel.Encoder.__new__(sorvel.Encoder)
    with pytest.raises(ValueError, match=message):
        encoder.__setstate__(state)


@pytest.mark.parametrize("state, message", [
    ((32768, 16), "a Decoder's predictor is from -32768 to 32767, not 32768"),
    ((0, -1), "step_index must be from 0 to 48"),
    ((0,), r"a Decoder's state is \(predictor, step_index\)"),
])
def test_decoder_state_out_of_range_is_refused(state, message):
    decoder = sorvel.Decoder.__new__(sorvel.Decoder)
    with pytest.raises(ValueError, match=message):
        decoder.__setstate__(state)


# ---- decoding into the caller's memory ----

def test_decode_into_caller_memory():
    numpy = pytest.importorskip("numpy")
    codes = reference_encode(speech_like(4001, 21))[0]
    played = reference_decode(codes)[0]
    count = 2 * len(codes)

    into = array.array("h", [7] * (count + 3))
    assert sorvel.decode(codes, out=into) == count
    assert into.tolist() == played + [7, 7, 7]  # the rest untouched

    raw = bytearray(b"\xee" * (2 * count + 1))
    assert sorvel.decode(codes, out=raw) == count
    assert raw == struct.pack(f"<{count}h", *played) + b"\xee"

    unaligned = bytearray(2 * count + 1)
    assert sorvel.decode(codes, out=memoryview(unaligned)[1:]) == count
    assert unaligned[1:] == struct.pack(f"<{count}h", *played)

    for order in ("<i2", ">i2"):
        target = numpy.zeros(count, order)
        assert sorvel.decode(codes, out=target) == count
        assert target.tolist() == played

    decoder, joined = sorvel.Decoder(), array.array("h", bytes(2 * count))
    assert decoder.decode(codes[:1000], out=memoryview(joined)[:2000]) == 2000
    assert decoder.decode(codes[1000:], out=memoryview(joined)[2000:]) == count - 2000
    assert joined.tolist() == played


@pytest.mark.parametrize("out, error, message", [
    (bytes(100), TypeError, "out must be writable and contiguous .* bytes given is not"),
    ([0] * 100, TypeError, "out must be a writable buffer .* not list"),
    (array.array("i", [0] * 100), TypeError, "out must hold 16-bit signed integers or unsigned bytes .* format 'i'"),
    (array.array("h", [0] * 3), ValueError, "out has room for 3 samples; the codes decode into 4"),
    (bytearray(7), ValueError, "out has room for 3 samples; the codes decode into 4"),
])
def test_decode_into_wrong_memory_is_refused_and_changes_nothing(out, error, message):
    decoder = sorvel.Decoder()
    with pytest.raises(error, match=message):
        decoder.decode(b"\x12\x34", out=out)
    with pytest.raises(error, match=message):
        sorvel.decode(b"\x12\x34", out=out)
    assert (decoder.predictor, decoder.step_index) == (0, 16)
    if isinstance(out, (bytearray, array.array)):
        assert not any(out)


def test_decode_into_the_codes_own_memory_is_refused():
    shared = bytearray(b"\x12\x34" + bytes(8))
    with pytest.raises(ValueError, match="out must not share memory with codes"):
        sorvel.decode(memoryview(shared)[:2], out=memoryview(shared)[1:])
    assert shared == bytearray(b"\x12\x34" + bytes(8))
    assert sorvel.decode(memoryview(shared)[:2], out=memoryview(shared)[2:]) == 4  # beside them is fine


# ---- what the module says about itself ----

def test_every_function_has_a_signature():
    import inspect

    expected = [
        (sorvel.encode, "(samples, predictor=0, step_index=16)"),
        (sorvel.decode, "(codes, step_index=16, *, out=None)"),
        (sorvel.Encoder, "(predictor=0, step_index=16, *, pending_sample=None)"),
        (sorvel.Decoder, "(step_index=16, *, predictor=0)"),
        (sorvel.Encoder.encode, "(self, samples)"),
        (sorvel.Encoder.flush, "(self)"),
        (sorvel.Decoder.decode, "(self, codes, *, out=None)"),
        (sorvel.Encoder().encode, "(samples)"),
        (sorvel.Decoder().decode, "(codes, *, out=None)"),
    ]
    for function, signature in expected:
        assert str(inspect.signature(function)) == signature, function
    # The signature line is not repeated in the text.
    assert sorvel.encode.__doc__.startswith("Codes 16-bit samples")


# ---- threads ----

def test_long_calls_let_other_threads_run():
    samples = speech_like(8000, 14) * 2500  # 20 million samples, about a tenth of a second
    encoder = sorvel.Encoder()
    started, finished, result = threading.Event(), threading.Event(), []

    def code():
        started.set()
        result.append(encoder.encode(samples))
        finished.set()

    worker = threading.Thread(target=code)
    worker.start()
    started.wait()
    turns, refused = 0, 0
    while not finished.is_set():
        turns += 1
        try:
            encoder.flush()
        except RuntimeError as error:
            assert "in use by another thread" in str(error)
            refused += 1
    worker.join()
    assert turns > 10 and refused > 0
    # The refused calls changed nothing: the stream is the long call's alone.
    alone = sorvel.Encoder()
    assert result == [alone.encode(samples)]
    assert (encoder.predictor, encoder.step_index) == (alone.predictor, alone.step_index)


def test_version_is_the_projects():
    project = re.search(r"project\(Sorvel VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
    assert sorvel.__version__ == project
    try:
        assert importlib.metadata.version("sorvel") == project
    except importlib.metadata.PackageNotFoundError:
        pass  # run from a build directory, not installed


def test_every_function_is_documented():
    for thing in (sorvel, sorvel.encode, sorvel.decode, sorvel.Encoder, sorvel.Decoder, sorvel.Encoder.encode,
                  sorvel.Encoder.flush, sorvel.Decoder.decode):
        assert thing.__doc__ and len(thing.__doc__) > 40, thing
    stub = pathlib.Path(sorvel.__file__).with_name("_sorvel.pyi")
    assert stub.exists() and pathlib.Path(sorvel.__file__).with_name("py.typed").exists()


# ---- the example of doc/library.md ----

def test_prompt_example_writes_what_sorvel_writes(tmp_path):
    example = ROOT / "examples" / "prompt_to_vox.py"
    guide = (ROOT / "doc" / "library.md").read_text()
    section = guide.split("\n## Python\n", 1)[1]
    shown = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert shown == example.read_text(), "doc/library.md shows examples/prompt_to_vox.py"
    samples = speech_like(12001, 12)
    with wave.open(str(tmp_path / "prompt.wav"), "wb") as prompt:
        prompt.setnchannels(1)
        prompt.setsampwidth(2)
        prompt.setframerate(8000)
        prompt.writeframes(struct.pack(f"<{len(samples)}h", *samples))
    subprocess.run([sys.executable, str(example), str(tmp_path / "prompt.wav"), str(tmp_path / "prompt.vox")],
                   check=True, capture_output=True)
    assert (tmp_path / "prompt.vox").read_bytes() == reference_encode(samples[:-1])[0]


# ---- a large input, for the sanitizer build above all ----

def test_large_input_in_one_call_and_in_pieces():
    samples = speech_like(100_000, 13) * 30 + noise(1_000_001, 13)
    whole = sorvel.encode(samples)
    assert len(whole) == (len(samples) + 1) // 2
    encoder, parts = sorvel.Encoder(), []
    for at in range(0, len(samples), 777_777):
        parts.append(encoder.encode(samples[at:at + 777_777]))
    assert b"".join(parts) + encoder.flush() == whole
    decoded = sorvel.decode(whole)
    assert len(decoded) == 2 * len(whole)
    decoder = sorvel.Decoder()
    assert decoder.decode(whole[:1_000_001]) + decoder.decode(whole[1_000_001:]) == decoded
