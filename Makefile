# make run: install what building needs, build the release binary, run the service in the foreground.
# make test: install what testing needs too, build with sanitizers, run every test through ctest.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: run test run-deps test-deps release test-build bench fuzz clean

run-deps:
	@$(SUDO) bash scripts/install-deps.sh run

test-deps:
	@$(SUDO) bash scripts/install-deps.sh test

release: run-deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_STATIC=ON -DTARNVALE_TESTS=OFF -DTARNVALE_BENCHMARKS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target tarnvale

run: release
	exec $(RELEASE_DIR)/modules/tarnvale/tarnvale

test-build: test-deps
	bash scripts/install-npm-deps.sh
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVALE_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

# The end-to-end runs that use up every descriptor need a binary without sanitizers.
test: test-build release
	cd $(TEST_DIR) && TARNVALE_RELEASE_BINARY=$(CURDIR)/$(RELEASE_DIR)/modules/tarnvale/tarnvale \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# The micro-benchmarks, from a release build of their own with the load generator beside them
# (bench/run.sh and the memory scripts use the same folder).
bench: test-deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNVALE_STATIC=ON -DTARNVALE_TESTS=OFF -DTARNVALE_BENCHMARKS=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/modules/tarnvale/tarnvale_*_benchmark; do echo "== $$b"; $$b; done

clean:
	rm -rf build
