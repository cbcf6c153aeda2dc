# The entry points: `make run`, `make test` and `make bench`. Each installs what it needs first.
PRESET ?= linux
CTEST_FLAGS ?=

.PHONY: deps build run test bench clean

deps:
	./scripts/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

run: build
	./build/$(PRESET)/tallywren-desktop

# Sanitizer run first, then the full suite, so CTest's summary closes the output.
test: deps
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

clean:
	rm -rf build
