#!/usr/bin/env python3
"""Cleans many recordings at once with Dask.

Each file is one task: read with soundfile, cleaned by zerophase.reduce_noise
and written into the output folder under its own name, in its own format and
sample type, as the zerophase tool would write it (16-bit files in 16-bit
integers, every other type in floating point). Without --scheduler the tasks
run on a LocalCluster of worker processes on this machine; with it, on the
cluster that scheduler runs, unchanged:

    python3 dask_clean.py clean/ corpus/*.wav
    dask scheduler                                # on one host
    dask worker tcp://HOST:8786                   # on every host
    python3 dask_clean.py --scheduler tcp://HOST:8786 /shared/clean /shared/corpus/*.flac

On a cluster every worker needs zerophase and soundfile installed and must
see the files under the same names (a shared file system). Exit status 0
when every file was cleaned, 1 when one or more failed (each is named).
"""

import argparse
import logging
import os
import sys
from pathlib import Path


def clean_file(source, folder, options):
    """Cleans one file into folder; returns the output's path. Runs on a worker."""
    import soundfile
    import zerophase

    info = soundfile.info(source)
    dtype = "int16" if info.subtype == "PCM_16" else "float32"  # the tool's two sample paths
    audio, rate = soundfile.read(source, dtype=dtype)
    clean = zerophase.reduce_noise(audio, rate, **options)
    target = Path(folder) / Path(source).name
    if target.exists() and target.samefile(source):
        raise ValueError(f"{target} would replace its input")
    # Written beside the target and renamed when complete: a failure never
    # leaves a partial file under the output's name.
    partial = target.with_name(f".{target.name}.part")
    try:
        soundfile.write(partial, clean, rate, subtype=info.subtype, format=info.format)
        os.replace(partial, target)
    finally:
        partial.unlink(missing_ok=True)
    return str(target)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Clean recordings with zerophase on a Dask cluster.")
    parser.add_argument("folder", help="output folder (made if missing)")
    parser.add_argument("files", nargs="+", help="recordings in any format libsndfile reads")
    parser.add_argument("--scheduler", help="a running scheduler's address (default: a LocalCluster here)")
    parser.add_argument("--workers", type=int, default=os.cpu_count(),
                        help="worker processes of the LocalCluster (default: one per core)")
    parser.add_argument("--mode", choices=["denoise", "rule"])
    parser.add_argument("--rule", choices=["lag1", "pitch"])
    parser.add_argument("--noise-shaping", choices=["on", "off"])
    parser.add_argument("--attenuation-limit", type=float, metavar="DB")
    parser.add_argument("--strength", type=float)
    args = parser.parse_args(argv)
    options = {name: getattr(args, name) for name in ("mode", "rule", "attenuation_limit", "strength")
               if getattr(args, name) is not None}
    if args.noise_shaping is not None:
        options["noise_shaping"] = args.noise_shaping == "on"
    return args, options


def clean_all(client, files, folder, options):
    """Cleans every file on the client's cluster; returns how many failed."""
    from dask.distributed import as_completed

    futures = client.map(clean_file, files, folder=folder, options=options, pure=False)
    sources = {future.key: source for future, source in zip(futures, files)}
    failed = 0
    for future in as_completed(futures):
        try:
            print(future.result())
        except Exception as error:  # one bad file does not stop the others
            failed += 1
            print(f"{sources[future.key]}: {error}", file=sys.stderr)
    return failed


def main(argv=None):
    args, options = parse_arguments(argv)
    from dask.distributed import Client, LocalCluster

    Path(args.folder).mkdir(parents=True, exist_ok=True)
    folder = str(Path(args.folder).resolve())
    files = [str(Path(f).resolve()) for f in args.files]
    if args.scheduler:
        with Client(args.scheduler) as client:
            failed = clean_all(client, files, folder, options)
    else:
        # The workers' own reports of a failed task are left out: each
        # failure is named below.
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None, silence_logs=logging.CRITICAL) as cluster, \
                Client(cluster) as client:
            failed = clean_all(client, files, folder, options)
    if failed:
        print(f"{failed} of {len(files)} files failed", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
