# Entry points: `make run` starts Kestrix on the default emulated device,
# `make test` builds with sanitizers and runs every test, then runs every
# test again on the release build (no verdict may rest on the build's
# speed), `make test-crash` kills a Save at every change it makes (make test
# samples them), `make fuzz` builds the fuzz targets with clang and runs
# each for FUZZ_SECONDS, `make package` builds the Debian package. All
# install the Debian packages they need first: run, build and package only
# what building and running need (scripts/packages-run.txt), the others the
# test tools as well (scripts/packages-test.txt).
BUILD_DIR      ?= build
TEST_BUILD_DIR ?= build-test
RELEASE_TEST_BUILD_DIR ?= build-release-test
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS   ?= 60
FUZZ_TARGETS   ?=
CMAKE_GEN      := -G Ninja

.PHONY: all configure build run package test test-crash test-configure release-test-configure bench bench-build fuzz deps deps-run format clean

all: build

deps-run:
	@scripts/install-deps.sh run

deps:
	@scripts/install-deps.sh test

# The release build of the programs alone; make bench adds the tests'
# support libraries that the benchmarks use.
configure: deps-run
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_TESTS=OFF >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

# Only what a run needs: the program, the device tool and the
# registry-saving program.
run: configure
	@cmake --build $(BUILD_DIR) --target Kestrix kestrix-device saveregs
	@scripts/run-default.sh $(BUILD_DIR)

# The Debian package of the release programs, in $(BUILD_DIR)/package/.
package: configure
	@cmake --build $(BUILD_DIR) --target Kestrix kestrix-device saveregs
	@cd $(BUILD_DIR) && cpack

test-configure: deps
	@cmake -S . -B $(TEST_BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRIX_SANITIZE=ON >/dev/null

# The release build of the tests: optimised as `make run` builds, without
# sanitizers, in a folder of its own since the run build leaves tests out.
release-test-configure: deps
	@cmake -S . -B $(RELEASE_TEST_BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

test: test-configure release-test-configure
	@cmake --build $(TEST_BUILD_DIR)
	@cd $(TEST_BUILD_DIR) && ctest --output-on-failure -j $$(nproc)
	@cmake --build $(RELEASE_TEST_BUILD_DIR)
	@cd $(RELEASE_TEST_BUILD_DIR) && ctest --output-on-failure -j $$(nproc)

# The crash-consistency test at every change of every Save instead of a
# sample (tests/durability/crash_test.cpp); a few minutes.
test-crash: test-configure
	@cmake --build $(TEST_BUILD_DIR) --target crash_test
	@cd $(TEST_BUILD_DIR) && KESTRIX_CRASH_POINTS=all ctest -j2 -R CrashConsistency --output-on-failure

# The performance goals, each measured against its reference side by side,
# on the release build (BENCH_PAIRS pairs of runs a figure); then the font
# lookup micro-benchmark.
BENCH_PAIRS ?= 15
bench: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_TESTS=ON >/dev/null
	@cmake --build $(BUILD_DIR) --target kestrix-bench font_lookup_bench
	@$(BUILD_DIR)/bin/kestrix-bench $(BENCH_PAIRS)
	@$(BUILD_DIR)/bin/font_lookup_bench

# A fresh `make test` against the tree before the build was reworked, in turn
# (BENCH_BUILD_PAIRS pairs of about ten minutes each); not part of make bench.
BENCH_BUILD_PAIRS ?= 1
bench-build: deps
	@bench/fresh_make_test.sh $(BENCH_BUILD_PAIRS)

# The readers of outside data under libFuzzer, each for FUZZ_SECONDS (all
# targets, or those named in FUZZ_TARGETS, e.g. FUZZ_TARGETS="reg_import").
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DKESTRIX_FUZZ=ON -DKESTRIX_TESTS=OFF -DKESTRIX_WINDOW=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) --target fuzz_targets
	@scripts/fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(RELEASE_TEST_BUILD_DIR) $(FUZZ_BUILD_DIR)
