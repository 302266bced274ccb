"""Dialogic ADPCM (VOX) coding and decoding, as voice boards do it.

A VOX stream is nothing but 4-bit Dialogic ADPCM codes, two to a byte, the
earlier sample in the high nibble, with no header and no sample rate. This
module codes 16-bit samples into such streams and decodes them back with the
codec of Sorvel and its C library libsorvel, whose arithmetic is the
algorithm's, step for step.

    encode(samples, predictor=0, step_index=16) -> bytes
    decode(codes, step_index=16, *, out=None) -> array('h') (or a count, into out)
    Encoder, Decoder: the same for a stream in pieces, to copy, pickle and resume.

From the command line, `python3 -m sorvel in.wav out.vox` codes a 16-bit mono
wave file into a VOX file, and `python3 -m sorvel -d in.vox out.wav` decodes
one (`python3 -m sorvel --help`).
"""

from ._sorvel import (
    INITIAL_STEP_INDEX,
    MAX_PREDICTOR,
    MIN_PREDICTOR,
    Decoder,
    Encoder,
    __version__,
    decode,
    encode,
)

__all__ = [
    "INITIAL_STEP_INDEX",
    "MAX_PREDICTOR",
    "MIN_PREDICTOR",
    "Decoder",
    "Encoder",
    "__version__",
    "decode",
    "encode",
]
