from array import array
from typing import Any, Mapping, Optional, Protocol, Tuple, Union, overload

from _typeshed import ReadableBuffer, WriteableBuffer

__version__: str
INITIAL_STEP_INDEX: int
MIN_PREDICTOR: int
MAX_PREDICTOR: int

class _NumPyArray(Protocol):
    """A NumPy array (or anything with the array interface): its buffer is read."""

    @property
    def __array_interface__(self) -> Mapping[str, Any]: ...

# What samples and codes may be: any buffer (bytes, bytearray, memoryview,
# array), NumPy arrays included, whose own type hints do not say that they are
# buffers before Python 3.12's buffer protocol in typing.
_Input = Union[ReadableBuffer, _NumPyArray]
_Output = Union[WriteableBuffer, _NumPyArray]

def encode(samples: _Input, predictor: int = 0, step_index: int = 16) -> bytes:
    """Codes 16-bit samples (array('h'), NumPy int16, or bytes of little-endian
    pairs) into (len + 1) // 2 bytes of VOX codes."""

@overload
def decode(codes: _Input, step_index: int = 16, *, out: None = None) -> array[int]:
    """Decodes VOX codes into two samples for each byte, as a board plays them."""

@overload
def decode(codes: _Input, step_index: int = 16, *, out: _Output) -> int:
    """Decodes VOX codes into out and returns the number of samples written."""

class Encoder:
    """Codes one stream in pieces of any length; flush() ends it."""

    def __init__(self, predictor: int = 0, step_index: int = 16, *, pending_sample: Optional[int] = None) -> None: ...
    def encode(self, samples: _Input) -> bytes:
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
    @property
    def pending_sample(self) -> Optional[int]:
        """The sample waiting for the next call or flush(), or None."""
    def __getstate__(self) -> Tuple[int, int, Optional[int]]: ...
    def __setstate__(self, state: Tuple[int, int, Optional[int]]) -> None: ...

class Decoder:
    """Decodes one stream in pieces of any number of bytes."""

    def __init__(self, step_index: int = 16, *, predictor: int = 0) -> None: ...
    @overload
    def decode(self, codes: _Input, *, out: None = None) -> array[int]:
        """Decodes the next piece: two samples for each byte."""
    @overload
    def decode(self, codes: _Input, *, out: _Output) -> int:
        """Decodes the next piece into out and returns the number of samples written."""
    @property
    def predictor(self) -> int: ...
    @property
    def step_index(self) -> int: ...
    def __getstate__(self) -> Tuple[int, int]: ...
    def __setstate__(self, state: Tuple[int, int]) -> None: ...
