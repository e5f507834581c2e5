#!/usr/bin/env bash
# Time and peak resident memory of survey_report with and without its 3D view,
# on a sample survey of 12 scans of a million points (about 200 MB of BOV
# files). Not part of CI: the survey takes a minute to write the first time,
# each report a second or so.
#
#   bench/report_view.sh [BUILD_DIR] [SCRATCH_DIR]
#
# BUILD_DIR defaults to build (a release build with tarvik, quendle,
# sample_survey and survey_report, three.js beside it); SCRATCH_DIR to
# BUILD_DIR/bench-report, where the survey is kept between runs. SCANS and
# POINTS change the survey, RUNS the runs per row (the best is printed).
# Prints one row per variant: seconds, peak resident MiB (as /usr/bin/time
# reports it), and the bytes the report folder holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scratch=${2:-$build/bench-report}
bin=$build/bin
scans=${SCANS:-12}
points=${POINTS:-1000000}
runs=${RUNS:-3}

. "$root/bench/sample_scans.sh"
need_gnu_time bench/report_view.sh

mkdir -p "$scratch"
cd "$scratch"
make_sample_scans "$bin" "$scans" "$points"
# The truth as the updated database, so that the view's two poses differ.
[ -s survey_updated.csv ] ||
    awk -F, 'NR == FNR { if (FNR > 1) yaw[$1] = $10; next }
        FNR == 1 || !($15 in yaw) { print; next }
        { OFS = ","; $6 = yaw[$15]; print }' truth.csv survey.csv >survey_updated.csv 2>/dev/null ||
    cp survey.csv survey_updated.csv
# Warm the page cache, so that every row reads the files from memory.
cat survey_*_*.bov >/dev/null

printf '%-22s %-8s %-14s %s\n' "variant" "seconds" "peak RSS MiB" "folder MB"
for variant in "with the 3D view:" "without (--no-view):--no-view" "--no-sections:--no-sections"; do
    name=${variant%%:*} option=${variant#*:}
    best_s= best_kb=
    for _ in $(seq "$runs"); do
        rm -rf survey_report
        /usr/bin/time -v -o time.txt "$bin/survey_report" survey.csv $option >report.txt 2>&1
        s=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); printf "%.2f\n", t[n] + 60 * t[n - 1] }' time.txt)
        kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
        if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; fi
        if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
    done
    mb=$(du -sb survey_report | awk '{ printf "%.1f", $1 / 1e6 }')
    printf '%-22s %-8s %-14s %s\n' "$name" "$best_s" "$((best_kb / 1024))" "$mb"
done
