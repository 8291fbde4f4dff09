#!/bin/sh
# Builds the header-block fuzzer with clang (AddressSanitizer, UBSan,
# libFuzzer) in build-fuzz and runs it for SECONDS seconds (default 60).
# FUZZ_FORK=N runs N fuzzing processes side by side. The header blocks of
# the real-message corpus, when present, join the seeds (in the build
# directory only). Crashing inputs land in build-fuzz/crashes-header-block;
# keep each one as a file in tests/data/fuzz-regressions-header-block/,
# which the unit tests replay.
set -eu

cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELIN_FUZZ=ON -DVELIN_BUILD_TESTS=OFF -DVELIN_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzz_header_block

CORPUS="$BUILD_DIR/corpus-header-block"
CRASHES="$BUILD_DIR/crashes-header-block"
mkdir -p "$CORPUS" "$CRASHES"
printf 'Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\nContent-Type: text/plain;\n charset="utf-8"\n\nbody\n' \
    >"$CORPUS/seed-simple"
printf 'content-type: multipart/mixed; boundary=xyz\nContent-Transfer-Encoding: Base64 (x)\n' \
    >"$CORPUS/seed-mime"
printf 'Content-Disposition: attachment;\n\tfilename*0*=utf-8'"''"'%%C3%%A4; filename*1=".txt"\n' \
    >"$CORPUS/seed-disposition"
printf 'garbage\n: empty\nX-A:\n b\nSubject: a\n=20b\n\n\nbody' >"$CORPUS/seed-odd"
for f in tests/data/fuzz-regressions-header-block/*; do
    [ -f "$f" ] && cp "$f" "$CORPUS/"
done
# Real header blocks as seeds: the first 300 corpus messages up to their
# first empty line.
ARCHIVE=../shared/corpus/spamassassin.tar.xz
if [ -f "$ARCHIVE" ] && [ ! -f "$CORPUS/.corpus-seeded" ]; then
    UNPACK=$(mktemp -d)
    tar xJf "$ARCHIVE" -C "$UNPACK"
    find "$UNPACK" -type f | sort | head -n 300 | while read -r message; do
        sed -e '1{/^From /d}' -e '/^$/q' "$message" >"$CORPUS/corpus-$(basename "$message" | cut -c1-16)"
    done
    rm -rf "$UNPACK"
    touch "$CORPUS/.corpus-seeded"
fi

FORK_OPTION=""
if [ -n "${FUZZ_FORK:-}" ]; then
    FORK_OPTION="-fork=$FUZZ_FORK"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec "$BUILD_DIR/fuzz/fuzz_header_block" "$CORPUS" \
    -dict=fuzz/header_block.dict -max_len=8192 -timeout=10 \
    -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 \
    -artifact_prefix="$CRASHES/" $FORK_OPTION
