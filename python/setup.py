"""Builds zerophase._zerophase over the C library of this repository.

The library is built by the repository's own CMake build (target zerophase,
libzerophase.a), so its objects get exactly the flags and per-file options the
zerophase tool's do, and the same results; then the binding is compiled and
linked against it. Needs CMake and a C++20 compiler; pybind11 at build time.
"""

import os
import re
import shutil
import subprocess
import sysconfig
from pathlib import Path

import pybind11
from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(zerophase VERSION ([0-9.]+)", text).group(1)


def werror():
    return os.environ.get("ZP_WERROR", "OFF").upper() in ("ON", "1", "TRUE", "YES")


class BuildWithLibrary(build_ext):
    """build_ext that first builds libzerophase.a with CMake in build_temp."""

    def build_extensions(self):
        cmake = shutil.which("cmake")
        if cmake is None:
            raise RuntimeError("building zerophase needs CMake (Debian: cmake)")
        library_build = Path(self.build_temp).resolve() / "library"
        # Only the library is built, so the optional parts (the tool, the
        # plugins, the live programs) may be skipped even where CI is set.
        env = {k: v for k, v in os.environ.items() if k != "CI"}
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run([cmake, "-S", str(ROOT), "-B", str(library_build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF", "-DZP_BENCHMARKS=OFF",
                        "-DZP_WERROR=" + ("ON" if werror() else "OFF")], check=True, env=env)
        subprocess.run([cmake, "--build", str(library_build), "--target", "zerophase"], check=True, env=env)
        library = str(library_build / "capi" / "libzerophase.a")
        for extension in self.extensions:
            extension.extra_objects = [library]
            extension.depends = [*extension.depends, library]
        super().build_extensions()


WARNINGS = ["-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wconversion"] + (["-Werror"] if werror() else [])

extension = Pybind11Extension(
    "zerophase._zerophase",
    ["src/module.cpp", "src/channel_set.cpp"],
    include_dirs=[str(ROOT)],
    depends=["src/channel_set.h", str(ROOT / "capi" / "zerophase.h"),
             str(ROOT / "capi" / "processor_settings.h")],
    cxx_std=20,
    # pybind11's and Python's headers are not ours to warn about.
    extra_compile_args=["-ffp-contract=off", "-isystem", pybind11.get_include(),
                        "-isystem", sysconfig.get_paths()["include"]] + WARNINGS,
)

setup(
    version=project_version(),
    packages=["zerophase"],
    package_data={"zerophase": ["py.typed", "*.pyi"]},
    ext_modules=[extension],
    cmdclass={"build_ext": BuildWithLibrary},
)
