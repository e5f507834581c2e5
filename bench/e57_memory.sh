#!/usr/bin/env bash
# The converter's peak resident memory on E57 projects of 1 and 8 million
# points (GNU time): the reader streams the file by blocks of pages and
# packets, so the peak must not grow with the file.
#   bench/e57_memory.sh [BUILD]   (default build)
set -euo pipefail
build=${1:-build}
dir=$(mktemp -d /tmp/e57_memory_XXXXXX)
trap 'rm -rf "$dir"' EXIT
for n in 1000000 8000000; do
    "$build/bin/bench_e57_convert" --write "$n" "$dir/p$n.e57"
    /usr/bin/time -f "%M" -o "$dir/rss" "$build/bin/tarvik" --no-filter "$dir/p$n.e57" >/dev/null
    printf '%8d points, %5d MiB file: peak %6d KiB\n' "$n" \
        $(($(stat -c %s "$dir/p$n.e57") / 1048576)) "$(cat "$dir/rss")"
done
