#!/usr/bin/env bash
# Checks that the includes between our folders point one way and that only a
# program's top ends the process or waits for a key. Usage: check_layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"
failed=0

# allowed FOLDER PREFIX...: every quoted include of FOLDER's files starts with
# one of the prefixes.
allowed() {
    local folder=$1
    shift
    local pattern
    pattern=$(printf '|%s' "$@")
    pattern=${pattern:1}
    local bad
    bad=$(grep -rnE '^#include "' "$folder" --include='*.h' --include='*.cpp' --include='*.c' |
        grep -vE "#include \"($pattern)" || true)
    if [ -n "$bad" ]; then
        echo "$folder includes what lies above it:"
        echo "$bad"
        failed=1
    fi
}

allowed pointfiles pointfiles/
allowed survey pointfiles/ survey/
allowed varnel/setup pointfiles/ survey/ varnel/setup/
allowed varnel/geometry pointfiles/ survey/ varnel/setup/ varnel/geometry/
allowed varnel/registration pointfiles/ survey/ varnel/setup/ varnel/geometry/ varnel/registration/
allowed varnel/export pointfiles/ survey/ varnel/setup/ varnel/geometry/ varnel/export/
allowed varnel/app pointfiles/ survey/ varnel/
allowed tarvik pointfiles/ tarvik/
allowed quendle pointfiles/ quendle/
allowed report pointfiles/ survey/ report/

# Below the top of varnel, and in the shared library, nothing ends the
# process or reads a key: failures go back to the caller.
bad=$(grep -rnE '\b(exit|_exit|quick_exit|abort|getchar|waitForKey)\s*\(' \
    pointfiles survey varnel/setup varnel/geometry varnel/registration varnel/export \
    $(ls report/*.cpp | grep -vE "report/(main|command_line).cpp") || true)
if [ -n "$bad" ]; then
    echo "Only the program's top may end the process or wait for a key:"
    echo "$bad"
    failed=1
fi

[ "$failed" = 0 ] && echo "Layers: every include points down, and only the tops end the process."
exit "$failed"
