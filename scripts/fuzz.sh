#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, side by side,
# seeded from fuzz/corpus/<name> and from the target's seed program
# (seed_<name>; seeds are written by our own writers). A target without
# seeds is an error. A target that stops (a crash, a sanitizer report, a
# leak, a time-out) fails the run; its log and its reproducer are kept in
# <build>/fuzz-findings/<name>/.
#   fuzz.sh BUILD [SECONDS] [PARALLEL]
set -uo pipefail
dir=$1; seconds=${2:-30}
parallel=${3:-${KWAV_FUZZ_PARALLEL:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}}
findings="$dir/fuzz-findings"
rm -rf "$findings"
mkdir -p "$findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# One target: fuzz it, keep the log and reproducer when it fails.
fuzz_one() {   # binary
    local bin=$1 name=${1##*/fuzz_}
    local kept="$findings/$name" work seeds=()
    work=$(mktemp -d)
    mkdir -p "$kept" "$work/corpus"
    [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
    if [ -x "$dir/bin/seed_$name" ]; then
        mkdir -p "$work/seed"
        "$dir/bin/seed_$name" "$work/seed" > /dev/null
        seeds+=("$work/seed")
    fi
    if [ ${#seeds[@]} -eq 0 ]; then
        echo "FAIL $name: no seeds (fuzz/corpus/$name or seed_$name)" | tee "$kept/log"
        rm -rf "$work"
        return 1
    fi
    "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$kept/" "$work/corpus" "${seeds[@]}" > "$kept/log" 2>&1
    local rc=$?
    rm -rf "$work"
    if [ $rc -ne 0 ] || grep -q "runtime error:\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$kept/log"; then
        echo "FAIL $name (exit $rc): log and reproducer in $kept"
        grep -m 3 "runtime error:\|ERROR:\|SUMMARY" "$kept/log"
        return 1
    fi
    echo "ok   $name: $(grep -m1 'stat::number_of_executed_units' "$kept/log" | awk '{print $2}') runs in ${seconds}s"
    rm -rf "$kept"
}

bins=()
for bin in "$dir"/bin/fuzz_*; do [ -x "$bin" ] && bins+=("$bin"); done
echo "fuzzing ${#bins[@]} targets for ${seconds}s each, $parallel at a time"
for bin in "${bins[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    fuzz_one "$bin" &
done
wait
# A target that failed left its folder of findings behind.
if [ -n "$(ls -A "$findings")" ]; then
    echo "fuzzing failed: see $findings"
    exit 1
fi
rmdir "$findings"
echo "every fuzz target ran clean"
