#!/bin/sh
# Regenerates abi/libVelin.so.5.abi, the committed ABI dump of the Qt 5
# library, from the current sources. Run it after a deliberate change of the
# exported interface (a new exported class or function, a changed
# signature or type), check "git diff abi/" shows what you meant, and commit
# the dump with the change.
#
# env: ABI_BUILD_DIR (default build-abi), JOBS.
set -eu
. "$(cd "$(dirname "$0")" && pwd)/abi-common.sh"

for tool in abidw cmake g++; do
    command -v "$tool" > /dev/null || { echo "update-abi.sh: $tool is missing (apt-get install abigail-tools)" >&2; exit 1; }
done
abi_build_library
abi_dump_library "$abi_dump"
echo "update-abi.sh: wrote abi/$(basename "$abi_dump") from $abi_library"
