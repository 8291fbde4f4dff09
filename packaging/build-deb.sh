#!/bin/sh
# Builds the example Debian packages (libvelin5, libvelin-dev, velin) from
# the committed tree (git HEAD) in a scratch directory, checks them with
# lintian, unpacks them into a scratch root and builds and runs a program
# against the unpacked library, as a user of the packages would.
#
#   packaging/build-deb.sh [WORK_DIR]
#
# WORK_DIR (default: a new directory under /tmp) keeps the source package,
# the .deb files, lintian's report (lintian.txt) and the scratch root. On a
# Debian machine it first installs what the build needs (through sudo when
# not root). env: JOBS (default: the number of CPUs).
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /tmp/velin-deb.XXXXXX)}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$work"
work=$(cd "$work" && pwd)

need=""
for pkg in debhelper devscripts dpkg-dev fakeroot lintian cmake g++ make qtbase5-dev pkg-config \
    gettext groff-base man-db xz-utils git; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
        need="$need $pkg"
done
if [ -n "$need" ]; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $need
fi

version=$(sed -n 's/^project(Velin VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
debian_version=$(sed -n '1s/^velin (\([^)]*\)).*/\1/p' "$source_dir/packaging/debian/changelog")
case $debian_version in
"$version"-*) ;;
*) echo "build-deb.sh: packaging/debian/changelog ($debian_version) is not for $version" >&2; exit 1 ;;
esac

# The upstream tarball from git HEAD, and the packaging beside it.
echo "== source package velin $debian_version in $work"
rm -rf "$work/velin-$version" "$work/root"
git -C "$source_dir" archive --format=tar --prefix="velin-$version/" HEAD |
    xz -T0 > "$work/velin_$version.orig.tar.xz"
tar -C "$work" -xJf "$work/velin_$version.orig.tar.xz"
cp -r "$source_dir/packaging/debian" "$work/velin-$version/debian"

echo "== dpkg-buildpackage"
(cd "$work/velin-$version" &&
    DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc) \
    > "$work/build.log" 2>&1 || { tail -n 80 "$work/build.log" >&2; exit 1; }
changes=$(ls "$work"/velin_"$debian_version"_*.changes)

echo "== lintian"
lintian --display-info --pedantic "$changes" > "$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"

# The packages unpacked into a scratch root; a consumer built with CMake and
# with pkg-config against what they hold, and the tool.
echo "== consumer against the unpacked packages"
for deb in "$work"/*.deb; do
    dpkg-deb -x "$deb" "$work/root"
done
libdir=$(dirname "$(find "$work/root" -name libVelin.so.5 | head -n 1)")
consumer="$source_dir/tests/install"
cmake -S "$consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/root/usr" > /dev/null
cmake --build "$work/consumer" > /dev/null
LD_LIBRARY_PATH="$libdir" "$work/consumer/consumer"
LD_LIBRARY_PATH="$libdir" LC_ALL=C.UTF-8 LANGUAGE=de VELIN_LOCALE_DIR="$work/root/usr/share/locale" \
    "$work/consumer/consumer" de
# The .pc file names /usr; a copy names the scratch root instead (Qt's own
# .pc files are the system's).
mkdir -p "$work/pc"
sed "s|^prefix=.*|prefix=$work/root/usr|" "$libdir/pkgconfig/velin.pc" > "$work/pc/velin.pc"
c++ -std=c++17 -fPIC "$consumer/main.cpp" -o "$work/consumer-pc" \
    $(PKG_CONFIG_PATH="$work/pc" pkg-config --cflags --libs velin)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"
LD_LIBRARY_PATH="$libdir" "$work/root/usr/bin/velin" show "$source_dir/tools/velin/samples/welcome.eml" > /dev/null
test -f "$work/root/usr/share/man/man1/velin.1.gz"
test -f "$work/root/usr/share/bash-completion/completions/velin"

echo "build-deb.sh: packages in $work:"
ls "$work"/*.deb
