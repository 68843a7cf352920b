# Types of the zerophase package (its docstrings say what each does).
from typing import Final, TypeVar, Union

import numpy as np
import numpy.typing as npt

# The sample types: int16 goes through the library's 16-bit path, float32
# and float64 through its float path.
_Sample = Union[np.int16, np.float32, np.float64]
_S = TypeVar("_S", np.int16, np.float32, np.float64)

MIN_SAMPLE_RATE: Final[int]
MAX_SAMPLE_RATE: Final[int]
DEFAULT_ATTENUATION_LIMIT_DB: Final[float]
MIN_ATTENUATION_LIMIT_DB: Final[float]
MAX_ATTENUATION_LIMIT_DB: Final[float]
DEFAULT_STRENGTH: Final[float]
MIN_STRENGTH: Final[float]
MAX_STRENGTH: Final[float]
library_version: Final[str]
__version__: Final[str]

def reduce_noise(
    audio: npt.NDArray[_S],
    sample_rate: int,
    *,
    mode: str = ...,
    rule: str = ...,
    noise_shaping: bool = ...,
    attenuation_limit: float = ...,
    strength: float = ...,
) -> npt.NDArray[_S]: ...

class Processor:
    def __init__(
        self,
        sample_rate: int,
        channels: int = ...,
        *,
        mode: str = ...,
        rule: str = ...,
        noise_shaping: bool = ...,
        attenuation_limit: float = ...,
        strength: float = ...,
    ) -> None: ...
    def process(self, block: npt.NDArray[_S]) -> npt.NDArray[_S]: ...
    def flush(self) -> npt.NDArray[_Sample]: ...
    def reset(self) -> None: ...
    @property
    def sample_rate(self) -> int: ...
    @property
    def channels(self) -> int: ...
    @property
    def latency(self) -> int: ...
    @property
    def mode(self) -> str: ...
    @property
    def rule(self) -> str: ...
    noise_shaping: bool
    attenuation_limit: float
    strength: float
    bypass: bool
