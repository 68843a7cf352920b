"""Speech noise reduction in the zero-phase domain, on numpy arrays.

    import soundfile, zerophase
    audio, rate = soundfile.read("noisy.wav", dtype="int16")   # frames x channels
    soundfile.write("clean.wav", zerophase.reduce_noise(audio, rate), rate)

reduce_noise() cleans a whole recording and returns the samples the
`zerophase` tool writes for the same input and options: the same shape and
dtype, in step with the input and just as long. Processor cleans a stream
block by block (live or chunked input), `latency` samples late.

Samples are int16 (processed in 16-bit integers), float32 or float64 (in
floating point, float64 through float32 as the tool reads a double file);
floats are in [-1, 1]. Each channel is processed on its own. The options,
keywords of both, are the tool's, with its defaults:

    mode="denoise"     or "rule": the origin rule alone
    rule="lag1"        or "pitch": the pitch-period lag
    noise_shaping=True      (mode "rule" only)
    attenuation_limit=DEFAULT_ATTENUATION_LIMIT_DB   (mode "denoise" only)
    strength=DEFAULT_STRENGTH                        (mode "denoise" only)

Errors: TypeError for audio that is not a numpy array, ValueError for a
sample rate, dtype, shape or option value the library cannot take, with its
reason. The GIL is released while samples are processed, so threads (and
Dask's workers) clean several recordings at once.
"""

from ._zerophase import (
    DEFAULT_ATTENUATION_LIMIT_DB,
    DEFAULT_STRENGTH,
    MAX_ATTENUATION_LIMIT_DB,
    MAX_SAMPLE_RATE,
    MAX_STRENGTH,
    MIN_ATTENUATION_LIMIT_DB,
    MIN_SAMPLE_RATE,
    MIN_STRENGTH,
    Processor,
    library_version,
    reduce_noise,
)

__version__ = library_version

__all__ = [
    "reduce_noise",
    "Processor",
    "MIN_SAMPLE_RATE",
    "MAX_SAMPLE_RATE",
    "DEFAULT_ATTENUATION_LIMIT_DB",
    "MIN_ATTENUATION_LIMIT_DB",
    "MAX_ATTENUATION_LIMIT_DB",
    "DEFAULT_STRENGTH",
    "MIN_STRENGTH",
    "MAX_STRENGTH",
    "library_version",
]

Processor.__module__ = __name__
