"""python3 -m sorvel: a wave file into a VOX file, or (-d) a VOX file into a
wave file, for scripts.

    python3 -m sorvel prompt.wav prompt.vox
    python3 -m sorvel -d prompt.vox check.wav

Coding takes a 16-bit mono PCM wave file at the board's rate and writes its
VOX stream as the Sorvel program does (predictor 0, step index 16, an odd last
sample left out); resampling and mixing down are the program's or sox's work.
Decoding plays a VOX stream as a board does into a 16-bit mono wave file at
the given rate (8000 by default). The output is written under a hidden name
beside it and put in place when complete: a failed run leaves an existing
output as it was. Exit status 0 when written, 1 when not, 2 for a wrong
command line.
"""

import argparse
import os
import sys
import tempfile
import wave
from typing import BinaryIO, Callable, List, Optional

from . import INITIAL_STEP_INDEX, __version__, decode, encode


class Refused(Exception):
    """A file that cannot be converted, with the reason."""


def _arguments(argv: Optional[List[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m sorvel",
        description="Code a 16-bit mono wave file into a Dialogic VOX file, or decode one (-d).",
    )
    parser.add_argument("input", help="the wave file to code (with -d: the VOX file to decode)")
    parser.add_argument("output", help="the VOX file to write (with -d: the wave file)")
    parser.add_argument("-d", "--decode", action="store_true", help="decode a VOX file into a wave file")
    parser.add_argument("-r", "--rate", type=int, default=8000,
                        help="with -d: the sample rate the wave file records (default 8000)")
    parser.add_argument("--step-index", type=int, default=INITIAL_STEP_INDEX,
                        help="the step index the stream starts at, 0..48 (default 16, as Sorvel's files)")
    parser.add_argument("--version", action="version", version=f"sorvel {__version__}")
    arguments = parser.parse_args(argv)
    if not 0 <= arguments.step_index <= 48:
        parser.error(f"--step-index must be from 0 to 48, not {arguments.step_index}")
    if not 1 <= arguments.rate <= 0xFFFFFFFF:
        parser.error(f"--rate must be a positive number of samples per second, not {arguments.rate}")
    return arguments


def _vox_of_wave(source: str, step_index: int) -> bytes:
    try:
        with wave.open(source, "rb") as prompt:
            if prompt.getsampwidth() != 2 or prompt.getnchannels() != 1:
                raise Refused(f"not a 16-bit mono wave file ({8 * prompt.getsampwidth()}-bit, "
                              f"{prompt.getnchannels()} channels)")
            samples = prompt.readframes(prompt.getnframes())
    except (wave.Error, EOFError) as error:
        raise Refused(f"not a wave file that can be read ({error})") from None
    # Two samples to a byte; like Sorvel, an odd last sample is left out.
    return encode(samples[: len(samples) // 4 * 4], step_index=step_index)


def _write_bytes(data: bytes) -> Callable[[BinaryIO], None]:
    def write(file: BinaryIO) -> None:
        file.write(data)

    return write


def _write_wave(samples: bytes, rate: int) -> Callable[[BinaryIO], None]:
    def write(file: BinaryIO) -> None:
        with wave.open(file, "wb") as played:
            played.setnchannels(1)
            played.setsampwidth(2)
            played.setframerate(rate)
            played.writeframes(samples)

    return write


def _write_in_place(target: str, write: Callable[[BinaryIO], None]) -> None:
    """Writes under a hidden name beside the target, then renames it over."""
    folder, name = os.path.split(os.path.abspath(target))
    handle, hidden = tempfile.mkstemp(prefix=f".{name}.", suffix=".part", dir=folder)
    try:
        with os.fdopen(handle, "wb") as file:
            write(file)
            file.flush()
            os.fsync(file.fileno())
        os.chmod(hidden, 0o666 & ~_umask())
        os.replace(hidden, target)
    except BaseException:
        os.unlink(hidden)
        raise


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main(argv: Optional[List[str]] = None) -> int:
    arguments = _arguments(argv)
    source, target = arguments.input, arguments.output
    try:
        if os.path.exists(target) and os.path.samefile(source, target):
            raise Refused(f"is also the output {target!r}: the input is never overwritten")
        if os.path.isdir(target):
            raise Refused(f"cannot be written to {target!r}, a folder")
        if arguments.decode:
            with open(source, "rb") as vox:
                codes = vox.read()
            samples = decode(codes, arguments.step_index)
            if sys.byteorder == "big":
                samples.byteswap()
            _write_in_place(target, _write_wave(samples.tobytes(), arguments.rate))
        else:
            codes = _vox_of_wave(source, arguments.step_index)
            _write_in_place(target, _write_bytes(codes))
    except Refused as reason:
        print(f"sorvel: {source}: {reason}", file=sys.stderr)
        return 1
    except OSError as error:
        where = error.filename or source
        print(f"sorvel: {where}: {error.strerror or error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
