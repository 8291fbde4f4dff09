#!/bin/sh
# Installs the built library into a scratch prefix and builds a program
# against it twice: through find_package(Velin) and through pkg-config.
set -eu
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" > /dev/null
soname=$(find "$work/prefix" -name libVelin.so.5 | head -n 1)
test -n "$soname"
libdir=$(dirname "$soname")
test -L "$libdir/libVelin.so"

# Flags the library was built with (sanitizers) must also reach the program.
flags=${VELIN_CONSUMER_FLAGS:-}
cmake -S "$source_dir" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" > /dev/null
cmake --build "$work/consumer" > /dev/null
"$work/consumer/consumer"

# The .pc file names the install prefix chosen at configure time; point a copy
# of it at the scratch prefix (Qt's own .pc files keep their real prefix).
mkdir -p "$work/pc"
sed "s|^prefix=.*|prefix=$work/prefix|" "$libdir/pkgconfig/velin.pc" > "$work/pc/velin.pc"
PKG_CONFIG_PATH="$work/pc" pkg-config --exists velin
c++ -std=c++17 -fPIC $flags "$source_dir/main.cpp" -o "$work/consumer-pc" \
    $(PKG_CONFIG_PATH="$work/pc" pkg-config --cflags --libs velin)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"
