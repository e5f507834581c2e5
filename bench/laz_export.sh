#!/usr/bin/env bash
# LAZ against LAS on a sample survey, and our LAZ coder against laz-perf.
# Not part of CI. Writes a sample survey of SCANS scans of POINTS points
# (default 6 of 300 000), runs varnel's merged export (run mode 7) with
# LASEXPORT 1 and LASEXPORT 2 and prints both files' sizes and their ratio;
# prints tarvik's peak resident memory converting the merged LAZ file and
# one scan's (memory must not grow with the file: chunks are read one at a
# time); then the decoding and encoding rates of bench_laz_codec beside
# laz-perf's decoding rate in node on the same files (its LASzip decoder
# compiled to WebAssembly; scripts/lib.sh need_npm_laz installs it).
#
#   bench/laz_export.sh [BUILD_DIR] [SCRATCH_DIR]
#
# BUILD_DIR defaults to build (a release build with varnel, tarvik,
# sample_survey and the benchmarks); SCRATCH_DIR to BUILD_DIR/bench-laz.
# The real scan pine_plot.laz is read from SURVEY_REALDATA (default
# ../shared/realdata beside the source tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scratch=${2:-$build/bench-laz}
bin=$build/bin
scans=${SCANS:-6}
points=${POINTS:-300000}
export SURVEY_REALDATA=${SURVEY_REALDATA:-$root/../shared/realdata}

. "$root/bench/sample_scans.sh"
need_gnu_time bench/laz_export.sh

mkdir -p "$scratch"
cd "$scratch"
make_sample_scans "$bin" "$scans" "$points"
ln -sf "$bin/varnel" varnel
first=$(ls survey_*_*.bov | head -n 1)
merged_las=${first%.bov}ALL.las merged_laz=${first%.bov}ALL.laz
for export in 1 2; do
    printf 'LASEXPORT %s\nEPSG 32633\n' "$export" >ipcreg.txt
    printf '7\n\n\n' | ./varnel survey.csv >"mode7_$export.log" 2>&1
done
las=$(stat -c %s "$merged_las") laz=$(stat -c %s "$merged_laz")
echo "merged export of $scans scans of $points points:"
awk -v las="$las" -v laz="$laz" 'BEGIN { printf "  LAS %d bytes, LAZ %d bytes: %.1f %%\n", las, laz, 100 * laz / las }'

# tarvik's peak memory on the merged LAZ file and on a file of one chunk.
rm -rf memory && mkdir memory
ln -s "$scratch/$merged_laz" memory/big.laz
printf '4\n\n\n' | ./varnel survey.csv >mode4_2.log 2>&1
one=$(ls survey_*_*_adj.laz | head -n 1)
ln -s "$scratch/$one" memory/small.laz
for f in big.laz small.laz; do
    kib=$( (cd memory && /usr/bin/time -f %M "$bin/tarvik" --no-filter "$f" >/dev/null) 2>&1 | tail -n 1)
    echo "  tarvik on $f ($(stat -L -c %s "memory/$f") bytes): peak $kib KiB"
done

echo "our coder (bench_laz_codec):"
LAZ_BENCH_FILE=$scratch/$merged_laz "$bin/bench_laz_codec" --benchmark_format=console 2>/dev/null | awk '/^BM_/ { print "  " $1, $NF }'
decoder=$root/build/laz-decoder
if command -v node >/dev/null && [ -d "$decoder/node_modules/laz-perf" ]; then
    cp "$root/tests/laz/decode_laz.mjs" "$decoder/"
    echo "laz-perf in node (best of 5):"
    for f in "$SURVEY_REALDATA/pine_plot.laz" "$scratch/$merged_laz"; do
        echo "  $(basename "$f"): $(cd "$decoder" && node decode_laz.mjs --time "$f")"
    done
else
    echo "laz-perf is not installed: . scripts/lib.sh; need_npm_laz" >&2
fi
