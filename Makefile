# The two commands: `make run` and `make test`. Both install what is missing,
# configure once and build only what changed.
BUILD ?= build
BENCH_BUILD ?= build-release
JOBS ?= $(shell nproc)

.PHONY: run test build setup configure bench fuzz clean

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null

configure: setup $(BUILD)/build.ninja

build: configure
	@ninja -C $(BUILD) --quiet

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display here: starting Velmo under Xvfb (a virtual display)."; \
	  scripts/with_display.sh $(BUILD)/out/velmo; \
	else \
	  $(BUILD)/out/velmo; \
	fi

# Benchmarks: an optimised build without sanitizers; not part of `make test`.
bench: setup
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_SANITIZE=OFF \
	  -DVELMO_TESTS=OFF -DVELMO_BENCH=ON >/dev/null
	@ninja -C $(BENCH_BUILD) --quiet
	@for b in $(BENCH_BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# Fuzzing: every reader of outside input under libFuzzer (clang), each for
# FUZZ_SECONDS (60); not part of `make test`. See scripts/fuzz.sh.
FUZZ_SECONDS ?= 60
fuzz: setup
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
