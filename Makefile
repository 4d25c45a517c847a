# Front door: `make test` on a fresh clone installs, builds and tests everything.
BUILD    ?= build
TYPE     ?= RelWithDebInfo
WERROR   ?= OFF
SANITIZE ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=$(TYPE) -DSEVENSEG_WERROR=$(WERROR) -DSEVENSEG_SANITIZE=$(SANITIZE)

export QT_QPA_PLATFORM ?= offscreen

.PHONY: all deps configure build quiet-build test test-sanitize format format-check bench clean \
        screenshot run run-show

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
	cmake --build build-bench -j $(JOBS) --target 7segment-bench 7segment-cycle-bench
	LPTDLL_BACKEND=none build-bench/bin/7segment-bench

clean:
	rm -rf build build-sanitize build-bench

# The window offscreen, idle and running 1234 on a virtual board, into screenshots/.
screenshot: build
	@scripts/screenshots $(BUILD)/bin screenshots

# The build behind the run targets: its output goes to a log, shown only when it fails.
quiet-build: deps
	@mkdir -p $(BUILD)
	@$(MAKE) --no-print-directory build >$(BUILD)/build.log 2>&1 || \
	    { cat $(BUILD)/build.log; echo "make: the build failed (log: $(BUILD)/build.log)" >&2; exit 1; }

run: quiet-build
	@scripts/run $(BUILD)/bin

# The clock of 7segment-show on a virtual board's window.
run-show: quiet-build
	@scripts/run $(BUILD)/bin show
