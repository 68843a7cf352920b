"""The package against the zerophase tool, its streaming form against one
call, its errors, and threads."""

import math
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
import soundfile

import zerophase
from support import run_tool, speech_like, write

# 3 s: past the noise-shaping estimate's 2.6 s window, so its shaped frames
# are compared too.
SECONDS = 3.0

SHAPES = [(rate, channels, dtype) for rate in (16000, 48000) for channels in (1, 2)
          for dtype in (np.int16, np.float32, np.float64)]


def compare_with_tool(tmp_path, audio, rate, options):
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    write(source, audio, rate)
    run_tool(source, target, options)
    expected, _ = soundfile.read(target, dtype=audio.dtype.name)
    given = audio.copy()
    got = zerophase.reduce_noise(audio, rate, **options)
    assert got.dtype == audio.dtype and got.shape == audio.shape
    assert np.array_equal(got, expected)
    assert np.array_equal(audio, given), "the input was altered"


@pytest.mark.parametrize("options", [{}, {"mode": "rule"}], ids=["defaults", "rule"])
@pytest.mark.parametrize("rate,channels,dtype", SHAPES,
                         ids=[f"{r // 1000}k-{c}ch-{d.__name__}" for r, c, d in SHAPES])
def test_same_samples_as_the_tool(tmp_path, rate, channels, dtype, options):
    compare_with_tool(tmp_path, speech_like(SECONDS, rate, channels, dtype), rate, options)


@pytest.mark.parametrize("options", [
    {"mode": "rule", "rule": "pitch", "noise_shaping": False},
    {"mode": "rule", "noise_shaping": False},
    {"rule": "pitch", "attenuation_limit": 12.0, "strength": 1.5},
    {"attenuation_limit": zerophase.MAX_ATTENUATION_LIMIT_DB, "strength": zerophase.MIN_STRENGTH},
])
def test_same_samples_as_the_tool_with_options(tmp_path, options):
    compare_with_tool(tmp_path, speech_like(SECONDS, 16000, 2, np.int16, seed=3), 16000, options)
    compare_with_tool(tmp_path, speech_like(SECONDS, 48000, 1, np.float32, seed=4), 48000, options)


def test_short_and_empty_inputs_keep_their_length(tmp_path):
    # Shorter than the latency: every output sample comes from the flush.
    for frames in (0, 1, 300):
        audio = speech_like(1.0, 16000, 2, np.int16)[:frames]
        got = zerophase.reduce_noise(audio, 16000)
        assert got.shape == audio.shape
        if frames:
            compare_with_tool(tmp_path, audio, 16000, {})


def test_non_contiguous_and_byte_swapped_input_gives_the_same_samples():
    audio = speech_like(1.0, 16000, 2, np.int16)
    expected = zerophase.reduce_noise(audio, 16000)
    fortran = np.asfortranarray(audio)
    assert np.array_equal(zerophase.reduce_noise(fortran, 16000), expected)
    swapped = audio.astype(">i2")
    assert np.array_equal(zerophase.reduce_noise(swapped, 16000), expected)
    # One column of a stereo array is a strided 1-D view.
    assert np.array_equal(zerophase.reduce_noise(audio[:, 1], 16000),
                          zerophase.reduce_noise(audio[:, 1].copy(), 16000))


# Block sizes that cross the library's internal blocks and the latency.
BLOCKS = [1, 7, 255, 256, 511, 512, 513, 1000, 4095, 4097, 10000]


def chunked(processor, audio):
    pieces, start, i = [], 0, 0
    while start < len(audio):
        size = BLOCKS[i % len(BLOCKS)]
        pieces.append(processor.process(audio[start:start + size]))
        start += size
        i += 1
    pieces.append(processor.flush())
    return np.concatenate(pieces)[processor.latency:]


@pytest.mark.parametrize("channels,dtype,options", [
    (1, np.int16, {}),
    (2, np.float32, {"mode": "rule", "rule": "pitch"}),
    (1, np.float64, {"mode": "rule"}),
])
def test_processor_in_blocks_gives_the_samples_of_one_call(channels, dtype, options):
    audio = speech_like(SECONDS, 16000, channels, dtype)
    expected = zerophase.reduce_noise(audio, 16000, **options)
    p = zerophase.Processor(16000, channels, **options)
    assert p.latency > 0
    first = chunked(p, audio)
    assert first.dtype == audio.dtype and np.array_equal(first, expected)
    # flush() started a new stream, and reset() drops a stream half way.
    assert np.array_equal(chunked(p, audio), expected)
    p.process(audio[:5000])
    p.reset()
    assert np.array_equal(chunked(p, audio), expected)


def test_processor_takes_one_column_blocks_and_flushes_in_their_layout():
    audio = speech_like(1.0, 16000, 1, np.int16)
    p = zerophase.Processor(16000)
    out = p.process(audio[:, None])
    assert out.shape == (len(audio), 1)
    tail = p.flush()
    assert tail.shape == (p.latency, 1) and tail.dtype == np.int16
    assert np.array_equal(np.concatenate([out, tail])[p.latency:, 0], zerophase.reduce_noise(audio, 16000))


def test_bypass_delays_the_input_exactly_and_switches_cleanly():
    audio = speech_like(2.0, 16000, 2, np.float32)
    p = zerophase.Processor(16000, 2)
    p.bypass = True
    out = np.concatenate([p.process(audio), p.flush()])
    assert np.array_equal(out[p.latency:], audio)
    assert not np.any(out[:p.latency])
    # The processing runs underneath: switching back mid-stream gives the
    # processed samples from there on.
    p.bypass = True
    head = p.process(audio[:16000])
    p.bypass = False
    tail = np.concatenate([p.process(audio[16000:]), p.flush()])
    expected = zerophase.reduce_noise(audio, 16000)
    assert np.array_equal(head[p.latency:], audio[:16000 - p.latency])
    assert np.array_equal(tail[p.latency:], expected[16000:])


def test_processor_options_and_their_defaults():
    p = zerophase.Processor(np.int32(48000), 2)  # any integer type
    assert (p.sample_rate, p.channels, p.mode, p.rule, p.noise_shaping) == (48000, 2, "denoise", "lag1", True)
    assert p.attenuation_limit == zerophase.DEFAULT_ATTENUATION_LIMIT_DB
    assert p.strength == zerophase.DEFAULT_STRENGTH and p.bypass is False
    p.strength = zerophase.MAX_STRENGTH
    p.attenuation_limit = 10
    assert (p.strength, p.attenuation_limit) == (zerophase.MAX_STRENGTH, 10.0)
    assert "Processor(48000, channels=2, mode='denoise'" in repr(p)


def stereo():
    return speech_like(0.1, 16000, 2, np.int16)


@pytest.mark.parametrize("call,error,message", [
    (lambda: zerophase.reduce_noise([0.0, 0.1], 16000), TypeError, "numpy array"),
    (lambda: zerophase.reduce_noise(stereo(), 16000.0), TypeError, "sample_rate must be an integer"),
    (lambda: zerophase.reduce_noise(stereo(), 999), ValueError, "sample rate out of range"),
    (lambda: zerophase.reduce_noise(stereo(), 10**30), ValueError, f"at {10**30} Hz: sample rate out of range"),
    (lambda: zerophase.reduce_noise(stereo().astype(np.int32), 16000), ValueError, "int16, float32 or float64"),
    (lambda: zerophase.reduce_noise(np.zeros((4, 2, 2), np.float32), 16000), ValueError, "not 3-D"),
    (lambda: zerophase.reduce_noise(np.zeros((4, 0), np.float32), 16000), ValueError, "no channels"),
    (lambda: zerophase.reduce_noise(stereo(), 16000, mode="fast"), ValueError, "unknown mode 'fast'"),
    (lambda: zerophase.reduce_noise(stereo(), 16000, rule="lag2"), ValueError, "unknown rule 'lag2'"),
    (lambda: zerophase.reduce_noise(stereo(), 16000, attenuation_limit=-1), ValueError, "attenuation_limit"),
    (lambda: zerophase.reduce_noise(stereo(), 16000, attenuation_limit=math.nan), ValueError, "not nan"),
    (lambda: zerophase.reduce_noise(stereo(), 16000, strength=2.5), ValueError, "strength must be from"),
    (lambda: zerophase.reduce_noise(stereo(), 16000, strenght=1), TypeError, "incompatible"),
    (lambda: zerophase.reduce_noise(np.zeros((2, 48000), np.float32), 48000), ValueError, r"pass \.T"),
    (lambda: zerophase.Processor(16000, 0), ValueError, "channels must be from 1 to 1024, not 0"),
    (lambda: zerophase.Processor(800000), ValueError, "sample rate out of range"),
    (lambda: zerophase.Processor(16000, 2).process(stereo()[:, 0]), ValueError, "2-D blocks of 2 channels"),
    (lambda: zerophase.Processor(16000).process(stereo()), ValueError, "1-D blocks"),
    (lambda: zerophase.Processor(16000).process(b"\0\0"), TypeError, "numpy array"),
    (lambda: setattr(zerophase.Processor(16000), "strength", -1), ValueError, "strength must be from"),
])
def test_bad_input_raises_with_the_reason(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_failed_setting_changes_nothing():
    p = zerophase.Processor(16000)
    with pytest.raises(ValueError):
        p.attenuation_limit = 1000
    assert p.attenuation_limit == zerophase.DEFAULT_ATTENUATION_LIMIT_DB


def test_four_threads_give_the_samples_of_one():
    inputs = [speech_like(SECONDS, 16000, 1 + i % 2, (np.int16, np.float32)[i % 2], seed=i) for i in range(8)]
    serial = [zerophase.reduce_noise(x, 16000) for x in inputs]
    with ThreadPoolExecutor(4) as pool:
        parallel = list(pool.map(lambda x: zerophase.reduce_noise(x, 16000), inputs))
    for expected, got in zip(serial, parallel):
        assert np.array_equal(expected, got)
    # Processors in threads, one stream each, block by block.
    with ThreadPoolExecutor(4) as pool:
        streamed = list(pool.map(lambda x: chunked(zerophase.Processor(16000, x.shape[1] if x.ndim == 2 else 1), x),
                                 inputs))
    for expected, got in zip(serial, streamed):
        assert np.array_equal(expected, got)


def test_help_reads_well():
    text = zerophase.__doc__ + zerophase.reduce_noise.__doc__ + zerophase.Processor.__doc__
    for word in ("reduce_noise", "Processor", "latency", "int16", "float32", "float64", "ValueError"):
        assert word in text
    assert "mode: str = 'denoise'" in zerophase.reduce_noise.__doc__
