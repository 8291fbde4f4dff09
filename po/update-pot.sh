#!/bin/sh
# Extracts the translatable texts of src/ into po/libvelin5.pot and merges
# them into every catalogue listed in po/LINGUAS (new texts arrive there
# untranslated, changed ones fuzzy). Run it after changing a translated text;
# the template keeps its creation date when no text changed.
set -eu
velin_source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$velin_source_dir/po/xgettext-options.sh"
cd "$velin_source_dir"

fresh=$(mktemp)
trap 'rm -f "$fresh" "$fresh.a" "$fresh.b"' EXIT
velin_xgettext --output="$fresh"
velin_pot_body "$fresh" > "$fresh.a"
velin_pot_body po/libvelin5.pot > "$fresh.b" 2>/dev/null || true
if cmp -s "$fresh.a" "$fresh.b"; then
    echo "po/libvelin5.pot is up to date"
else
    cp "$fresh" po/libvelin5.pot
    echo "po/libvelin5.pot updated"
fi
for language in $(cat po/LINGUAS); do
    msgmerge --quiet --update --backup=none --add-location=file po/"$language".po po/libvelin5.pot
    msgfmt --check --statistics -o /dev/null po/"$language".po
done
