# The two commands: `make run` and `make test`. Both install what is missing,
# configure once and build only what changed.
BUILD ?= build
BENCH_BUILD ?= build-release
# `make run`: the optimised program without sanitizers, in a folder of its own
# (shared with the benchmarks, which use the same settings).
RUN_BUILD ?= $(BENCH_BUILD)
JOBS ?= $(shell nproc)

.PHONY: run test build setup configure bench fuzz clean run-build

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null

configure: setup $(BUILD)/build.ninja

build: configure
	@ninja -C $(BUILD) --quiet

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

$(RUN_BUILD)/build.ninja:
	@cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_SANITIZE=OFF \
	  -DVELMO_TESTS=OFF >/dev/null

run-build: setup $(RUN_BUILD)/build.ninja
	@ninja -C $(RUN_BUILD) --quiet velmo

# A plain command (no shell between make and the script), so that Ctrl+C ends
# the program and the run without an error from make.
run: run-build
	@scripts/run.sh $(RUN_BUILD)/out/velmo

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
	rm -rf $(BUILD) $(BENCH_BUILD) $(RUN_BUILD)
