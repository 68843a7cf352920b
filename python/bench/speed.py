#!/usr/bin/env python3
"""zerophase.reduce_noise against the C library doing the same work, and
four threads against one: figures, not a test.

    speed.py [LIBRARY]     LIBRARY: libzerophase.so (default: the release build's)

The same work in C: one processor made as reduce_noise makes it (mode
denoise, rule lag1, noise shaping on), zp_process_int16 or zp_process_float
called once, in place, over the recording and the latency's silence after it.
Wall-clock times on 10 minutes of 16 kHz mono.
"""

import ctypes
import statistics
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

import zerophase

RATE = 16000
SECONDS = 600
RUNS = 9
THREADS = 4
# zerophase.h's enum values.
ZP_RULE_LAG1, ZP_MODE_DENOISE = 0, 1


def load_library(path):
    lib = ctypes.CDLL(str(path))
    lib.zp_create_with.restype = ctypes.c_void_p
    lib.zp_create_with.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    for name in ("zp_process_int16", "zp_process_float"):
        getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
    lib.zp_set_noise_shaping.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.zp_set_attenuation_limit.argtypes = [ctypes.c_void_p, ctypes.c_double]
    lib.zp_set_strength.argtypes = [ctypes.c_void_p, ctypes.c_double]
    lib.zp_latency.argtypes = [ctypes.c_void_p]
    lib.zp_destroy.argtypes = [ctypes.c_void_p]
    return lib


def in_c(lib, audio):
    """The recording through the library from C; its cleaned samples."""
    p = lib.zp_create_with(RATE, ZP_RULE_LAG1, ZP_MODE_DENOISE, None)
    lib.zp_set_noise_shaping(p, 1)
    lib.zp_set_attenuation_limit(p, zerophase.DEFAULT_ATTENUATION_LIMIT_DB)
    lib.zp_set_strength(p, zerophase.DEFAULT_STRENGTH)
    latency = lib.zp_latency(p)
    buffer = np.concatenate([audio, np.zeros(latency, audio.dtype)])
    process = lib.zp_process_int16 if audio.dtype == np.int16 else lib.zp_process_float
    start = time.perf_counter()
    process(p, buffer.ctypes.data, buffer.ctypes.data, buffer.size)
    seconds = time.perf_counter() - start
    lib.zp_destroy(p)
    return seconds, buffer[latency:]


def timed(f, *args):
    start = time.perf_counter()
    result = f(*args)
    return time.perf_counter() - start, result


def recording(seed, dtype):
    rng = np.random.default_rng(seed)
    t = np.arange(RATE * SECONDS) / RATE
    voice = np.sin(2 * np.pi * 150 * t) * np.clip(np.sin(2 * np.pi * 1.5 * t), 0, None)
    x = 0.3 * voice + 0.05 * rng.standard_normal(t.size)
    return np.round(x * 32767).astype(np.int16) if dtype == np.int16 else x.astype(np.float32)


def main():
    default = Path(__file__).resolve().parents[2] / "build" / "release" / "capi" / "libzerophase.so"
    lib = load_library(sys.argv[1] if len(sys.argv) > 1 else default)
    print(f"reduce_noise on {SECONDS // 60} minutes of {RATE // 1000} kHz mono; {RUNS} runs, each pair of "
          "figures measured back to back (the median ratio, the best times)")
    for dtype in (np.int16, np.float32):
        audio = recording(0, dtype)
        c_times, py_times = [], []
        for _ in range(RUNS):
            c_seconds, c_samples = in_c(lib, audio)
            py_seconds, py_samples = timed(zerophase.reduce_noise, audio, RATE)
            c_times.append(c_seconds)
            py_times.append(py_seconds)
        assert np.array_equal(c_samples, py_samples), "Python and C gave different samples"
        ratio = statistics.median(p / c for p, c in zip(py_times, c_times))
        print(f"  {np.dtype(dtype).name:8} C library {min(c_times):6.3f} s   Python {min(py_times):6.3f} s   "
              f"{ratio:4.2f}x the C time   ({SECONDS / min(py_times):5.0f}x real time)")

    # Threads: four recordings at once against one, through Python and, for
    # what the machine itself gives, through the C library (ctypes lets go
    # of the GIL too).
    inputs = [recording(seed, np.int16) for seed in range(THREADS)]
    with ThreadPoolExecutor(THREADS) as pool:
        for name, clean in (("Python", lambda x: zerophase.reduce_noise(x, RATE)),
                            ("C library", lambda x: in_c(lib, x))):
            ones, alls = [], []
            for _ in range(RUNS):
                ones.append(timed(clean, inputs[0])[0])
                alls.append(timed(lambda: list(pool.map(clean, inputs)))[0])
            gain = statistics.median(THREADS * one / several for one, several in zip(ones, alls))
            print(f"  {name:9} {THREADS} threads, a recording each: {min(alls):6.3f} s against {min(ones):6.3f} s "
                  f"for one: {gain:4.2f}x one thread's throughput")

if __name__ == "__main__":
    main()
