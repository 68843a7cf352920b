"""examples/dask_clean.py on a LocalCluster of two worker processes: every
file comes out as the zerophase tool writes it, and one bad file fails alone."""

import os
import subprocess
import sys

import numpy as np
import soundfile

from support import ROOT, run_tool, speech_like, write

EXAMPLE = ROOT / "python" / "examples" / "dask_clean.py"


def test_dask_example_cleans_each_file_as_the_tool_does(tmp_path):
    corpus, clean, by_tool = tmp_path / "corpus", tmp_path / "clean", tmp_path / "tool"
    corpus.mkdir()
    by_tool.mkdir()
    files = {
        "talk.wav": (speech_like(2.0, 16000, 1, np.int16, seed=1), 16000, "PCM_16"),
        "duet.wav": (speech_like(1.0, 48000, 2, np.float32, seed=2), 48000, "FLOAT"),
        "take.flac": (speech_like(1.5, 16000, 1, np.float32, seed=3), 16000, "PCM_24"),
    }
    for name, (audio, rate, subtype) in files.items():
        write(corpus / name, audio, rate, subtype)
    sources = [str(corpus / name) for name in files] + [str(corpus / "missing.wav")]
    # The workers are new processes: they find the package where this one did.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, str(EXAMPLE), "--workers", "2", "--mode", "rule", "--rule", "pitch",
                             str(clean), *sources], env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 1, result.stderr
    assert "missing.wav" in result.stderr and "1 of 4 files failed" in result.stderr
    assert sorted(os.listdir(clean)) == sorted(files)  # no partial file left
    for name, (_, _, subtype) in files.items():
        run_tool(corpus / name, by_tool / name, {"mode": "rule", "rule": "pitch"})
        assert soundfile.info(clean / name).subtype == subtype
        dtype = "int16" if subtype == "PCM_16" else "float32"
        ours, rate = soundfile.read(clean / name, dtype=dtype)
        theirs, _ = soundfile.read(by_tool / name, dtype=dtype)
        assert rate == files[name][1] and np.array_equal(ours, theirs), name
