# Thin wrapper over CMake so that the everyday commands stay short.
BUILD ?= build/release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build configure engine run test portable sanitize tsan bench clean help

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the engine: starting it needs none of the test programs.
engine: configure
	cmake --build $(BUILD) -j $(JOBS) --target moldrak

run: engine
	./$(BUILD)/moldrak

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

portable:
	$(MAKE) build BUILD=build/portable CMAKE_FLAGS=-DMOLDRAK_PORTABLE=ON

sanitize:
	$(MAKE) test BUILD=build/sanitize CMAKE_FLAGS="-DMOLDRAK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"

tsan:
	$(MAKE) test BUILD=build/tsan CMAKE_FLAGS="-DMOLDRAK_TSAN=ON"

bench: build
	tools/bench_perft.sh $(BUILD)/moldrak

clean:
	rm -rf build

help:
	@echo "make run       build the engine in Release and start it in the console"
	@echo "make build     build the engine, the tests and the benchmarks"
	@echo "make test      build and run every test"
	@echo "make portable  Release build without -march=native"
	@echo "make sanitize  tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make tsan      tests under ThreadSanitizer"
	@echo "make bench     speed figures against Debian's stockfish"
