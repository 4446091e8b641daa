# Set-up and everyday commands; CMake does the building.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 1800

.PHONY: all deps build run test sanitize sanitize-gcc fuzz fuzz-build fuzz-smoke bench install consumer-test man-check package clean

all: build

# A first configuration leaves the tests out, so that building the tool
# needs a compiler and CMake alone; make test turns them on. CMAKE_ARGS are
# further options for it.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DSTY_BUILD_TESTS=OFF $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The tool alone (not the tests nor the benchmark), and the demo's dump.
run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target stydump
	$(BUILD)/stydump examples/demo.sty

# Installs, where missing, the Debian packages that the tests and checks
# need (as root; anyone else is told what is missing).
deps:
	.ci/deps

# Everything, the tests and the benchmark included, and every test. A
# warning stops this build (STY_WERROR), and those of the sanitizers and the
# fuzzers, as it does CI's; the builds for users and packages go on.
test: deps
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DSTY_BUILD_TESTS=ON -DSTY_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Installs into a fresh prefix and builds a program against the CMake
# package and against the pkg-config file.
consumer-test: deps build
	BUILD=$(BUILD) tests/consumer/run.sh

# The manual page renders without a warning.
man-check:
	@for page in doc/stydump.1 doc/stybuild.1; do \
	  warnings=$$(groff -ww -man -z $$page 2>&1); \
	  if [ -n "$$warnings" ]; then echo "$$page: $$warnings"; exit 1; fi; echo "$$page renders cleanly"; \
	done

# The Debian packages stydump (the commands, their manual pages and the JSON
# schema) and libsty-dev (what programs that use the library build with),
# built with the flags Debian builds its own packages with, every hardening
# on, less -g (the packages hold no debugging symbols); then their contents
# are checked and lintian passes them.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --get
package: deps
	cmake -S . -B build-package -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=/usr -DSTY_BUILD_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build build-package -j $(JOBS)
	rm -f build-package/*.deb
	cd build-package && cpack -G DEB
	tests/consumer/check_package.sh build-package

# Speed and memory against xxd; a measurement, not a test.
bench:
	bench/run.sh

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(GCC_SANITIZE_BUILD) $(FUZZ_BUILD) build-bench build-package build-clang build-run

# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer, in
# one build; any report fails the run. Built with clang, so that CI builds
# everything warning-free with both compilers. The tests labelled external
# (a browser or a synthesizer reading the tool's output) are left out: a test
# of the sanitizer build runs the tool as they do, without them. -O1, as the
# sanitizers' own guide advises, keeps the assertions of a debugging build and
# runs the tests several times as fast as -O0.
sanitize:
	CXX=clang++ cmake -S . -B $(SANITIZE_BUILD) -G "$(GENERATOR)" -DSTY_SANITIZE=ON -DSTY_WERROR=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -LE external

# The library and both tools as a user builds them with g++ and their own
# sanitizer flags, and the demo dumped and built again by them: g++ holds
# constant expressions to stricter rules under -fsanitize=undefined.
GCC_SANITIZE_BUILD ?= build-gcc-sanitize
sanitize-gcc:
	CXX=g++ cmake -S . -B $(GCC_SANITIZE_BUILD) -G "$(GENERATOR)" -DSTY_BUILD_TESTS=OFF -DSTY_WERROR=ON \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined"
	cmake --build $(GCC_SANITIZE_BUILD) -j $(JOBS)
	$(GCC_SANITIZE_BUILD)/stydump examples/demo.sty >/dev/null
	$(GCC_SANITIZE_BUILD)/stydump --json examples/demo.sty | $(GCC_SANITIZE_BUILD)/stybuild -o $(GCC_SANITIZE_BUILD)/demo.sty -
	cmp $(GCC_SANITIZE_BUILD)/demo.sty examples/demo.sty

$(FUZZ_BUILD)/CMakeCache.txt:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G "$(GENERATOR)" -DSTY_FUZZ=ON -DSTY_SANITIZE=ON -DSTY_WERROR=ON

FUZZERS ?= dump_fuzzer walk_fuzzer round_trip_fuzzer document_fuzzer outputs_fuzzer midi_import_fuzzer

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZERS) make_seeds

# A campaign of FUZZ_SECONDS (30 minutes unless given) of every fuzzer, side
# by side, each with FUZZ_JOBS workers, over the kept corpus.
FUZZ_JOBS ?= $(JOBS)
fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZERS)

# Forty seconds of every fuzzer from the seeds; any finding fails it.
fuzz-smoke: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) 40 1 $(FUZZERS)
