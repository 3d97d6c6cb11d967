# Thin wrapper over CMake so that the everyday commands stay short.
BUILD ?= build/release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build run test portable sanitize tsan bench clean help

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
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
	@echo "make run       build in Release and start the engine in the console"
	@echo "make test      build and run every test"
	@echo "make portable  Release build without -march=native"
	@echo "make sanitize  tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make tsan      tests under ThreadSanitizer"
	@echo "make bench     speed figures against Debian's stockfish"
