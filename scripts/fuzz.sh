#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, seeded from
# fuzz/corpus/<name> when it exists (seeds are written by our own writers).
set -euo pipefail
dir=$1; seconds=${2:-30}
for bin in "$dir"/bin/fuzz_*; do
    [ -x "$bin" ] || continue
    name=${bin##*/fuzz_}
    work=$(mktemp -d)
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    if [ -x "$dir/bin/seed_$name" ]; then mkdir -p "$work/seed"; "$dir/bin/seed_$name" "$work/seed"; seeds+=("$work/seed"); fi
    echo "fuzzing $name for ${seconds}s"
    ASAN_OPTIONS=detect_leaks=1 "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/" "$work" "${seeds[@]}" 2>&1 | tail -n 3
    rm -rf "$work"
done
