# Entry points for people and CI. `make test` is what CI runs.
JOBS ?= $(shell nproc)
# Warnings are errors in CI (CI=true), plain warnings on a developer's machine.
export ZP_WERROR ?= $(if $(CI),ON,OFF)

.PHONY: test release debug bench clean

test:
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

debug:
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

bench: release
	./build/release/bench/zp_bench

clean:
	rm -rf build
