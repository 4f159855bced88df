#!/usr/bin/env bash
# Builds and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, once under ThreadSanitizer,
# and the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

run_suite() {   # name, ctest arguments...
    local dir=$1; shift
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

echo "== normal build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKWAV_WERROR=ON > /dev/null
cmake --build build/release
run_suite build/release

echo "== installed package: the example hosts, built against a temporary prefix"
bash scripts/check_package.sh build/release

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKWAV_SANITIZE=ON -DKWAV_BENCH=OFF -DKWAV_WERROR=ON > /dev/null
cmake --build build/asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    run_suite build/asan

echo "== ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKWAV_TSAN=ON -DKWAV_BENCH=OFF -DKWAV_WERROR=ON > /dev/null
cmake --build build/tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite build/tsan

if [ -d fuzz ] && ls fuzz/*.cpp > /dev/null 2>&1; then
    echo "== fuzz targets"
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKWAV_FUZZ=ON -DKWAV_BENCH=OFF -DKWAV_WERROR=OFF > /dev/null
    cmake --build build/fuzz
    # Side by side, so that each target gets a minute within the time.
    bash scripts/fuzz.sh build/fuzz "${KWAV_FUZZ_SECONDS:-60}"
fi
echo "all suites passed"
