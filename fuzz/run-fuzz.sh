#!/bin/sh
# Builds one libFuzzer target with clang (AddressSanitizer, UBSan) in
# build-fuzz and runs it for SECONDS seconds (default 60).
#
# usage: fuzz/run-fuzz.sh TARGET [SECONDS]
#   TARGET  header_text   scanner functions on arbitrary header text
#           header_block  header blocks read into header objects and written back
#           message       the whole road: parse, decode, assemble, write, and the
#                         written message parsed and written again gives the same bytes
#           editing       editing operations on small trees under the sanitizers
#                         (nodes added, removed, replaced, moved, cleared, parsed)
# env: FUZZ_FORK=N runs N fuzzing processes side by side; BUILD_DIR, JOBS.
#
# Seeds are fuzz/seeds/TARGET/, the target's saved regression inputs (the
# directory fuzz/targets names) and, when ../shared/corpus/ is there,
# messages of the real-message corpus (unpacked in the build directory only,
# without their mbox "From " line). Crashing inputs land in
# build-fuzz/crashes-TARGET; keep each one, reduced to what breaks, in the
# regression directory: the fuzz_replay_TARGET test replays it.
set -eu

cd "$(dirname "$0")/.."
TARGET=${1:?usage: fuzz/run-fuzz.sh TARGET [SECONDS], TARGET a name in fuzz/targets}
SECONDS_TO_RUN=${2:-60}
BUILD_DIR=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The target's line of fuzz/targets: regression directory, -max_len and
# which corpus seeds it takes.
LINE=$(grep "^$TARGET[[:space:]]" fuzz/targets || true)
if [ -z "$LINE" ]; then
    echo "unknown target $TARGET" >&2
    exit 2
fi
set -- $LINE
REGRESSIONS=tests/data/$2
MAX_LEN=$3
CORPUS_SEEDS=$4

# Debian's clang-14 package installs versioned names only.
CXX_FUZZ=$(command -v clang++ || command -v clang++-14 || echo clang++)
CXX="$CXX_FUZZ" cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELIN_FUZZ=ON -DVELIN_BUILD_TESTS=OFF -DVELIN_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target "fuzz_$TARGET"

CORPUS="$BUILD_DIR/corpus-$TARGET"
SEEDS="$BUILD_DIR/seeds-$TARGET"
CRASHES="$BUILD_DIR/crashes-$TARGET"
mkdir -p "$CORPUS" "$SEEDS" "$CRASHES"
cp fuzz/seeds/"$TARGET"/* "$SEEDS/"
for f in "$REGRESSIONS"/*; do
    [ -f "$f" ] && cp "$f" "$SEEDS/"
done

# Real mail as seeds: whole messages, or the first 300 header blocks.
ARCHIVE=../shared/corpus/spamassassin.tar.xz
if [ "$CORPUS_SEEDS" != none ] && [ -f "$ARCHIVE" ] && [ ! -f "$SEEDS/.corpus-seeded" ]; then
    UNPACK=$(mktemp -d)
    tar xJf "$ARCHIVE" -C "$UNPACK"
    if [ "$CORPUS_SEEDS" = heads ]; then
        LIMIT=300
        CUT='/^$/q'
    else
        LIMIT=1000000
        CUT=''
    fi
    n=0
    find "$UNPACK" -type f -name '*.txt' | sort | head -n "$LIMIT" | while read -r message; do
        n=$((n + 1))
        sed -e '1{/^From /d}' -e "$CUT" "$message" >"$SEEDS/corpus-$n"
    done
    rm -rf "$UNPACK"
    touch "$SEEDS/.corpus-seeded"
fi

DICT_OPTION=""
if [ -f "fuzz/$TARGET.dict" ]; then
    DICT_OPTION="-dict=fuzz/$TARGET.dict"
fi
FORK_OPTION=""
if [ -n "${FUZZ_FORK:-}" ]; then
    FORK_OPTION="-fork=$FUZZ_FORK -ignore_crashes=1"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
exec "$BUILD_DIR/fuzz/fuzz_$TARGET" "$CORPUS" "$SEEDS" $DICT_OPTION \
    -max_len="$MAX_LEN" -timeout=10 -rss_limit_mb=3072 \
    -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 \
    -artifact_prefix="$CRASHES/" $FORK_OPTION
