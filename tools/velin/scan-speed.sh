#!/bin/sh
# Times `velin scan` over the real-message corpus with 1, 2, 4 and 8 threads
# and prints the median wall time of each and its speed-up over one thread.
#
# usage: tools/velin/scan-speed.sh VELIN [RUNS]
#   VELIN  the velin binary of a release build (build-release/tools/velin/velin)
#   RUNS   runs per thread count (default 15), after one warm-up run
# env: VELIN_CORPUS_ARCHIVE (default ../shared/corpus/spamassassin.tar.xz)
set -eu

velin=$1
runs=${2:-15}
here=$(cd "$(dirname "$0")/../.." && pwd)
archive=${VELIN_CORPUS_ARCHIVE:-$here/../shared/corpus/spamassassin.tar.xz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar xJf "$archive" -C "$work"
corpus="$work/spamassassin"

# median_wall N: the median of RUNS wall times of `velin -j N scan`, in seconds.
median_wall() {
    "$velin" -j "$1" scan "$corpus" > /dev/null
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s.%N)
        "$velin" -j "$1" scan "$corpus" > /dev/null
        end=$(date +%s.%N)
        awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
        i=$((i + 1))
    done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

echo "messages: $("$velin" scan -f %n "$corpus" | wc -l)"
one=$(median_wall 1)
for jobs in 1 2 4 8; do
    t=$([ "$jobs" -eq 1 ] && echo "$one" || median_wall "$jobs")
    awk -v j="$jobs" -v t="$t" -v one="$one" 'BEGIN { printf "-j %s  %.3f s  %.2fx\n", j, t, one / t }'
done
