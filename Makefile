# SPDX-FileCopyrightText: 2026 The 7segment developers
# SPDX-License-Identifier: MIT
# Front door: `make test` on a fresh clone installs, builds and tests everything.
# Every tree's settings are CMakePresets.json's; this file only calls them.
BUILD    := build
WERROR   ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local

export QT_QPA_PLATFORM ?= offscreen

.PHONY: all deps configure build quiet-build test test-sanitize format format-check bench clean \
        screenshot run run-show install uninstall package test-install test-kernel \
        test-tsan test-clang lint

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake --preset dev -DSEVENSEG_WERROR=$(WERROR)

configure: deps
	cmake --preset dev -DSEVENSEG_WERROR=$(WERROR)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build --preset dev -j $(JOBS)

test: format-check build
	ctest --preset dev -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake --preset asan -DSEVENSEG_WERROR=$(WERROR)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# What reuse, shellcheck and clang-tidy say of the tree (CONTRIBUTING.md).
lint: build
	scripts/lint $(BUILD)

format-check: deps
	@scripts/check-format

format: deps
	git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs clang-format -i

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	LPTDLL_BACKEND=none build-bench/bin/7segment-bench

# Into PREFIX (default /usr/local), under DESTDIR when it is set.
install: build
	cmake --preset dev -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build --preset dev -j $(JOBS)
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
test-tsan: deps
	cmake --preset tsan -DSEVENSEG_WERROR=$(WERROR)
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# Everything built by clang as well, warnings as errors, and its unit tests run.
test-clang: deps
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

# The programs on Debian's own kernel under QEMU, with its parport stack (docs/development.md).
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

# TRACE=run.vcd: the board also writes a trace of the lines (docs/virtual-board.md).
run: quiet-build
	@scripts/run $(BUILD)/bin window $(TRACE)

# The clock of 7segment-show on a virtual board's window.
run-show: quiet-build
	@scripts/run $(BUILD)/bin show
