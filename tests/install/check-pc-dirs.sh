#!/bin/sh
# The pkg-config file of a build configured the way distributions configure:
# directories below the prefix are written through ${prefix}, absolute ones
# elsewhere as they are given.
#
# check-pc-dirs.sh SOURCE_DIR QT_MAJOR PC_MODULE
set -eu
source_dir=$1
qt_major=$2
pc_module=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $pc_module in
velin) header_root="" ;;
*) header_root="/VelinQt6" ;;
esac

# configure SUBDIR CMAKE-OPTION...
configure() {
    dir="$work/$1"
    shift
    cmake -S "$source_dir" -B "$dir" -DVELIN_QT_MAJOR="$qt_major" -DVELIN_BUILD_TESTS=OFF \
        -DVELIN_BUILD_TOOLS=OFF -DVELIN_TRANSLATIONS=OFF "$@" > "$dir.log" 2>&1 ||
        { cat "$dir.log" >&2; exit 1; }
}

# expect SUBDIR VARIABLE VALUE
expect() {
    line=$(grep "^$2=" "$work/$1/$pc_module.pc")
    if [ "$line" != "$2=$3" ]; then
        echo "$1: expected '$2=$3', got '$line'" >&2
        exit 1
    fi
}

configure absolute -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_LIBDIR=/usr/lib/x86_64-linux-gnu -DCMAKE_INSTALL_INCLUDEDIR=/usr/include
expect absolute prefix /usr
expect absolute libdir '${prefix}/lib/x86_64-linux-gnu'
expect absolute includedir '${prefix}/include'"$header_root"

configure elsewhere -DCMAKE_INSTALL_PREFIX=/opt/velin \
    -DCMAKE_INSTALL_LIBDIR=/srv/lib -DCMAKE_INSTALL_INCLUDEDIR=/srv/include
expect elsewhere libdir /srv/lib
expect elsewhere includedir /srv/include"$header_root"

configure relative -DCMAKE_INSTALL_PREFIX=/opt/velin -DCMAKE_INSTALL_LIBDIR=lib64
expect relative libdir '${prefix}/lib64'
expect relative includedir '${prefix}/include'"$header_root"
echo "pkg-config directories as expected"
