#!/usr/bin/env bash
# Builds the fuzz targets with clang (a configuration of its own, build-fuzz)
# and runs each for a set time. Installs clang and its fuzzer runtime from
# Debian when they are missing. Not part of `make test`.
#   FUZZ_SECONDS   seconds per target (60)
#   FUZZ_TARGETS   the targets to run (all)
#   FUZZ_JOBS      build jobs (4)
#   FUZZ_BUILD     the build folder (build-fuzz)
# Findings (crash-*, leak-*, timeout-*) land in $FUZZ_BUILD/findings/<target>/;
# new inputs of a run stay in $FUZZ_BUILD/corpus/<target>/, the committed seeds
# in fuzz/corpus/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-4}
build=${FUZZ_BUILD:-build-fuzz}

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

fuzzer_runtime() {
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null
}

if ! command -v clang++ >/dev/null 2>&1 || ! fuzzer_runtime; then
  echo "fuzz: installing clang and its fuzzer runtime"
  export DEBIAN_FRONTEND=noninteractive
  sudo_ apt-get update -qq >/dev/null
  sudo_ apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null ||
    sudo_ apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMO_FUZZ=ON -DVELMO_TESTS=OFF -DVELMO_SANITIZE=OFF -DVELMO_TEST_HOOKS=OFF >/dev/null
fi
nice ninja -C "$build" -j "$jobs" --quiet fuzz_all

targets=${FUZZ_TARGETS:-$(cd fuzz/corpus && ls)}
found=0
for t in $targets; do
  work="$build/corpus/$t" findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  log="$build/findings/$t.log"
  echo "== fuzz_$t: ${seconds}s"
  status=0
  nice "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  execs=$(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  echo "   executions: ${execs:-?}"
  if [ "$status" -ne 0 ] || compgen -G "$findings/*" >/dev/null; then
    found=1
    echo "   FINDING (exit $status), log $log:"
    grep -m3 -E 'ERROR|runtime error|deadly signal|Test unit written' "$log" | sed 's/^/   /'
  fi
done
exit "$found"
