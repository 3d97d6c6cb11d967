# Thin wrapper over CMake so that the everyday commands stay short.
BUILD ?= build/release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build configure engine run test portable sanitize tsan tsan-smp bench clean help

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

# The parallel search under ThreadSanitizer: the split protocol tests and a
# four-thread engine over its pipes. The intended races on the shared hash
# tables are suppressed by tests/smp/tsan.supp; any other report fails.
TSAN_SMP_BUILD ?= build/tsan-smp
tsan-smp:
	cmake -S . -B $(TSAN_SMP_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOLDRAK_TSAN=ON >/dev/null
	cmake --build $(TSAN_SMP_BUILD) -j $(JOBS) --target test_smp moldrak
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/smp/tsan.supp" ./$(TSAN_SMP_BUILD)/tests/test_smp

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
	@echo "make tsan-smp  parallel-search tests under ThreadSanitizer, shared-table races suppressed"
	@echo "make bench     speed figures against Debian's stockfish"
