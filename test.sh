#!/bin/sh
# Installs what is missing on a Debian 12 machine, builds the library and its
# tests with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every
# test through CTest.
set -eu

cd "$(dirname "$0")"
BUILD_DIR=${BUILD_DIR:-build-test}

need=""
for pkg in cmake g++ make qtbase5-dev xz-utils pkg-config; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
        need="$need $pkg"
done
if [ -n "$need" ]; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $need
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DVELIN_SANITIZE=ON -DVELIN_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs"
