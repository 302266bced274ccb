"""python3 -m sorvel: a wave file into a VOX file and back, against the
step-by-step coder of test_sorvel; every refusal, each leaving an existing
output as it was and nothing else behind."""

import os
import struct
import subprocess
import sys
import wave

import pytest

import sorvel
from test_sorvel import reference_decode, reference_encode, speech_like


def run(*arguments, cwd):
    # The module under test, wherever it was found (a relative PYTHONPATH
    # included), in a process that starts in another folder.
    path = os.pathsep.join(filter(None, [os.path.dirname(os.path.dirname(sorvel.__file__)),
                                         os.environ.get("PYTHONPATH")]))
    return subprocess.run([sys.executable, "-m", "sorvel", *map(str, arguments)], cwd=cwd,
                          capture_output=True, text=True, check=False, env={**os.environ, "PYTHONPATH": path})


def write_wave(path, samples, channels=1, width=2, rate=8000):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(width)
        out.setframerate(rate)
        out.writeframes(samples)


def snapshot(folder):
    """Every name in the folder with its contents (None for a folder)."""
    return {name: None if (folder / name).is_dir() else (folder / name).read_bytes() for name in os.listdir(folder)}


@pytest.mark.parametrize("count", [0, 1, 2, 8001])
def test_wave_to_vox_and_back(tmp_path, count):
    samples = speech_like(count, 30)
    write_wave(tmp_path / "in.wav", struct.pack(f"<{count}h", *samples))
    done = run("in.wav", "out.vox", cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    codes = reference_encode(samples[: count - count % 2])[0]  # an odd last sample left out
    assert (tmp_path / "out.vox").read_bytes() == codes

    done = run("-d", "--rate", 11025, "out.vox", "back.wav", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    with wave.open(str(tmp_path / "back.wav"), "rb") as back:
        assert (back.getnchannels(), back.getsampwidth(), back.getframerate()) == (1, 2, 11025)
        frames = back.readframes(back.getnframes())
    assert list(struct.unpack(f"<{len(frames) // 2}h", frames)) == reference_decode(codes)[0]
    assert sorted(os.listdir(tmp_path)) == ["back.wav", "in.wav", "out.vox"]  # nothing hidden left


def test_step_index_of_another_coder(tmp_path):
    samples = speech_like(400, 31)
    write_wave(tmp_path / "in.wav", struct.pack("<400h", *samples))
    assert run("--step-index", 0, "in.wav", "out.vox", cwd=tmp_path).returncode == 0
    codes = reference_encode(samples, 0, 0)[0]
    assert (tmp_path / "out.vox").read_bytes() == codes
    assert run("-d", "--step-index", 0, "out.vox", "back.wav", cwd=tmp_path).returncode == 0
    with wave.open(str(tmp_path / "back.wav"), "rb") as back:
        assert list(struct.unpack("<400h", back.readframes(1000))) == reference_decode(codes, 0)[0]


@pytest.mark.parametrize("prepare, arguments, message", [
    (lambda d: write_wave(d / "in.wav", bytes(8), channels=2), ["in.wav", "out.vox"],
     "sorvel: in.wav: not a 16-bit mono wave file (16-bit, 2 channels)\n"),
    (lambda d: write_wave(d / "in.wav", bytes(8), width=1), ["in.wav", "out.vox"],
     "sorvel: in.wav: not a 16-bit mono wave file (8-bit, 1 channels)\n"),
    (lambda d: (d / "in.wav").write_bytes(b"RIFF\x04\x00\x00\x00WAVE"), ["in.wav", "out.vox"],
     "sorvel: in.wav: not a wave file that can be read ("),
    (lambda d: None, ["missing.wav", "out.vox"], "sorvel: missing.wav: No such file or directory\n"),
    (lambda d: write_wave(d / "in.wav", bytes(8)), ["in.wav", "in.wav"],
     "sorvel: in.wav: is also the output 'in.wav': the input is never overwritten\n"),
    (lambda d: (d / "in.vox").write_bytes(b"\x12"), ["-d", "in.vox", "./in.vox"],
     "sorvel: in.vox: is also the output './in.vox': the input is never overwritten\n"),
    (lambda d: (write_wave(d / "in.wav", bytes(8)), (d / "folder").mkdir()), ["in.wav", "folder"],
     "sorvel: in.wav: cannot be written to 'folder', a folder\n"),
    (lambda d: write_wave(d / "in.wav", bytes(8)), ["in.wav", "no/such/folder.vox"],
     "No such file or directory\n"),
])
def test_refusals_leave_every_file_as_it_was(tmp_path, prepare, arguments, message):
    prepare(tmp_path)
    (tmp_path / "out.vox").write_bytes(b"an earlier output")
    before = snapshot(tmp_path)
    done = run(*arguments, cwd=tmp_path)
    assert done.returncode == 1 and done.stdout == ""
    assert done.stderr.startswith(message) if message.endswith("(") else done.stderr.endswith(message)
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("arguments, message", [
    (["in.wav"], "the following arguments are required: output"),
    (["--step-index", "49", "a", "b"], "--step-index must be from 0 to 48, not 49"),
    (["-d", "--rate", "0", "a", "b"], "--rate must be a positive number of samples per second, not 0"),
])
def test_wrong_command_lines(tmp_path, arguments, message):
    done = run(*arguments, cwd=tmp_path)
    assert done.returncode == 2 and message in done.stderr
    assert os.listdir(tmp_path) == []
