from array import array

from _typeshed import ReadableBuffer

__version__: str
INITIAL_STEP_INDEX: int

def encode(samples: ReadableBuffer, predictor: int = 0, step_index: int = 16) -> bytes:
    """Codes 16-bit samples (array('h'), NumPy int16, or bytes of little-endian
    pairs) into (len + 1) // 2 bytes of VOX codes."""

def decode(codes: ReadableBuffer, step_index: int = 16) -> array[int]:
    """Decodes VOX codes into two samples for each byte, as a board plays them."""

class Encoder:
    """Codes one stream in pieces of any length; flush() ends it."""

    def __init__(self, predictor: int = 0, step_index: int = 16) -> None: ...
    def encode(self, samples: ReadableBuffer) -> bytes:
        """Codes the next piece; an odd sample left over waits for the next call or flush()."""
    def flush(self) -> bytes:
        """Codes a waiting sample into one last byte, or returns b''."""
    @property
    def predictor(self) -> int: ...
    @property
    def step_index(self) -> int: ...
    @property
    def pending(self) -> bool:
        """True when a sample is waiting for the next call or flush()."""

class Decoder:
    """Decodes one stream in pieces of any number of bytes."""

    def __init__(self, step_index: int = 16) -> None: ...
    def decode(self, codes: ReadableBuffer) -> array[int]:
        """Decodes the next piece: two samples for each byte."""
    @property
    def predictor(self) -> int: ...
    @property
    def step_index(self) -> int: ...
