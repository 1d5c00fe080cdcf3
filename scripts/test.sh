#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
#   1. the release build (the packager's -O3) with its unit, integration and UI tests;
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the libFuzzer targets (clang), each run for a fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${QUORVANE_FUZZ_SECONDS:-60}

bash scripts/install-deps.sh

echo "== release build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== sanitizer build"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON -DQUORVANE_BUILD_BENCHMARKS=OFF \
    -DQUORVANE_WERROR=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== fuzz build"
CC=clang-19 CXX=clang++-19 cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_FUZZ=ON \
    -DQUORVANE_WERROR=ON
cmake --build build/fuzz -j "$jobs"
shopt -s nullglob
for fuzzer in build/fuzz/fuzz/*_fuzzer; do
    name=$(basename "$fuzzer")
    echo "== fuzzing $name for ${fuzz_seconds}s"
    corpus=build/fuzz/corpus-$name
    mkdir -p "$corpus"
    seeds=()
    [[ -d quorvane-api/fuzz/seeds ]] && seeds=(quorvane-api/fuzz/seeds)
    "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" "${seeds[@]}"
done
echo "== all tests passed"
