#!/bin/sh
# Installs the built library into a scratch prefix and builds a program
# against it twice: through find_package and through pkg-config; the
# installed German catalogue is checked through the same program.
#
# check-install.sh BUILD_DIR PACKAGE PC_MODULE SONAME
#   PACKAGE    the CMake package (Velin, VelinQt6)
#   PC_MODULE  the pkg-config module (velin, velin-qt6)
#   SONAME     the library's soname (libVelin.so.5, libVelinQt6.so.5)
set -eu
build_dir=$1
package=${2:-Velin}
pc_module=${3:-velin}
soname=${4:-libVelin.so.5}
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" > /dev/null
library=$(find "$work/prefix" -name "$soname" | head -n 1)
test -n "$library" || { echo "no $soname installed" >&2; exit 1; }
libdir=$(dirname "$library")
test -L "$libdir/${soname%.*}"
test -f "$libdir/cmake/$package/${package}Config.cmake"
test -f "$libdir/pkgconfig/$pc_module.pc"

# The headers: include/Velin/ for the Qt 5 build, include/VelinQt6/Velin/
# for the Qt 6 one, so that both can be installed in one prefix.
case $package in
Velin) header_root="$work/prefix/include" ;;
*) header_root="$work/prefix/include/$package"; test ! -e "$work/prefix/include/Velin" ;;
esac
test -f "$header_root/Velin/content.h"
test -f "$header_root/Velin/velin_export.h"

# Flags the library was built with (sanitizers) must also reach the program.
flags=${VELIN_CONSUMER_FLAGS:-}
cmake -S "$source_dir" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DVELIN_PACKAGE="$package" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" > /dev/null
cmake --build "$work/consumer" > /dev/null
"$work/consumer/consumer"

# The .pc file names the install prefix chosen at configure time; point a copy
# of it at the scratch prefix (Qt's own .pc files keep their real prefix).
mkdir -p "$work/pc"
sed "s|^prefix=.*|prefix=$work/prefix|" "$libdir/pkgconfig/$pc_module.pc" > "$work/pc/$pc_module.pc"
PKG_CONFIG_PATH="$work/pc" pkg-config --exists "$pc_module"
c++ -std=c++17 -fPIC $flags "$source_dir/main.cpp" -o "$work/consumer-pc" \
    $(PKG_CONFIG_PATH="$work/pc" pkg-config --cflags --libs "$pc_module")
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"

# The installed catalogue, found through the setting that points at it.
catalogue="$work/prefix/share/locale/de/LC_MESSAGES/libvelin5.mo"
if [ -f "$build_dir/locale/de/LC_MESSAGES/libvelin5.mo" ]; then
    test -f "$catalogue"
    LC_ALL=C.UTF-8 LANGUAGE=de VELIN_LOCALE_DIR="$work/prefix/share/locale" \
        "$work/consumer/consumer" de
fi
