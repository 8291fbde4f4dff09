#!/bin/sh
# The Qt 5 and the Qt 6 build installed into one prefix, as a distribution
# ships both: no file of one overwrites a different file of the other (the
# shared translation catalogues are the same files), and a program builds
# and runs against each, through CMake and through pkg-config.
#
# check-coinstall.sh QT5_BUILD_DIR QT6_BUILD_DIR
set -eu
qt5_build=$1
qt6_build=$2
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each build alone, to list its files, then both into one prefix.
for build in qt5 qt6; do
    eval dir=\$${build}_build
    cmake --install "$dir" --prefix "$work/$build" > /dev/null
    (cd "$work/$build" && find . -type f -o -type l | sort) > "$work/$build.files"
    cmake --install "$dir" --prefix "$work/both" > /dev/null
done
comm -12 "$work/qt5.files" "$work/qt6.files" > "$work/shared.files"
while read -r file; do
    case $file in
    ./share/locale/*/LC_MESSAGES/libvelin5.mo)
        cmp -s "$work/qt5/$file" "$work/qt6/$file" ||
            { echo "$file differs between the builds" >&2; exit 1; } ;;
    *)
        echo "both builds install $file" >&2
        exit 1 ;;
    esac
done < "$work/shared.files"

libdir=$(dirname "$(find "$work/both" -name libVelinQt6.so.5 | head -n 1)")
test -f "$libdir/libVelin.so.5"
sed "s|^prefix=.*|prefix=$work/both|" "$libdir/pkgconfig/velin.pc" > "$work/velin.pc"
sed "s|^prefix=.*|prefix=$work/both|" "$libdir/pkgconfig/velin-qt6.pc" > "$work/velin-qt6.pc"
for package in Velin VelinQt6; do
    case $package in
    Velin) module=velin; soname=libVelin.so.5; qt_library=libQt5Core ;;
    *) module=velin-qt6; soname=libVelinQt6.so.5; qt_library=libQt6Core ;;
    esac
    cmake -S "$source_dir" -B "$work/consumer-$package" -DCMAKE_PREFIX_PATH="$work/both" \
        -DVELIN_PACKAGE="$package" > /dev/null
    cmake --build "$work/consumer-$package" > /dev/null
    "$work/consumer-$package/consumer"
    c++ -std=c++17 -fPIC "$source_dir/main.cpp" -o "$work/consumer-pc-$package" \
        $(PKG_CONFIG_PATH="$work" pkg-config --cflags --libs "$module")
    LD_LIBRARY_PATH="$libdir" "$work/consumer-pc-$package"
    # Each program links its own build, and that build's Qt only.
    for program in "$work/consumer-$package/consumer" "$work/consumer-pc-$package"; do
        needed=$(LD_LIBRARY_PATH="$libdir" ldd "$program")
        echo "$needed" | grep -q "$soname => $libdir/" || { echo "$program does not load $soname" >&2; exit 1; }
        echo "$needed" | grep -q "$qt_library" || { echo "$program does not load $qt_library" >&2; exit 1; }
    done
done
echo "Qt 5 and Qt 6 builds install side by side"
