# Entry points for people and CI. `make test` is what CI runs.
JOBS ?= $(shell nproc)
# Warnings are errors in CI (CI=true), plain warnings on a developer's machine.
export ZP_WERROR ?= $(if $(CI),ON,OFF)

.PHONY: test release debug bench demo fuzz clean

# Every test under the sanitizers, then the live programs once more end to
# end as users run them, optimised, where their CPU use must stay under 5% of
# one core; that run prints its measured figures. Last, each fuzzer for 60 s.
test:
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)
	$(MAKE) --no-print-directory release
	ctest --preset live-release
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=60

release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

debug:
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

# Both offline programs on a generated noisy speech-like file, then one line
# of before/after figures per program. Each program gets its own copy of the
# input: both would name their output build/demo/speech_output.wav.
DEMO := build/demo
demo: release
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

# Each libFuzzer harness for FUZZ_SECONDS, from the seed files in fuzz/seeds/
# and what earlier runs found (build/fuzz/corpus/, never the seeds folder). A
# crash, a leak, an input slower than 10 s or more than 1 GB of memory fails;
# the input that did it is left in build/fuzz/artifacts/.
FUZZ_SECONDS ?= 60
FUZZERS := fuzz_wav_header fuzz_offline_run
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@for f in $(FUZZERS); do \
	  mkdir -p build/fuzz/corpus/$$f build/fuzz/artifacts; \
	  echo "== $$f, $(FUZZ_SECONDS) s"; \
	  build/fuzz/fuzz/$$f build/fuzz/corpus/$$f fuzz/seeds -dict=fuzz/wav.dict \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=1024 -max_len=16384 \
	    -artifact_prefix=build/fuzz/artifacts/$$f- -print_final_stats=1 || exit 1; \
	done

bench: release
	./build/release/bench/zp_bench

clean:
	rm -rf build
