#!/bin/bash
# Times `velin scan` over the real-message corpus with 1, 2, 4 and 8 threads
# and prints the median wall time of each, its speed-up over one thread, and
# the median of the speed-ups of -j 4 over -j 1 taken round by round.
#
# The thread counts take turns (1 2 4 8 1 2 4 8 ...), so that a machine whose
# speed drifts during the measurement (other work starting or stopping)
# slows every count alike, and the paired speed-up compares runs made a
# moment apart. The clock is bash's own, read without starting a process.
#
# usage: tools/velin/scan-speed.sh VELIN [RUNS]
#   VELIN  the velin binary of a release build (build-release/tools/velin/velin)
#   RUNS   rounds (default 15), after one warm-up run of each count
# env: VELIN_CORPUS_ARCHIVE (default ../shared/corpus/spamassassin.tar.xz)
set -eu

velin=$1
runs=${2:-15}
counts="1 2 4 8"
here=$(cd "$(dirname "$0")/../.." && pwd)
archive=${VELIN_CORPUS_ARCHIVE:-$here/../shared/corpus/spamassassin.tar.xz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar xJf "$archive" -C "$work"
corpus="$work/spamassassin"

# wall N: the wall time of one `velin -j N scan`, in seconds.
wall() {
    local start=$EPOCHREALTIME
    "$velin" -j "$1" scan "$corpus" > /dev/null
    local end=$EPOCHREALTIME
    # The clock's decimal separator is the locale's.
    awk -v a="${start/,/.}" -v b="${end/,/.}" 'BEGIN { printf "%.5f\n", b - a }'
}

# median FILE: the median of the numbers in FILE, one a line.
median() {
    sort -g "$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

echo "messages: $("$velin" scan -f %n "$corpus" | wc -l)"
for jobs in $counts; do
    "$velin" -j "$jobs" scan "$corpus" > /dev/null
done
round=0
while [ "$round" -lt "$runs" ]; do
    for jobs in $counts; do
        wall "$jobs" >> "$work/times-$jobs"
    done
    round=$((round + 1))
done

one=$(median "$work/times-1")
for jobs in $counts; do
    t=$(median "$work/times-$jobs")
    awk -v j="$jobs" -v t="$t" -v one="$one" 'BEGIN { printf "-j %s  %.3f s  %.2fx\n", j, t, one / t }'
done
paste "$work/times-1" "$work/times-4" | awk '{ print $1 / $2 }' > "$work/paired"
awk -v r="$(median "$work/paired")" 'BEGIN { printf "-j 4 over -j 1, paired: %.2fx\n", r }'
