# Sourced by check-abi.sh and update-abi.sh: the one build configuration the
# ABI dump is made from and compared with. The library (Qt 5) is built with
# g++ in release mode with debug information for the types, without
# sanitizers, tests or tools, and with source paths mapped to "." so that
# the dump does not depend on where the tree lies.
#
# env: ABI_BUILD_DIR (default build-abi), JOBS.
velin_source_dir=$(cd "$(dirname "$0")/.." && pwd)
abi_build_dir=${ABI_BUILD_DIR:-$velin_source_dir/build-abi}
case $abi_build_dir in
/*) ;;
*) abi_build_dir="$(pwd)/$abi_build_dir" ;;
esac
abi_jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
abi_dump="$velin_source_dir/abi/libVelin.so.5.abi"
abi_update_command="abi/update-abi.sh"

abi_build_library() {
    cmake -S "$velin_source_dir" -B "$abi_build_dir" -DCMAKE_CXX_COMPILER=g++ \
        -DCMAKE_BUILD_TYPE=Release -DVELIN_QT_MAJOR=5 \
        -DCMAKE_CXX_FLAGS="-g -fdebug-prefix-map=$velin_source_dir=. -fdebug-prefix-map=$abi_build_dir=build" \
        -DVELIN_SANITIZE=OFF -DVELIN_FUZZ=OFF -DVELIN_BUILD_TESTS=OFF -DVELIN_BUILD_TOOLS=OFF \
        -DVELIN_BUILD_BENCH=OFF -DVELIN_TRANSLATIONS=OFF > "$abi_build_dir.log" 2>&1 ||
        { cat "$abi_build_dir.log" >&2; return 1; }
    cmake --build "$abi_build_dir" -j "$abi_jobs" --target Velin > "$abi_build_dir.log" 2>&1 ||
        { cat "$abi_build_dir.log" >&2; return 1; }
    abi_library="$abi_build_dir/libVelin.so.5"
}

# The exported interface as abidw sees it: every exported function and
# variable and the types they reach (the public headers' classes and the Qt
# and standard types they use). Type ids are hashes, so that a new type does
# not renumber the others in the dump.
abi_dump_library() {
    abidw --no-corpus-path --no-comp-dir-path --short-locs --no-architecture \
        --exported-interfaces-only --type-id-style hash \
        --drop-private-types --headers-dir "$velin_source_dir/include/Velin" \
        --headers-dir "$abi_build_dir/include/Velin" \
        --out-file "$1" "$abi_library"
}
