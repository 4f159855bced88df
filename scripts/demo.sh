#!/usr/bin/env bash
# Builds the project, runs the demo host, then writes the demo project and its
# bank with the fixture writers and plays its events through kwav-play: on the
# sound device when one opens, else into a WAV file.
set -euo pipefail
# A file name given as an argument is taken from the folder the script was
# started in, not from the project folder it builds in.
start=$PWD
args=()
for arg in "$@"; do
    case "$arg" in
        -*|/*) args+=("$arg") ;;
        *) args+=("$start/$arg") ;;
    esac
done
set -- ${args[@]+"${args[@]}"}
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKWAV_BENCH=OFF > /dev/null
cmake --build build/release --target kwav-demo kwav-make-demo kwav-play
build/release/bin/kwav-demo "$@"

out=build/release
events=(demo/sfx/tone demo/sfx/blips demo/sfx/chime demo/sfx/hum demo/sfx/drive)
# The complex event moves: its parameter crossfades two layers over the four seconds.
params=(--param speed=0:1:4)
build/release/bin/kwav-make-demo "$out"
device=yes
for arg in "$@"; do
    [ "$arg" = "--no-device" ] && device=no
done
if [ "$device" = yes ]; then
    status=0
    build/release/bin/kwav-play "$out/demo.kwe" "${events[@]}" "${params[@]}" --seconds 4 || status=$?
    # 60: no sound device opens here; any other failure is the demo's own.
    [ "$status" -ne 60 ] && exit "$status"
    echo "writing the events into $out/kwav-play.wav instead"
fi
exec build/release/bin/kwav-play "$out/demo.kwe" "${events[@]}" "${params[@]}" --wav "$out/kwav-play.wav" --seconds 4
