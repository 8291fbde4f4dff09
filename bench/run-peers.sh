#!/usr/bin/env bash
# Times the corpus benchmark beside the peer MIME libraries in one sitting.
#
# usage: bench/run-peers.sh [RUNS]
#   RUNS  timed runs per peer and mode (default 5), after one warm-up
# env:   BUILD=DIR  release build directory (default build-peers beside bench/)
#        PIN=N      passed on to the peers' run.sh (pins every run to CPU N)
#        PEERS=...  passed on to the peers' run.sh
#
# Installs the peers' Debian packages (with sudo when not root), builds the
# library and its corpus benchmark in release mode, then runs the peers'
# run.sh with our benchmark added, so every ratio comes from the same sitting.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
PEERS_DIR="$(cd "$ROOT/../shared/peers" && pwd)"
BUILD="${BUILD:-$ROOT/build-peers}"
RUNS="${1:-5}"

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
PACKAGES=(cmake g++ qtbase5-dev libbenchmark-dev libgmime-3.0-dev libmimetic-dev libvmime-dev zlib1g-dev xz-utils)
if ! dpkg -s "${PACKAGES[@]}" >/dev/null 2>&1; then
  "${SUDO[@]}" apt-get update
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${PACKAGES[@]}"
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELIN_BUILD_BENCH=ON \
  -DVELIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target corpus_bench

EXTRA="velin|$BUILD/bench/corpus_bench${EXTRA:+;$EXTRA}" "$PEERS_DIR/run.sh" "" "$RUNS"
