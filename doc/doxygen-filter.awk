# Doxygen's input filter for the public headers (doc/Doxyfile.in). The
# headers keep the house style of plain // comments: a block of // lines
# directly above a declaration describes it and is handed to Doxygen as ///
# lines, a // comment after an enumerator or a field on its line as ///<.
# A block followed by an empty line (a note about what comes next) and the
# section rules ("// --- Raw bytes ---") stay plain comments.

function flush(convert,    i, line) {
    for (i = 1; i <= n; i++) {
        line = block[i]
        if (convert)
            sub(/\/\//, "///", line)
        print line
    }
    n = 0
}

/^[ \t]*\/\/ ---/ {
    flush(0)
    print
    next
}

/^[ \t]*\/\/([ \t]|$)/ {
    block[++n] = $0
    next
}

{
    flush($0 !~ /^[ \t]*$/)
    line = $0
    if (match(line, /[;,][ \t]*\/\/ /))
        line = substr(line, 1, RSTART) " ///< " substr(line, RSTART + RLENGTH)
    print line
}

END {
    flush(0)
}
