#!/usr/bin/env bash
# Peak resident memory of varnel's pair phase against its MAXMEMORY budget,
# for THREADS 1, 4 and every core. Not part of CI: it writes a sample survey
# of 12 scans of a million points (about 200 MB) and runs varnel --mode 2 on
# it once per row, each run a few seconds to a minute.
#
#   bench/pair_memory.sh [BUILD_DIR] [SCRATCH_DIR]
#
# BUILD_DIR defaults to build (a release build with varnel, tarvik, quendle
# and sample_survey); SCRATCH_DIR to BUILD_DIR/bench-memory, where the survey
# is kept between runs. Prints one table row per run: budget, threads, peak
# resident MiB (as /usr/bin/time reports it), and the run's seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scratch=${2:-$build/bench-memory}
bin=$build/bin
scans=${SCANS:-12}
points=${POINTS:-1000000}
budgets=${BUDGETS:-"50 200 400 0"}
cores=$(nproc)
threads=${THREADS_LIST:-"1 4 $cores"}

. "$root/bench/sample_scans.sh"
need_gnu_time bench/pair_memory.sh

mkdir -p "$scratch"
cd "$scratch"
make_sample_scans "$bin" "$scans" "$points" 1
ln -sf "$bin/varnel" varnel
cp ipcreg.txt ipcreg.base 2>/dev/null || true
[ -f ipcreg.base ] || : >ipcreg.base

printf '%-10s %-8s %-14s %s\n' "MAXMEMORY" "THREADS" "peak RSS MiB" "seconds"
for budget in $budgets; do
    for t in $threads; do
        { grep -v -e '^THREADS ' -e '^MAXMEMORY ' ipcreg.base || true
          printf 'THREADS %s\nMAXMEMORY %s\n' "$t" "$budget"; } >ipcreg.txt
        start=$(date +%s%N)
        /usr/bin/time -f '%M' -o rss.txt ./varnel --mode 2 survey.csv >run.log 2>&1 || {
            echo "varnel failed (MAXMEMORY $budget, THREADS $t); see $scratch/run.log" >&2
            exit 1
        }
        end=$(date +%s%N)
        rss=$(tail -n 1 rss.txt)
        printf '%-10s %-8s %-14s %d.%d\n' "$budget" "$t" "$((rss / 1024))" \
            "$(((end - start) / 1000000000))" "$(((end - start) / 100000000 % 10))"
    done
done
cp ipcreg.base ipcreg.txt
