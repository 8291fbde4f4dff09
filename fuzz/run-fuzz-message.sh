#!/bin/sh
# Builds the whole-message fuzzer with clang (AddressSanitizer, UBSan,
# libFuzzer) in build-fuzz and runs it for SECONDS seconds (default 60).
# FUZZ_FORK=N runs N fuzzing processes side by side. Every message of the
# real-message corpus, when present, is a seed (unpacked in the build
# directory only, without its mbox "From " line). Crashing inputs land in
# build-fuzz/crashes-message; keep each one, reduced to what breaks, as a
# file in tests/data/message-regressions/, which tst_content replays.
set -eu

cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELIN_FUZZ=ON -DVELIN_BUILD_TESTS=OFF -DVELIN_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzz_message

CORPUS="$BUILD_DIR/corpus-message"
SEEDS="$BUILD_DIR/seeds-message"
CRASHES="$BUILD_DIR/crashes-message"
mkdir -p "$CORPUS" "$SEEDS" "$CRASHES"
printf 'Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding: base64\n\naGk=\n--b--\n' \
    >"$SEEDS/seed-multipart"
for f in tests/data/message-regressions/*; do
    [ -f "$f" ] && cp "$f" "$SEEDS/"
done
ARCHIVE=../shared/corpus/spamassassin.tar.xz
if [ -f "$ARCHIVE" ] && [ ! -f "$SEEDS/.corpus-seeded" ]; then
    UNPACK=$(mktemp -d)
    tar xJf "$ARCHIVE" -C "$UNPACK"
    n=0
    find "$UNPACK" -type f -name '*.txt' | sort | while read -r message; do
        n=$((n + 1))
        sed -e '1{/^From /d}' "$message" >"$SEEDS/corpus-$n"
    done
    rm -rf "$UNPACK"
    touch "$SEEDS/.corpus-seeded"
fi

FORK_OPTION=""
if [ -n "${FUZZ_FORK:-}" ]; then
    FORK_OPTION="-fork=$FUZZ_FORK -ignore_crashes=1"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec "$BUILD_DIR/fuzz/fuzz_message" "$CORPUS" "$SEEDS" \
    -max_len=16384 -timeout=10 -rss_limit_mb=3072 \
    -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 \
    -artifact_prefix="$CRASHES/" $FORK_OPTION
