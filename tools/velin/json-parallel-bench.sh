#!/usr/bin/env bash
# Runs `velin json` as a line filter over the real-message corpus under GNU
# parallel and under a Dask LocalCluster, with 1, 2 and 4 workers, checks
# that each run gives the same lines as one `velin -j 1 json` (the same
# multiset, every input once), and reports messages per second. Not part of
# the tests: it times things.
#
# usage: tools/velin/json-parallel-bench.sh [CHUNK]
#   CHUNK  paths per partition (default 1000)
# env:   BUILD=DIR   release build directory (default build-release)
#        CORPUS=DIR  unpacked corpus (default: ../shared/corpus/spamassassin.tar.xz
#                    unpacked into a temporary directory)
#        REPEAT=N    the corpus paths N times over (default 10), so that the
#                    engines' own start-up weighs less than the work
#
# Installs GNU parallel, python3-dask and python3-distributed from Debian
# when they are missing (with sudo when not root).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="${BUILD:-$ROOT/build-release}"
CHUNK="${1:-1000}"
REPEAT="${REPEAT:-10}"
VELIN="$(realpath -m "$BUILD/tools/velin/velin")"

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
PACKAGES=(parallel python3-dask python3-distributed)
if ! dpkg -s "${PACKAGES[@]}" >/dev/null 2>&1; then
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${PACKAGES[@]}" >/dev/null
fi

if [ ! -x "$VELIN" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELIN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target velin
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
if [ -z "${CORPUS:-}" ]; then
  tar xJf "$ROOT/../shared/corpus/spamassassin.tar.xz" -C "$WORK"
  CORPUS="$WORK/spamassassin"
fi
find "$CORPUS" -type f | LC_ALL=C sort > "$WORK/corpus"
for ((i = 0; i < REPEAT; i++)); do cat "$WORK/corpus"; done > "$WORK/paths"

now() { date +%s.%N; }
rate() { echo "scale=0; $1 / ($3 - $2)" | bc; }

# The reference: one process, one thread.
start=$(now)
"$VELIN" -j 1 json --allow-errors --files-from "$WORK/paths" > "$WORK/reference"
end=$(now)
messages=$(wc -l < "$WORK/reference")
LC_ALL=C sort "$WORK/reference" > "$WORK/reference.sorted"
echo "velin -j 1 json: $messages messages, $(rate "$messages" "$start" "$end") messages/s"

same_lines() {
  LC_ALL=C sort "$1" | cmp -s - "$WORK/reference.sorted"
}

for workers in 1 2 4; do
  start=$(now)
  parallel --pipe -N "$CHUNK" -j "$workers" --block 10M \
    "$VELIN" -j 1 json --allow-errors --files-from - < "$WORK/paths" > "$WORK/parallel.$workers"
  end=$(now)
  same_lines "$WORK/parallel.$workers" || { echo "GNU parallel, $workers workers: the lines differ" >&2; exit 1; }
  echo "GNU parallel, $workers worker(s): $(rate "$messages" "$start" "$end") messages/s"
done

# What RDD.pipe does, on Dask: each partition's elements as lines on the
# filter's stdin, the lines of its stdout back. Dask's worker processes
# import this file, so it is one.
cat > "$WORK/dask_pipe.py" <<'EOF'
import subprocess, sys, time
import dask.bag as db
from dask.distributed import Client, LocalCluster


def pipe(partition, velin):
    done = subprocess.run([velin, '-j', '1', 'json', '--allow-errors', '--files-from', '-'],
                          input=b'\n'.join(partition) + b'\n', stdout=subprocess.PIPE, check=True)
    return done.stdout.splitlines()


def main():
    velin, paths_file, chunk, workers, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    paths = [p for p in open(paths_file, 'rb').read().split(b'\n') if p]
    partitions = [paths[i:i + chunk] for i in range(0, len(paths), chunk)]
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster):
        bag = db.from_sequence(partitions, npartitions=len(partitions)).map(pipe, velin).flatten()
        start = time.time()
        lines = bag.compute()
        elapsed = time.time() - start
    with open(out, 'wb') as f:
        for line in lines:
            f.write(line + b'\n')
    print(f"Dask LocalCluster, {workers} worker(s): {int(len(lines) / elapsed)} messages/s")


if __name__ == '__main__':
    main()
EOF

for workers in 1 2 4; do
  # Debian's interpreter, which has Debian's Dask.
  /usr/bin/python3 "$WORK/dask_pipe.py" "$VELIN" "$WORK/paths" "$CHUNK" "$workers" "$WORK/dask.$workers"
  same_lines "$WORK/dask.$workers" || { echo "Dask, $workers workers: the lines differ" >&2; exit 1; }
done
