# The two entry points: `make run` and `make test`. Both install what they need first.
PRESET ?= linux
CTEST_FLAGS ?=

.PHONY: deps build run test clean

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

clean:
	rm -rf build
