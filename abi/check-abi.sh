#!/bin/sh
# Compares the exported interface of the Qt 5 library built from the current
# sources with the committed dump abi/libVelin.so.5.abi (abidiff from
# abigail-tools). Any difference fails: a removed or changed symbol or type,
# and an added one too, since the dump must describe what is exported; only
# what abi/suppressions.ini names is not reported. When the change is meant,
# regenerate the dump with abi/update-abi.sh.
#
# env: ABI_BUILD_DIR (default build-abi), JOBS.
set -eu
. "$(cd "$(dirname "$0")" && pwd)/abi-common.sh"

abi_build_library
current="$abi_build_dir/libVelin.so.5.abi"
abi_dump_library "$current"
status=0
abidiff --no-show-locs --suppressions "$velin_source_dir/abi/suppressions.ini" --headers-dir1 "$velin_source_dir/include/Velin" \
    --headers-dir2 "$velin_source_dir/include/Velin" \
    "$abi_dump" "$current" > "$abi_build_dir/abidiff.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    cat "$abi_build_dir/abidiff.txt" >&2
    echo >&2
    echo "check-abi.sh: the exported interface differs from abi/$(basename "$abi_dump") (abidiff status $status)." >&2
    echo "If the change is meant, run $abi_update_command and commit the new dump." >&2
    exit 1
fi
echo "check-abi.sh: the exported interface matches abi/$(basename "$abi_dump")"
