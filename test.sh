#!/bin/sh
# What CI runs (.ci/run calls it). Installs what is missing on a Debian 12
# machine, then builds the library and its tests in four ways and runs every
# test through CTest, among them the replay of each fuzz target's seeds and
# saved regression inputs:
#   $BUILD_DIR          Qt 5, g++, debug, AddressSanitizer and UndefinedBehaviorSanitizer
#   $BUILD_DIR-clang    Qt 5, clang 14, debug, warnings as errors
#   $BUILD_DIR-release  Qt 5, g++, release, warnings as errors
#   $BUILD_DIR-qt6      Qt 6, g++, release, warnings as errors
# then installs the Qt 5 and Qt 6 builds into one prefix and links a program
# against each, compares the exported interface with the committed ABI dump
# (abi/check-abi.sh, in $BUILD_DIR-abi), builds the API reference (fails on a
# Doxygen warning), builds the libFuzzer programs with clang 14 in
# $BUILD_DIR-fuzz, each run once over its seeds, and runs the README's
# ./run.sh (in build-release/), which must show the sample message.
#
# env: BUILD_DIR (default build-test), JOBS (default: the number of CPUs).
set -eu

cd "$(dirname "$0")"
BUILD_DIR=${BUILD_DIR:-build-test}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# clang's sanitizer and libFuzzer runtimes are only recommended by clang-14.
need=""
# Qt 6 Core 5 Compat has QTextCodec; gettext compiles and checks the
# catalogues; abigail-tools compares the ABI; doxygen builds the reference.
for pkg in cmake g++ make qtbase5-dev qt6-base-dev qt6-5compat-dev xz-utils pkg-config \
    clang-14 libclang-rt-14-dev man-db gettext abigail-tools doxygen; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
        need="$need $pkg"
done
if [ -n "$need" ]; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $need
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# build_and_test DIRECTORY CMAKE-OPTION...
build_and_test() {
    dir=$1
    shift
    echo "== $dir: $*"
    cmake -S . -B "$dir" -DVELIN_BUILD_TESTS=ON "$@"
    cmake --build "$dir" -j "$JOBS"
    ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}

build_and_test "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DVELIN_SANITIZE=ON
build_and_test "$BUILD_DIR-clang" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS=-Werror
build_and_test "$BUILD_DIR-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror
build_and_test "$BUILD_DIR-qt6" -DVELIN_QT_MAJOR=6 -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror

echo "== Qt 5 and Qt 6 packages side by side"
tests/install/check-coinstall.sh "$BUILD_DIR-release" "$BUILD_DIR-qt6"

echo "== exported interface against abi/libVelin.so.5.abi"
ABI_BUILD_DIR="$BUILD_DIR-abi" JOBS="$JOBS" abi/check-abi.sh

echo "== API reference (doc target)"
if ! cmake --build "$BUILD_DIR-release" --target doc; then
    echo "The API reference has warnings: document what they name in include/Velin/ and" >&2
    echo "re-run: cmake --build $BUILD_DIR-release --target doc" >&2
    exit 1
fi

# The libFuzzer programs, so that they keep building; -runs=0 runs each
# input once and stops.
fuzz_dir="$BUILD_DIR-fuzz"
echo "== $fuzz_dir: libFuzzer programs"
cmake -S . -B "$fuzz_dir" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELIN_FUZZ=ON -DVELIN_BUILD_TESTS=OFF
targets=$(sed -n 's/^\([a-z_]*\)[[:space:]].*/\1/p' fuzz/targets)
cmake --build "$fuzz_dir" -j "$JOBS" --target $(printf 'fuzz_%s ' $targets)
for target in $targets; do
    "$fuzz_dir/fuzz/fuzz_$target" -runs=0 "fuzz/seeds/$target"
done

# The README's run command on this tree: it builds the release configuration
# in build-release/ (or reuses it) and shows the sample message.
echo "== ./run.sh, the README's run command"
JOBS="$JOBS" ./run.sh > "$BUILD_DIR-run.log"
grep -q "the velin sample" "$BUILD_DIR-run.log" || {
    echo "./run.sh did not show the sample message (see $BUILD_DIR-run.log)" >&2
    exit 1
}
