#!/bin/sh
# help2man runs this in place of droidtail (the binary named by DROIDTAIL_BINARY)
# to read its --help and --version. The help goes through with three changes:
# its usage paragraph, wrapped over several lines, becomes the one "Usage:" line
# that help2man turns into the SYNOPSIS; the paragraph after it (name, version
# and tagline, which the page's header and NAME already show) is left out; and
# each written line break inside a help text is marked with @BR@, which the
# build turns into a roff line break after help2man (which would join the lines).
if [ "$1" != "--help" ]; then
    exec "$DROIDTAIL_BINARY" "$@"
fi
help=$("$DROIDTAIL_BINARY" --help) || exit
printf '%s\n' "$help" | awk '
    /^$/ { if (paragraph == 1) print joined; paragraph++; if (paragraph == 2) next; print; next }
    NR == 1 { sub(/^usage:/, "Usage:"); joined = $0; paragraph = 1; next }
    paragraph == 1 { sub(/^ +/, ""); joined = joined " " $0; next }
    paragraph == 2 { next }
    /^        +[^ ]/ { sub(/^ +/, "&@BR@ ") }
    { print }'
