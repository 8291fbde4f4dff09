#!/bin/sh
# The translation check run by CTest: the committed template holds exactly
# the texts the sources have today, and every catalogue translates all of
# them (no untranslated or fuzzy entry) and compiles with msgfmt's checks
# (the %1 placeholders of Qt-format texts included).
set -eu
velin_source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$velin_source_dir/po/xgettext-options.sh"
cd "$velin_source_dir"

fresh=$(mktemp)
trap 'rm -f "$fresh" "$fresh.a" "$fresh.b"' EXIT
velin_xgettext --output="$fresh"
velin_pot_body "$fresh" > "$fresh.a"
velin_pot_body po/libvelin5.pot > "$fresh.b"
if ! diff -u "$fresh.b" "$fresh.a"; then
    echo "po/libvelin5.pot does not match the sources' texts: run po/update-pot.sh" >&2
    exit 1
fi
for language in $(cat po/LINGUAS); do
    if ! msgcmp po/"$language".po po/libvelin5.pot; then
        echo "po/$language.po lacks translations: run po/update-pot.sh and translate" >&2
        exit 1
    fi
    msgfmt --check -o /dev/null po/"$language".po
done
echo "translations: template and catalogues up to date"
