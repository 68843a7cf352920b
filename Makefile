# Entry points for people and CI. `make test` is what CI runs.
JOBS ?= $(shell nproc)
# Warnings are errors in CI (CI=true), plain warnings on a developer's machine.
export ZP_WERROR ?= $(if $(CI),ON,OFF)

.PHONY: test release debug bench bench-quality demo package fuzz clean windows windows-package web web-serve web-test \
        python python-site python-test python-bench

# Every test under the sanitizers, then the live programs once more end to
# end as users run them, optimised; that run prints its measured figures
# (CPU use among them: a few per cent of one core).
# The optimised run also has the LADSPA plugin inside PulseAudio, which
# cannot load a plugin built with the sanitizers. Then the Python package's
# tests (make python-test, against the optimised build's zerophase tool), the
# web page's tests (make web-test), each fuzzer for 60 s;
# last, the Windows build and its tests under wine (make windows). First the
# packages it needs and the machine lacks (scripts/install-deps.sh). Outside
# CI a part whose tools are missing is skipped with a SKIP: line.
test:
	@scripts/install-deps.sh test
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	$(MAKE) --no-print-directory release
	ctest --preset live-release
	ctest --preset emulated-cpu -j $(JOBS)
	@if [ -z "$$CI" ] && ! $(PYTHON_TOOLS_PRESENT); then \
	  echo "SKIP: the Python package: pip, pybind11, numpy, pytest, soundfile or Dask missing for $(PYTHON) (Debian: python3-pip python3-dev python3-pybind11 python3-setuptools python3-wheel python3-numpy python3-pytest python3-soundfile python3-distributed)"; \
	else $(MAKE) --no-print-directory python-test; fi
	$(MAKE) --no-print-directory web-test
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=60
	@if [ -z "$$CI" ] && ! $(WINDOWS_TOOLS_PRESENT); then \
	  echo "SKIP: the Windows build: MinGW-w64, GoogleTest's sources or wine missing (Debian: mingw-w64, googletest, wine, wine64)"; \
	else $(MAKE) --no-print-directory windows; fi

# The Windows build's tools are there (outside CI, make test skips it without them).
WINDOWS_TOOLS_PRESENT = { command -v x86_64-w64-mingw32-g++-posix && command -v wine && \
  test -x /usr/lib/wine/wine64 && test -f /usr/src/googletest/CMakeLists.txt; } >/dev/null

release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

debug:
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

# Both offline programs and zerophase on a generated noisy speech-like file,
# one line of before/after figures per program, and spectrograms. Each program gets its own copy of the
# input: both would name their output build/demo/speech_output.wav. First the
# packages it needs and the machine lacks (scripts/install-deps.sh).
DEMO := build/demo
demo:
	@scripts/install-deps.sh demo
	@$(MAKE) --no-print-directory release
	@mkdir -p $(DEMO)/lag1 $(DEMO)/pitch
	@./build/release/tools/make_demo_input $(DEMO)/speech.wav
	@for p in lag1 pitch; do \
	  cp $(DEMO)/speech.wav $(DEMO)/$$p/speech.wav; \
	  echo; echo "== wavproc-$$p $(DEMO)/$$p/speech.wav"; \
	  ./build/release/programs/wavproc-$$p $(DEMO)/$$p/speech.wav || exit 1; \
	  echo "output written to $(DEMO)/$$p/speech_output.wav"; \
	done
	@echo
	@for p in lag1 pitch; do \
	  ./build/release/tools/measure_demo wavproc-$$p $(DEMO)/$$p/speech.wav \
	    $(DEMO)/$$p/speech_output.wav || exit 1; \
	done
	@# zerophase, with its default options, writes its output in step with the
	@# input: measured with no delay. Then sox draws the before/after spectrograms.
	@command -v sox >/dev/null || { echo "make demo needs sox (Debian: sox)"; exit 1; }
	@test -x ./build/release/programs/zerophase || \
	  { echo "make demo needs the zerophase tool, built with libsndfile (Debian: libsndfile1-dev)"; exit 1; }
	@./build/release/programs/zerophase -q -f $(DEMO)/speech.wav
	@./build/release/tools/measure_demo "zerophase (denoise)" $(DEMO)/speech.wav $(DEMO)/speech.zp.wav 0
	@sox $(DEMO)/speech.wav -n spectrogram -t "before: speech.wav" -o $(DEMO)/speech.png
	@sox $(DEMO)/speech.zp.wav -n spectrogram -t "after: speech.zp.wav (zerophase)" -o $(DEMO)/speech.zp.png
	@echo
	@echo "zerophase output: $(DEMO)/speech.zp.wav"
	@echo "spectrograms:     $(DEMO)/speech.png (before), $(DEMO)/speech.zp.png (after)"

# The .deb of everything `cmake --install` puts in place: build/release/zerophase_*.deb.
package: release
	cmake --build --preset release --target package

# The four programs as Windows .exe files (MinGW-w64 cross build) and their
# tests under wine, including their outputs against the Linux build's. Every
# wine run goes through cmake/wine_run.sh, which runs a start that wine
# fails silently once more.
windows: release
	cmake --preset windows -DZP_LINUX_BUILD="$$(cmake/preset_build_dir.sh release)"
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows -j $(JOBS)

# The release archive of the tested Windows build: the four .exe files,
# README.md, the licence and the runtime libraries' notices.
windows-package: windows
	tools/windows_package.sh build/windows build/zerophase-windows-x86_64.zip
# The web page (web/): the library compiled to WebAssembly by emscripten and
# the static site around it, in build/web/site; web-serve serves it on
# localhost (WEB_PORT); web-test holds it to the native tool, under node and
# in headless Chromium.
WEB_PORT ?= 8000
web:
	web/build.sh build/web

web-serve: web
	@echo "the page: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C ends)"
	/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory build/web/site $(WEB_PORT)

web-test: release web
	web/test.sh build/release build/web

# Each libFuzzer harness for FUZZ_SECONDS (fuzz/run.sh says what fails).
FUZZ_SECONDS ?= 60
fuzz:
	fuzz/run.sh $(FUZZ_SECONDS) $(JOBS)

# The engine's Google Benchmarks, then both offline programs against
# SpeexDSP's suppressor on 10 generated minutes of noisy 16 kHz speech; last
# the Python package against the C library and four threads against one.
bench: release
	./build/release/bench/zp_bench
	cmake --build --preset release --target run_side_by_side
	$(MAKE) --no-print-directory python-bench

# The Python package: `make python` builds its wheel into build/python/dist
# with pip, from this tree's library sources, with Debian's pybind11,
# setuptools and wheel (no network); python-site installs it into
# build/python/site for the tests and the benchmark. Debian's Python, which
# has numpy, pytest, soundfile and Dask.
PYTHON := /usr/bin/python3
PIP := $(PYTHON) -m pip --disable-pip-version-check --no-input
PYTHON_TOOLS_PRESENT = $(PYTHON) -c "import importlib.util as u, os, sysconfig; \
  assert all(u.find_spec(m) for m in 'pip pybind11 setuptools wheel numpy pytest soundfile distributed'.split()); \
  assert os.path.isfile(sysconfig.get_paths()['include'] + '/Python.h')" >/dev/null 2>&1
PYTHON_SITE := $(CURDIR)/build/python/site
python:
	rm -rf build/python/dist
	$(PIP) wheel --no-build-isolation --no-deps --no-index -w build/python/dist ./python

python-site: python
	rm -rf $(PYTHON_SITE)
	$(PIP) install --root-user-action=ignore --no-deps --no-index --target $(PYTHON_SITE) build/python/dist/zerophase-*.whl

# pytest fails on finding no test (status 5), as on a failed one.
python-test: release python-site
	PYTHONPATH=$(PYTHON_SITE) PYTHONDONTWRITEBYTECODE=1 ZEROPHASE_TOOL=$(CURDIR)/build/release/programs/zerophase \
	  $(PYTHON) -m pytest -p no:cacheprovider -q python/tests

python-bench: release python-site
	PYTHONPATH=$(PYTHON_SITE) $(PYTHON) python/bench/speed.py build/release/capi/libzerophase.so

# The library's denoise mode and plain rules against SpeexDSP and RNNoise on
# espeak-ng speech (six voices, 8, 16 and 48 kHz) in eight noises at 0-15 dB:
# tables of figures, not a test. QUICK=1: two voices, 0 and 10 dB, no RNNoise
# (seconds). QUALITY_ARGS: more of zp_quality's options, such as
# "--processors denoise,SpeexDSP --strength 1.5". RNNoise is the npm package, installed by npm into
# build/quality/rnnoise (without npm it is left out). Also writes the 16 kHz
# pink, hum and babble mixes at 10 dB of the first voice, each processor's
# output and a spectrogram of each into build/quality.
QUALITY := build/quality
QUALITY_SPECTROGRAM := input denoise lag1_shaped SpeexDSP RNNoise
bench-quality: release
	@bench/quality/make_speech.sh $(QUALITY)/speech
	@mkdir -p $(QUALITY)/rnnoise $(QUALITY)/work
	@rm -f $(QUALITY)/*10_*.wav $(QUALITY)/*10.png
	@if [ -z "$(QUICK)" ]; then \
	  if ! command -v npm >/dev/null; then \
	    echo "RNNoise left out: it needs node and npm (Debian: apt-get install nodejs npm)"; \
	  elif ! cmp -s bench/quality/rnnoise/package-lock.json $(QUALITY)/rnnoise/package-lock.json || \
	       [ ! -d $(QUALITY)/rnnoise/node_modules ]; then \
	    cp bench/quality/rnnoise/package.json bench/quality/rnnoise/package-lock.json $(QUALITY)/rnnoise/ && \
	    (cd $(QUALITY)/rnnoise && npm ci --no-audit --no-fund --loglevel=error) || exit 1; \
	  fi; \
	  cp bench/quality/rnnoise/rnnoise.mjs $(QUALITY)/rnnoise/; \
	fi
	./build/release/bench/quality/zp_quality $(if $(QUICK),--quick) $(QUALITY_ARGS) \
	  $(if $(shell command -v npm),--rnnoise $(QUALITY)/rnnoise) --work $(QUALITY)/work \
	  --write $(QUALITY) $(QUALITY)/speech/*.wav
	@cd $(QUALITY) && for n in pink hum babble; do \
	  parts=; for p in $(QUALITY_SPECTROGRAM); do [ -f $${n}10_$$p.wav ] && parts="$$parts $${n}10_$$p.wav"; done; \
	  sox $$parts $${n}10_parts.wav && \
	  sox $${n}10_parts.wav -n spectrogram -x 1200 -y 257 -z 80 -o $${n}10.png \
	    -t "$$n noise at 10 dB SNR, 16 kHz: $$(echo $$parts | sed "s/$${n}10_//g; s/\.wav//g; s/ / | /g")" && \
	  rm $${n}10_parts.wav && echo "spectrogram: $(QUALITY)/$${n}10.png"; \
	done

# python/build and the egg-info are pip's in-tree build of the package.
clean:
	rm -rf build python/build python/zerophase.egg-info
