# Sourced by update-pot.sh and check-po.sh: how the message template is
# extracted from the library's sources. The translation layer's calls
# (i18n/velini18n.h) carry the text as second argument, i18ndc its context
# first; VELIN_I18N_NOOP marks texts kept in tables. Locations name the file
# only, so that the template changes when the texts do, not when lines move.
# No bug address is given, and xgettext's warning about that is dropped.
velin_xgettext() {
    velin_xgettext_log=$(mktemp)
    velin_xgettext_status=0
    xgettext --language=C++ --qt --from-code=UTF-8 \
        --keyword= --keyword=i18nd:2 --keyword=i18ndc:2c,3 --keyword=VELIN_I18N_NOOP \
        --flag=i18nd:2:qt-format --flag=i18ndc:3:qt-format \
        --add-comments=TRANSLATORS: --add-location=file --sort-by-file \
        --package-name=libvelin5 --package-version="$(velin_version)" \
        --copyright-holder="The Velin developers" \
        "$@" $(cd "$velin_source_dir" && ls src/*.cpp) 2> "$velin_xgettext_log" ||
        velin_xgettext_status=$?
    grep -v -e 'msgid-bugs-address' -e 'Makevars' -e 'MSGID_BUGS_ADDRESS' \
        -e 'specify an --msgid' "$velin_xgettext_log" >&2 || true
    rm -f "$velin_xgettext_log"
    return $velin_xgettext_status
}

# The project's version as CMakeLists.txt declares it.
velin_version() {
    sed -n 's/^project(Velin VERSION \([0-9.]*\).*/\1/p' "$velin_source_dir/CMakeLists.txt"
}

# A template without its creation date, which changes on every extraction,
# and without the version, which changes with every release.
velin_pot_body() {
    grep -v -e '^"POT-Creation-Date: ' -e '^"Project-Id-Version: ' "$1"
}
