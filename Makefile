# Thin wrapper over CMake so that the everyday commands stay short.
BUILD ?= build/release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build configure engine run test check shuffle slurm-test portable sanitize fuzz tsan tsan-smp bench pgo soak clean help

all: build

# The Debian packages of tools/packages.txt (sudo only when not root).
.PHONY: deps
deps:
	tools/install_deps.sh

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the engine: starting it needs none of the test programs.
engine: configure
	cmake --build $(BUILD) -j $(JOBS) --target moldrak

run: engine
	./$(BUILD)/moldrak

# One stage of tests: build in $(BUILD) and run its ctest programs.
check: build
	cd $(BUILD) && $(TEST_ENV) ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# Every test program of $(BUILD) once as a whole, its tests in a random
# order: ctest runs each test in a process of its own, which would hide a test
# that depends on what another left behind. Each program prints its seed;
# SHUFFLE_SEED=N repeats an order (0, the default, draws a new one).
SHUFFLE_SEED ?= 0
shuffle: build
	@failed=""; \
	for program in $(BUILD)/tests/test_*; do \
	  [ -f "$$program" ] && [ -x "$$program" ] || continue; \
	  log="$$program.shuffle.log"; \
	  if "$$program" --gtest_shuffle --gtest_random_seed=$(SHUFFLE_SEED) >"$$log" 2>&1; then status=passed; \
	  else status=FAILED; failed="$$failed $${program##*/}"; fi; \
	  seed=$$(sed -n 's/^Note: Randomizing tests. orders with a seed of \([0-9]*\).*/\1/p' "$$log"); \
	  echo "$${program##*/} --gtest_shuffle --gtest_random_seed=$$seed: $$status"; \
	  if [ $$status = FAILED ]; then grep -E '^\[  FAILED  \]|Failure' "$$log" | head -20; echo "(whole output: $$log)"; fi; \
	done; \
	[ -z "$$failed" ] || { echo "shuffled runs failed:$$failed"; exit 1; }

# What CI runs: the Release tests (each test alone under ctest, then each
# program whole in a random order), the same tests on the sanitizer build, the
# parallel-search tests under ThreadSanitizer, then bounded fuzzing. Every stage runs even when an earlier one fails; the
# summary at the end names the failed ones and the exit status is theirs.
test:
	@failed=""; \
	$(MAKE) --no-print-directory check || failed="$$failed release-tests"; \
	$(MAKE) --no-print-directory shuffle || failed="$$failed shuffled-release-tests"; \
	$(MAKE) --no-print-directory sanitize || failed="$$failed sanitizer-tests"; \
	$(MAKE) --no-print-directory tsan-smp || failed="$$failed thread-sanitizer-tests"; \
	$(MAKE) --no-print-directory fuzz || failed="$$failed fuzzing"; \
	$(MAKE) --no-print-directory slurm-test || failed="$$failed slurm-test"; \
	echo; \
	if [ -z "$$failed" ]; then echo "make test: release tests, shuffled release tests, sanitizer tests, thread-sanitizer tests, fuzzing and the Slurm test all passed (or skipped, as it says)"; \
	else echo "make test: FAILED:$$failed"; exit 1; fi

# The tablebase generator's cluster path on a one-machine Slurm cluster that
# the script starts itself; where munge or Slurm cannot start it says so and
# passes as skipped. Its reference is the tables the Release tests generate.
slurm-test: build
	tools/slurm_test.sh $(BUILD)/moldrak-tbgen $(BUILD)/tbgen-tables $(BUILD)/slurm-test

portable:
	$(MAKE) build BUILD=build/portable CMAKE_FLAGS=-DMOLDRAK_PORTABLE=ON

# Under the sanitizers everything runs several times slower: the deep perft
# counts, the generation of the tablebases with the tests that read them, and
# the largest Hash table (most of the machine's memory, under the sanitizers'
# shadow bookkeeping) are left out, the Release stage runs them; the stress
# run is shorter.
SANITIZE_SKIP ?= Perft\.StandardSuite|Perft\.PublishedPositions|PerftSuite\.CountsMatchTheStandardSuite|SyzygyGames|LargeHash\.|tbgen_generate|tbgen_verify_five_men|TbgenSyzygy\.|TbgenGaviota\.|TbgenEngine\.|tb_syzygy_sample_
sanitize:
	$(MAKE) check BUILD=build/sanitize CMAKE_FLAGS="-DMOLDRAK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo" \
	    CTEST_ARGS="-E '$(SANITIZE_SKIP)' $(CTEST_ARGS)" TEST_ENV="MOLDRAK_SANITIZED=1 MOLDRAK_STRESS_SECONDS=20"

# Fuzz targets built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer; each runs its regression cases, then fuzzes for
# FUZZ_SECONDS.
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 25
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	    -DMOLDRAK_FUZZ=ON -DMOLDRAK_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_dispatch fuzz_fen fuzz_moves fuzz_go
	tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

tsan:
	$(MAKE) check BUILD=build/tsan CMAKE_FLAGS="-DMOLDRAK_TSAN=ON" \
	    TEST_ENV="TSAN_OPTIONS=suppressions=$(CURDIR)/tests/smp/tsan.supp"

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

# Profile-guided engine in $(PGO_BUILD)/moldrak: an instrumented build plays the
# benchmark, then the same directory is built again with that profile (the
# profile files are named after the objects, so the directory must not change).
PGO_BUILD ?= build/pgo
pgo:
	rm -rf $(PGO_BUILD)/profile
	cmake -S . -B $(PGO_BUILD) -DCMAKE_BUILD_TYPE=Release -DMOLDRAK_TESTS=OFF -DMOLDRAK_PGO=GENERATE $(CMAKE_FLAGS) >/dev/null
	cmake --build $(PGO_BUILD) -j $(JOBS) --target moldrak
	tools/pgo_train.sh $(PGO_BUILD)/moldrak
	cmake -S . -B $(PGO_BUILD) -DMOLDRAK_PGO=USE >/dev/null
	cmake --build $(PGO_BUILD) -j $(JOBS) --target moldrak

# The stress run for SOAK_MINUTES (60 by default) with memory samples; not part of make test.
SOAK_MINUTES ?= 60
soak:
	tools/soak.sh $(SOAK_MINUTES) $(BUILD)

clean:
	rm -rf build

help:
	@echo "make deps      install the Debian packages the build and the tests need"
	@echo "make run       build the engine in Release and start it in the console"
	@echo "make build     build the engine, the tablebase generator and the tests"
	@echo "make test      Release tests, the same under the sanitizers, then bounded fuzzing (what CI runs)"
	@echo "make check     build and run the tests of one build (BUILD=..., Release by default)"
	@echo "make shuffle   run every test program of that build whole, its tests in a random order"
	@echo "make portable  Release build without -march=native"
	@echo "make sanitize  tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make fuzz      fuzz targets (clang, libFuzzer) for FUZZ_SECONDS each"
	@echo "make tsan      tests under ThreadSanitizer"
	@echo "make tsan-smp  parallel-search tests under ThreadSanitizer, shared-table races suppressed"
	@echo "make slurm-test  the tablebase jobs on a one-machine Slurm cluster it starts (skipped where it cannot)"
	@echo "make bench     speed figures against Debian's stockfish"
	@echo "make pgo       profile-guided Release engine in build/pgo/moldrak"
	@echo "make soak      the stress run for SOAK_MINUTES (default 60) with memory samples"
