#!/usr/bin/env bash
# Builds the project, runs the demo host, then writes the demo project with
# the project-file writers and plays its events through kwav-play.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKWAV_BENCH=OFF > /dev/null
cmake --build build/release --target kwav-demo kwav-make-demo kwav-play
build/release/bin/kwav-demo "$@"
build/release/bin/kwav-make-demo build/release/demo.kwe
build/release/bin/kwav-play build/release/demo.kwe demo/sfx/tone demo/sfx/blips --wav build/release/kwav-play.wav --seconds 4
exec build/release/bin/kwav-play build/release/demo.kwe demo/sfx/tone demo/sfx/blips --seconds 4
