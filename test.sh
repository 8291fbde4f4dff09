#!/bin/sh
# What CI runs (.ci/run calls it). Installs what is missing on a Debian 12
# machine, then builds the library and its tests in three ways and runs every
# test through CTest, among them the replay of each fuzz target's seeds and
# saved regression inputs:
#   $BUILD_DIR          g++, debug, AddressSanitizer and UndefinedBehaviorSanitizer
#   $BUILD_DIR-clang    clang 14, debug, warnings as errors
#   $BUILD_DIR-release  g++, release, warnings as errors
# and builds the libFuzzer programs with clang 14 in $BUILD_DIR-fuzz, each run
# once over its seeds.
#
# env: BUILD_DIR (default build-test), JOBS (default: the number of CPUs).
set -eu

cd "$(dirname "$0")"
BUILD_DIR=${BUILD_DIR:-build-test}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# clang's sanitizer and libFuzzer runtimes are only recommended by clang-14.
need=""
for pkg in cmake g++ make qtbase5-dev xz-utils pkg-config clang-14 libclang-rt-14-dev man-db; do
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
