#!/bin/sh
# Builds the header-text fuzzer with clang (AddressSanitizer, UBSan,
# libFuzzer) in build-fuzz and runs it for SECONDS seconds (default 60).
# FUZZ_FORK=N runs N fuzzing processes side by side. Crashing inputs land
# in build-fuzz/crashes; keep each one as a file in
# tests/data/fuzz-regressions/, which the unit tests replay.
set -eu

cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELIN_FUZZ=ON -DVELIN_BUILD_TESTS=OFF -DVELIN_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzz_header_text

CORPUS="$BUILD_DIR/corpus"
CRASHES="$BUILD_DIR/crashes"
mkdir -p "$CORPUS" "$CRASHES"
# Seeds: a few realistic header values, and every saved regression input.
printf 'Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?= =?utf-8?b?w6Q=?=\n' >"$CORPUS/seed-subject"
printf '"Doe, John" (work) <john@host>, =?iso-8859-1?q?Andr=E9?= <a@b>' >"$CORPUS/seed-phrase"
printf '; title*0*=iso-8859-1'"'"'en'"'"'This%%20is; title*1*=%%2A; title*2="it!"; name=text/plain' \
    >"$CORPUS/seed-parameters"
printf 'To: a@host,\n b@host\nSubject: x\n =09y\n' >"$CORPUS/seed-block"
for f in tests/data/fuzz-regressions/*; do
    [ -f "$f" ] && cp "$f" "$CORPUS/"
done

FORK_OPTION=""
if [ -n "${FUZZ_FORK:-}" ]; then
    FORK_OPTION="-fork=$FUZZ_FORK"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec "$BUILD_DIR/fuzz/fuzz_header_text" "$CORPUS" \
    -dict=fuzz/header_text.dict -max_len=4096 -timeout=10 \
    -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 \
    -artifact_prefix="$CRASHES/" $FORK_OPTION
