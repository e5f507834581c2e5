#!/usr/bin/env bash
# Fails when a strong global symbol is defined in more than one of the given
# static libraries, listing every such symbol (demangled) with the libraries
# that define it. Only strong definitions count (nm types T, D, B, R): weak and
# unique ones (inline functions, templates, vtables) and local ones may repeat.
#
#   unique_across_libraries.sh NM NAME=LIBRARY...
set -euo pipefail
export LC_ALL=C # one sort order everywhere
if [ $# -lt 3 ]; then
    echo "usage: $0 NM NAME=LIBRARY NAME=LIBRARY..." >&2
    exit 2
fi
nm=$1
shift
demangle=$(command -v c++filt || command -v llvm-cxxfilt || echo cat)

table=$(mktemp)
trap 'rm -f "$table"' EXIT
for arg in "$@"; do
    name=${arg%%=*}
    library=${arg#*=}
    if [ "$name" = "$arg" ] || [ ! -f "$library" ]; then
        echo "not a NAME=LIBRARY of an existing file: $arg" >&2
        exit 2
    fi
    # -P: "symbol type value size" a line, archive members as "lib.a[obj.o]:".
    # AddressSanitizer gives every global variable a marker __odr_asan.NAME of
    # its own; NAME itself is checked, so the markers are left out.
    symbols=$("$nm" -P -g --defined-only "$library" |
        awk '$2 ~ /^[TDBR]$/ && $1 !~ /^__odr_asan[.]/ { print $1 }' | sort -u)
    # A library without a single strong definition means nm's output was not
    # understood; passing then would prove nothing.
    if [ -z "$symbols" ]; then
        echo "$name ($library): no strong global definitions found" >&2
        exit 2
    fi
    printf '%s\n' "$symbols" | awk -v lib="$name" '{ print $1 " " lib }' >>"$table"
done

# symbol lib lib...: every symbol that more than one library defines.
duplicates=$(sort -k1,1 -k2,2 "$table" | awk '
    $1 != symbol { if (n > 1) print symbol libs; symbol = $1; libs = ""; n = 0 }
    { libs = libs " " $2; n++ }
    END { if (n > 1) print symbol libs }')
if [ -z "$duplicates" ]; then
    echo "No strong symbol is defined in more than one of: ${*%%=*}"
    exit 0
fi
echo "Symbols defined in more than one library:" >&2
while read -r symbol libs; do
    printf '  %s    in %s\n' "$(printf '%s\n' "$symbol" | "$demangle")" "$libs"
done <<<"$duplicates" >&2
exit 1
