# The entry points: `make run`, `make test` and `make bench`. Each installs what it needs first.
PRESET ?= linux
CTEST_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: deps run-deps build run test bench fuzz clean

deps:
	./scripts/install-deps test

run-deps:
	./scripts/install-deps run

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

# The client alone: a tree configured without the tests and the bench, which need packages
# that running the client does not (the presets turn them on again for every other use).
run: run-deps
	cmake --preset $(PRESET) -DTALLYWREN_TESTS=OFF
	cmake --build --preset $(PRESET) --target tallywren-desktop
	./build/$(PRESET)/tallywren-desktop

# Sanitizer runs first (the clang build runs the fuzz targets on their seed corpora), then
# the full suite, so CTest's summary closes the output.
test: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	ctest --preset fuzz $(CTEST_FLAGS)
	cmake --preset linux-asan
	cmake --build --preset linux-asan
	ctest --preset linux-asan $(CTEST_FLAGS)
	cmake --preset linux
	cmake --build --preset linux
	ctest --preset linux $(CTEST_FLAGS)

# The client against the bare engine, side by side (not part of the test suite).
bench: deps
	cmake --preset linux
	cmake --build --preset linux --target bench

# Each libFuzzer target for FUZZ_SECONDS, from its seed corpus; fails on a crash, leak or timeout.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz

clean:
	rm -rf build
