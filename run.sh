#!/bin/sh
# Runs the velin tool: ./run.sh [COMMAND ARGS...]
#
# On a Debian machine it first installs what the build needs and is missing
# (through sudo when not root). The release build is configured and built in
# build-release/ on the first call; later calls reuse it (an unchanged tree
# builds in a moment). With no arguments it shows the sample message that
# ships in tools/velin/samples/ and prints the usage.
#
# env: JOBS (parallel build jobs, default: the number of CPUs).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build="$here/build-release"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

if command -v dpkg-query > /dev/null 2>&1; then
    need=""
    for pkg in cmake g++ make qtbase5-dev pkg-config gettext; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            need="$need $pkg"
    done
    if [ -n "$need" ]; then
        echo "run.sh: installing$need" >&2
        if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
        $SUDO apt-get update > /dev/null
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $need > /dev/null
    fi
fi

mkdir -p "$build"
log="$build/run-build.log"
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "run.sh: building velin (release) in $build, once" >&2
    if ! cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELIN_BUILD_TESTS=OFF > "$log" 2>&1; then
        cat "$log" >&2
        rm -f "$build/CMakeCache.txt"
        exit 1
    fi
fi
if ! cmake --build "$build" -j "$jobs" > "$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi

# The program runs from a staged install in build-release/stage, not from the
# build tree: CMake ends a build-tree program's library search path with an
# empty entry, which has the loader look in the current directory (wherever
# the caller stands) before the system's libraries. The staged program has
# no search path of its own and finds our library through an absolute one.
stage="$build/stage"
if ! cmake --install "$build" --prefix "$stage" > "$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
LD_LIBRARY_PATH="$stage/${libdir:-lib}"
export LD_LIBRARY_PATH
velin="$stage/bin/velin"
if [ $# -eq 0 ]; then
    "$velin" show "$here/tools/velin/samples/welcome.eml"
    echo
    exec "$velin" --help
fi
exec "$velin" "$@"
