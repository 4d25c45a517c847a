# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# Front door: `make test` on a fresh clone installs, builds and tests everything.
BUILD    ?= build
TYPE     ?= RelWithDebInfo
WERROR   ?= OFF
SANITIZE ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=$(TYPE) -DSEVENSEG_WERROR=$(WERROR) -DSEVENSEG_SANITIZE=$(SANITIZE)

export QT_QPA_PLATFORM ?= offscreen

.PHONY: all deps configure build quiet-build test test-sanitize format format-check bench clean \
        screenshot run run-show install uninstall package test-install test-kernel \
        test-tsan test-clang

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: format-check build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(MAKE) test BUILD=build-sanitize TYPE=Debug SANITIZE=ON

format-check: deps
	@scripts/check-format

format: deps
	git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs clang-format -i

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target 7segment-bench 7segment-cycle-bench 7segment-board
	LPTDLL_BACKEND=none build-bench/bin/7segment-bench

# Into PREFIX (default /usr/local), under DESTDIR when it is set.
install: build
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	@# The folders this install will make, from a trial install into a scratch
	@# folder, so that uninstall removes those and no others.
	@stage=$$(mktemp -d) && DESTDIR=$$stage cmake --install $(BUILD) >/dev/null && \
	    (cd $$stage && find . -mindepth 1 -type d | sed 's|^\.||') | while read -r dir; do \
	        [ -d "$(DESTDIR)$$dir" ] || echo "$(DESTDIR)$$dir"; done >$(BUILD)/install_dirs.txt; \
	    rm -rf $$stage
	cmake --install $(BUILD)

# Removes what the last install put in place, as its manifest lists it.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "make uninstall: nothing installed from $(BUILD)" >&2; exit 1; }
	@xargs -d '\n' rm -vf < $(BUILD)/install_manifest.txt
	@# The folders the install made, deepest first, where they are empty now.
	@if [ -f $(BUILD)/install_dirs.txt ]; then sort -r $(BUILD)/install_dirs.txt | \
	    while read -r dir; do rmdir "$$dir" 2>/dev/null && echo "removed folder $$dir"; done; \
	    rm -f $(BUILD)/install_dirs.txt; fi; true
	@rm -f $(BUILD)/install_manifest.txt

# The Debian packages for /usr (7segment, liblptdll1, liblptdll-dev), from a
# tree of their own built as the release preset says.
package: deps
	cmake --preset release -DSEVENSEG_WERROR=$(WERROR)
	cmake --build --preset release -j $(JOBS)
	scripts/build-debs build-package build-package

# The tests that run threads (the driver's turns, the board's server and its
# drain, the trace's writer, the ring) under ThreadSanitizer.
TSAN_TESTS = hardware_test boardmodel_test lptdll_test
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEVENSEG_TSAN=ON \
	    -DSEVENSEG_BENCHMARKS=OFF -DSEVENSEG_WERROR=$(WERROR)
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    ctest --output-on-failure -j $(JOBS) -E _NOT_BUILT

# Everything built by clang as well, warnings as errors, and its unit tests run.
test-clang: deps
	CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DSEVENSEG_BENCHMARKS=OFF -DSEVENSEG_WERROR=ON
	cmake --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS) -L unit

# The programs on Debian's own kernel under QEMU, with its parport stack (README).
test-kernel: build
	scripts/kernel-test $(BUILD)

# Installs into a scratch folder and builds the package, and checks both.
test-install: build package
	scripts/check-install $(BUILD) build-package

clean:
	rm -rf build build-sanitize build-tsan build-clang build-bench build-package screenshots

# The window offscreen, idle and running 1234 on a virtual board, into screenshots/.
screenshot: build
	@scripts/screenshots $(BUILD)/bin screenshots

# The build behind the run targets: its output goes to a log, shown only when it
# fails; skipped at once when the programs are newer than their sources.
quiet-build:
	@scripts/built-and-current $(BUILD) && exit 0; \
	scripts/install-deps && mkdir -p $(BUILD) && \
	$(MAKE) --no-print-directory build >$(BUILD)/build.log 2>&1 && touch $(BUILD)/run-build.stamp || \
	    { cat $(BUILD)/build.log; echo "make: the build failed (log: $(BUILD)/build.log)" >&2; exit 1; }

# TRACE=run.vcd: the board also writes a trace of the lines (see README).
run: quiet-build
	@scripts/run $(BUILD)/bin window $(TRACE)

# The clock of 7segment-show on a virtual board's window.
run-show: quiet-build
	@scripts/run $(BUILD)/bin show
