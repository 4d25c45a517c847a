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
        test-tsan test-clang lint test-arm64

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake --preset dev -DSEVENSEG_WERROR=$(WERROR)

configure: deps
	cmake --preset dev -DSEVENSEG_WERROR=$(WERROR)

# Everything, or TARGETS alone. The stamp says to make run that its programs
# are current: made before the build starts, so that a source changed
# meanwhile is newer than it.
RUN_TARGETS := 7segment 7segment-board 7segment-show lptdll
build: deps $(BUILD)/CMakeCache.txt
	@touch $(BUILD)/run-build.stamp.new
	cmake --build --preset dev -j $(JOBS) $(if $(TARGETS),--target $(TARGETS))
	@mv $(BUILD)/run-build.stamp.new $(BUILD)/run-build.stamp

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

# Into PREFIX (default /usr/local), under DESTDIR when it is set. Each
# DESTDIR and PREFIX gets a record of its own of what went where, so that an
# uninstall removes what the install with the same DESTDIR and PREFIX put
# there, and nothing of any other.
INSTALL_RECORD = $(BUILD)/installs/$(shell printf '%s|%s' '$(DESTDIR)' '$(PREFIX)' | md5sum | cut -c1-16)

install: build
	cmake --preset dev -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build --preset dev -j $(JOBS)
	@mkdir -p $(BUILD)/installs
	@# The folders this install will make, from a trial install into a scratch
	@# folder, so that uninstall removes those and no others.
	@stage=$$(mktemp -d) && DESTDIR=$$stage cmake --install $(BUILD) >/dev/null && \
	    (cd $$stage && find . -mindepth 1 -type d | sed 's|^\.||') | while read -r dir; do \
	        [ -d "$(DESTDIR)$$dir" ] || echo "$(DESTDIR)$$dir"; done >>$(INSTALL_RECORD).dirs; \
	    rm -rf $$stage
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD)
	@# CMake's manifest names the files without DESTDIR.
	@sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt >$(INSTALL_RECORD).files
	@printf "DESTDIR='%s' PREFIX='%s'\n" '$(DESTDIR)' '$(PREFIX)' >$(INSTALL_RECORD).where

# Removes what the install with the same DESTDIR and PREFIX put in place.
uninstall:
	@test -f $(INSTALL_RECORD).files || { \
	    echo "make uninstall: nothing was installed from $(BUILD) with DESTDIR='$(DESTDIR)' PREFIX='$(PREFIX)'" >&2; \
	    if ls $(BUILD)/installs/*.where >/dev/null 2>&1; then \
	        echo "  installs made from it (give the same to make uninstall):" >&2; \
	        sed 's/^/    /' $(BUILD)/installs/*.where >&2; fi; exit 1; }
	@xargs -d '\n' rm -vf < $(INSTALL_RECORD).files
	@# The folders the install made, deepest first, where they are empty now.
	@if [ -f $(INSTALL_RECORD).dirs ]; then sort -ru $(INSTALL_RECORD).dirs | \
	    while read -r dir; do rmdir "$$dir" 2>/dev/null && echo "removed folder $$dir"; done; fi; true
	@rm -f $(INSTALL_RECORD).files $(INSTALL_RECORD).dirs $(INSTALL_RECORD).where

# The Debian packages (7segment, liblptdll1, liblptdll-dev and their debug
# symbols) with dpkg-buildpackage and debhelper (debian/), and the source
# package, into build-package; ARCH=arm64 for another architecture (its
# cross toolchain and build packages installed first, as for test-arm64).
package: deps
ifneq ($(ARCH),)
	@scripts/install-deps $(ARCH)
endif
	scripts/package build-package $(ARCH)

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

# Everything cross-built for arm64 (a Raspberry Pi's architecture), its unit
# tests run under qemu-user, and its packages made and checked by lintian.
test-arm64:
	@scripts/install-deps arm64
	cmake --preset arm64 -DSEVENSEG_WERROR=$(WERROR)
	cmake --build --preset arm64 -j $(JOBS)
	ctest --preset arm64 -j $(JOBS)
	scripts/package build-package-arm64 arm64
	sh tests/packaging/arm64-finder.sh build-package-arm64
	@lintian --pedantic -I build-package-arm64/*.changes 2>&1 | grep '^[EW]:' && exit 1 || \
	    echo "test-arm64: lintian finds no error or warning in the arm64 packages"

# The programs on Debian's own kernel under QEMU, with its parport stack (docs/development.md).
test-kernel: build
	scripts/kernel-test $(BUILD)

# Installs into a scratch folder and builds the package, and checks both.
test-install: build package
	scripts/check-install $(BUILD) build-package

clean:
	rm -rf build build-sanitize build-tsan build-clang build-bench build-package build-arm64 \
	    build-package-arm64 screenshots

# The window offscreen, idle and running 1234 on a virtual board, into screenshots/.
screenshot: build
	@scripts/screenshots $(BUILD)/bin screenshots

# The build behind the run targets, of their programs alone: its output goes to
# a log, shown only when it fails, and how far it has got to the terminal;
# skipped at once when the programs are newer than their sources (as after
# make test). Where there is
# no display to run on, that is said first, before any build.
quiet-build:
	@[ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ] || { \
	    echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2; \
	    echo "  Run it on a desktop, or headless under xvfb-run: xvfb-run make run" >&2; exit 1; }
	@scripts/built-and-current $(BUILD) && exit 0; \
	echo "make run: bringing the build up to date first (its log: $(BUILD)/build.log)"; \
	scripts/install-deps && mkdir -p $(BUILD) && rm -f $(BUILD)/build.done && : >$(BUILD)/build.log && \
	{ $(MAKE) --no-print-directory build TARGETS="$(RUN_TARGETS)" 2>&1 && touch $(BUILD)/build.done; } | \
	    scripts/progress "make run" $(BUILD)/build.log; \
	[ -f $(BUILD)/build.done ] && rm -f $(BUILD)/build.done || \
	    { cat $(BUILD)/build.log; echo "make run: the build failed (log: $(BUILD)/build.log)" >&2; exit 1; }

# TRACE=run.vcd: the board also writes a trace of the lines (docs/virtual-board.md).
run: quiet-build
	@scripts/run $(BUILD)/bin window $(TRACE)

# The clock of 7segment-show on a virtual board's window.
run-show: quiet-build
	@scripts/run $(BUILD)/bin show
