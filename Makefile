# Two commands for people: `make run` builds and serves the demo in example/, `make test` builds
# and runs every test. Both go through the CMake presets in CMakePresets.json.

PORT ?= 8080
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
BUILD_DIR := build

.PHONY: all build test fuzz run package clean

all: build

build:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# Each step is one line, run in order; a further test suite is one more line at the end.
test:
	bash scripts/install-deps.sh
	$(MAKE) build
	ctest --preset default
	cmake --preset asan && cmake --build --preset asan -j $(JOBS) && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --preset asan
	bash scripts/fuzz.sh 20

# Every fuzz target for a minute (scripts/fuzz.sh SECONDS for another bound).
fuzz:
	bash scripts/install-deps.sh build hardening
	bash scripts/fuzz.sh 60

run:
	bash scripts/install-deps.sh build site
	$(MAKE) build
	if [ -f scripts/build-site.sh ]; then bash scripts/build-site.sh; fi
	@echo "defview demo: open http://localhost:$(PORT)/"
	cd example && exec ../$(BUILD_DIR)/defview -p $(PORT) -static ../$(BUILD_DIR)/site -docs docs

# The Debian package of a release build: build-release/defview_VERSION_ARCH.deb.
package:
	bash scripts/install-deps.sh build site package
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target package

clean:
	rm -rf $(BUILD_DIR) build-release build-asan build-tsan build-fuzz
