"""What the suites share: a speech-like test signal, files written with
soundfile, and the zerophase tool run on them with the package's options."""

import os
import subprocess
from pathlib import Path

import numpy as np
import soundfile

ROOT = Path(__file__).resolve().parents[2]

# The sample type each dtype is written as, and read back as by the tool:
# 16-bit files through the int16 path, float and double files through floats.
SUBTYPES = {np.int16: "PCM_16", np.float32: "FLOAT", np.float64: "DOUBLE"}


def tool_path():
    """The zerophase tool of the same tree (ZEROPHASE_TOOL, else the release build's)."""
    path = Path(os.environ.get("ZEROPHASE_TOOL", ROOT / "build" / "release" / "programs" / "zerophase"))
    assert path.is_file(), f"{path} is missing: build it first (make release), or set ZEROPHASE_TOOL"
    return path


def speech_like(seconds, rate, channels=1, dtype=np.float32, seed=0):
    """Voiced bursts (a 120-220 Hz harmonic series, syllable-rate envelope) in
    white and pink-ish noise, at most about 0.6 of full scale; frames x
    channels, 1-D for one channel. Each channel differs."""
    rng = np.random.default_rng(seed)
    n = int(seconds * rate)
    t = np.arange(n) / rate
    columns = []
    for c in range(channels):
        pitch = 120.0 + 100.0 * c / max(channels, 1) + 15.0 * np.sin(2 * np.pi * 0.7 * t)
        phase = 2 * np.pi * np.cumsum(pitch) / rate
        voice = sum(np.sin(k * phase) / k for k in range(1, 12))
        envelope = np.clip(np.sin(2 * np.pi * (3.0 + c) * t / 2), 0.0, None) ** 2
        white = rng.standard_normal(n)
        pink = np.cumsum(rng.standard_normal(n)) * 0.02
        pink -= np.convolve(pink, np.ones(256) / 256, mode="same")  # no drift
        columns.append(0.2 * voice * envelope + 0.04 * white + 0.05 * pink)
    x = np.stack(columns, axis=1)
    x *= 0.6 / np.max(np.abs(x))
    if channels == 1:
        x = x[:, 0]
    if dtype == np.int16:
        return np.round(x * 32767).astype(np.int16)
    return x.astype(dtype)


def tool_arguments(options):
    """The tool's command line for the package's keyword options."""
    argv = []
    for name, value in options.items():
        if name == "mode":
            argv += ["--mode", value]
        elif name == "rule":
            argv += ["--rule", value]
        elif name == "noise_shaping":
            argv += ["--noise-shaping", "on" if value else "off"]
        elif name == "attenuation_limit":
            argv += ["--attenuation-limit", repr(float(value))]
        elif name == "strength":
            argv += ["--strength", repr(float(value))]
        else:
            raise KeyError(name)
    return argv


def write(path, audio, rate, subtype=None):
    soundfile.write(path, audio, rate, subtype=subtype or SUBTYPES[audio.dtype.type])


def run_tool(source, target, options):
    """The tool on source with the package's options, writing target."""
    subprocess.run([str(tool_path()), "-q", "-f", *tool_arguments(options), "-o", str(target), str(source)],
                   check=True)
    return target
