#!/usr/bin/env bash
# How the cost of a survey grows with its scans: set-ups 3 m apart on a line,
# GPSMAXDIST 24 (sixteen pairs a scan), at 1 000 to 100 000 scans. Per size:
# varnel --list-pairs and one --pair job (the first pair's two scans have
# point files of 20 000 points, the others none), and survey_report on the
# database with registration and RMS tables of every pair in the window (no
# point files: the sections are left out). Then the adjustment alone
# (bench_survey_adjustment's lineAdjustment, when it is built). Not part of
# CI: the databases and tables of all sizes take about 150 MB.
#
#   bench/large_surveys.sh [BUILD_DIR] [SCRATCH_DIR]
#
# BUILD_DIR defaults to build (a release build); SCRATCH_DIR to
# BUILD_DIR/bench-large. SIZES overrides the scan counts. Prints one row per
# size: seconds and peak resident MiB (GNU time) of each program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scratch=${2:-$build/bench-large}
bin=$build/bin
sizes=${SIZES:-"1000 3000 10000 30000 100000"}

. "$root/bench/sample_scans.sh"
need_gnu_time bench/large_surveys.sh

mkdir -p "$scratch"
cd "$scratch"
ln -sf "$bin/varnel" varnel
printf 'GPSMAXDIST 24\nMINNUMPTS 100\n' >ipcreg.txt

# survey N: the database lineN.csv and its tables, once.
survey() {
    local n=$1 base=line$1
    [ -f "${base}_updated_rms.csv" ] && return
    awk -v n="$n" -v base="$base" 'BEGIN {
        db = base ".csv"; reg = base "_reg.csv"; rms = base "_rms.csv"; after = base "_updated_rms.csv"
        print "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID" > db
        print "scanA,rotationA,scanB,rotationB,dX,dY,dZ,rms,numpts,num_iters,dist " > reg
        h = "scanA,scanB,rmsAB,npBA,rmsAB,npBA,rmswave,spacing,range,MaxCompDist,dxAB,dyAB,dzAB,dxBA,dyBA,dzBA,RotA1,RotA2,RotB1,RotB2,num_iters "
        print h > rms; print h > after
        for (i = 0; i < n; i++) {
            x = 512000 + 3 * i; y = 5400000
            printf "%.3f,%.3f,101.6,0,0,0,%.3f,%.3f,101.6,0,0.02,0.02,0.02,0,%d,1,A\n", x, y, x, y, i + 1 > db
            for (k = i + 1; k < n && k <= i + 8; k++) {
                r = 0.01 + 0.005 * sin(i * k); d = 3 * (k - i)
                printf "%d,0.001,%d,-0.001,0,0,0.002,%.6f,5000,5,%.6f\n", i + 1, k + 1, r, d > reg
                printf "%d,%d,%.6f,2500,%.6f,2500,%.6f,%.6f,0,0.1,0,0,0,0,0,0,0,0,0,0,1\n", i + 1, k + 1, 2 * r, 2 * r, 2 * r, d > rms
                printf "%d,%d,%.6f,2500,%.6f,2500,%.6f,%.6f,0,0.1,0,0,0,0,0,0,0,0,0,0,1\n", i + 1, k + 1, r, r, r, d > after
            }
        }
    }'
    # the first pair's point files: a tilted plane of 20 000 points about each set-up
    for s in 1 2; do
        python3 - "${base}_00${s}_001_A.bov" "$s" <<'PY'
import struct, sys, random
random.seed(int(sys.argv[2]))
with open(sys.argv[1], "wb") as f:
    for _ in range(20000):
        x, y = random.uniform(-15, 15), random.uniform(-15, 15)
        f.write(struct.pack("<fffI", x, y, 0.05 * x - 0.03 * y + (x > 5) * 1.5, 0))
PY
    done
}

# measure LABEL COMMAND...: "seconds MiB" of one run (its output in LABEL.log).
measure() {
    local label=$1
    shift
    /usr/bin/time -f '%e %M' -o "$label.time" "$@" >"$label.log" 2>&1 || true
    awk '{ printf "%8.2f %8.1f", $1, $2 / 1024 }' "$label.time"
}

printf '%-8s %-8s | %-17s | %-17s | %-17s\n' "scans" "pairs" "--list-pairs" "--pair 1" "survey_report"
printf '%-8s %-8s | %8s %8s | %8s %8s | %8s %8s\n' "" "" "s" "MiB" "s" "MiB" "s" "MiB"
for n in $sizes; do
    survey "$n"
    pairs=$(./varnel --mode 1 --list-pairs "line$n.csv" 2>/dev/null | wc -l)
    list=$(measure list$n ./varnel --mode 1 --list-pairs "line$n.csv")
    rm -rf "pairs$n"
    job=$(measure pair$n ./varnel --mode 1 --pair 1 --into "pairs$n" "line$n.csv")
    report=$(measure report$n "$bin/survey_report" "line$n.csv" --settings ipcreg.txt --quiet \
        --out "report$n")
    printf '%-8s %-8s | %s | %s | %s\n' "$n" "$pairs" "$list" "$job" "$report"
done

if [ -x "$bin/bench_survey_adjustment" ]; then
    echo
    echo "The adjustment alone (SOLVER 0: the documented averaging; SOLVER 1: one survey adjustment):"
    "$bin/bench_survey_adjustment" --benchmark_filter=lineAdjustment --benchmark_min_time=0.01 2>/dev/null |
        grep lineAdjustment
fi
