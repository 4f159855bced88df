#!/usr/bin/env bash
# check_package.sh BUILD: installs the build into a temporary prefix, builds
# the example hosts against it (CMake's find_package, and the C host once more
# with pkg-config) and runs them. Nothing of the build tree is visible to
# them: they must find everything in the prefix.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null
libdir=$(dirname "$(find "$prefix" -name 'libkwavlo.so' | head -n 1)")

cmake -S examples -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$work/examples" > /dev/null
mkdir -p "$work/demo"
"$prefix/bin/kwav-make-demo" "$work/demo" > /dev/null
"$work/examples/kwav-render-event" "$work/demo/demo.kwe" demo/sfx/tone "$work/tone.wav" 1
"$work/examples/kwav-c-host" "$work/demo/demo.kwe" "$work/c.wav"

export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -std=c99 -Wall -Wextra -pedantic -Werror examples/c_host/main.c -o "$work/c-host-pkgconfig" \
    $(pkg-config --cflags --libs kwavevent) -Wl,-rpath,"$libdir"
"$work/c-host-pkgconfig" "$work/demo/demo.kwe" "$work/c2.wav"

# The hosts and the installed player load the prefix's libraries.
for bin in "$work/examples/kwav-render-event" "$work/c-host-pkgconfig" "$prefix/bin/kwav-play"; do
    if ldd "$bin" | grep 'libkwav' | grep -qv "$prefix"; then
        echo "$bin loads a library from outside the prefix:"; ldd "$bin" | grep libkwav; exit 1
    fi
done
echo "package ok: $(cd "$prefix" && find . -type f | wc -l) files installed"
