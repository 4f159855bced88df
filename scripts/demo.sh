#!/usr/bin/env bash
# Builds the project, runs the demo host, then writes the demo project and its
# bank with the fixture writers and plays its events, then its music, through
# kwav-play: on the sound device when one opens, else into WAV files.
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
# Plays on the sound device, or into $out/NAME.wav when none opens.
play() {
    local name=$1
    shift
    if [ "$device" = yes ]; then
        local status=0
        build/release/bin/kwav-play "$@" || status=$?
        # 60: no sound device opens here; any other failure is the demo's own.
        [ "$status" -ne 60 ] && return "$status"
        echo "writing into $out/$name.wav instead"
    fi
    build/release/bin/kwav-play "$@" --wav "$out/$name.wav"
}
play kwav-play "$out/demo.kwe" "${events[@]}" "${params[@]}" --seconds 4
# The composition: a calm bar, then the tense theme once the intensity is up.
play kwav-music "$out/demo.kwe" --cue calm --music-param intensity=1 --seconds 8
