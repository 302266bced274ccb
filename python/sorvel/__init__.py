"""Dialogic ADPCM (VOX) coding and decoding, as voice boards do it.

A VOX stream is nothing but 4-bit Dialogic ADPCM codes, two to a byte, the
earlier sample in the high nibble, with no header and no sample rate. This
module codes 16-bit samples into such streams and decodes them back with the
codec of Sorvel and its C library libsorvel, whose arithmetic is the
algorithm's, step for step.

    encode(samples, predictor=0, step_index=16) -> bytes
    decode(codes, step_index=16) -> array('h')
    Encoder, Decoder: the same for a stream in pieces.
"""

from ._sorvel import INITIAL_STEP_INDEX, Decoder, Encoder, __version__, decode, encode

__all__ = ["INITIAL_STEP_INDEX", "Decoder", "Encoder", "__version__", "decode", "encode"]
