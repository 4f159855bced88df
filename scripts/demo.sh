#!/usr/bin/env bash
# Builds the project and runs the demo host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKWAV_BENCH=OFF > /dev/null
cmake --build build/release --target kwav-demo
exec build/release/bin/kwav-demo "$@"
