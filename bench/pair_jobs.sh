#!/usr/bin/env bash
# What cutting a registration into pair jobs costs: one `varnel --mode 1`
# run against --list-pairs, every --pair K one after the other and --gather,
# all with THREADS 1, on a sample survey of 12 scans of 500 000 points (about
# 100 MB). Also the peak memory of one pair job beside the MiB its list line
# gives. Not part of CI: each run takes a few seconds to a minute.
#
#   bench/pair_jobs.sh [BUILD_DIR] [SCRATCH_DIR]
#
# BUILD_DIR defaults to build (a release build with varnel, tarvik, quendle
# and sample_survey); SCRATCH_DIR to BUILD_DIR/bench-pair-jobs, where the
# survey is kept between runs. SCANS and POINTS change the survey. Prints the
# seconds of each part, the overhead per pair job, and checks that the
# gather wrote the files of the whole run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
scratch=${2:-$build/bench-pair-jobs}
bin=$build/bin
scans=${SCANS:-12}
points=${POINTS:-500000}

. "$root/bench/sample_scans.sh"
need_gnu_time bench/pair_jobs.sh

mkdir -p "$scratch"
cd "$scratch"
mkdir -p survey
(cd survey && make_sample_scans "$bin" "$scans" "$points")
rm -rf whole jobs
mkdir whole jobs
cp survey/* whole/
cp survey/* jobs/

seconds() { # nanoseconds to seconds with two decimals
    printf '%d.%02d' "$(($1 / 1000000000))" "$(($1 / 10000000 % 100))"
}
varnel() { "$bin/varnel" --settings ipcreg.txt --set THREADS=1 "$@"; }

start=$(date +%s%N)
(cd whole && varnel --mode 1 survey.csv >out.txt 2>err.txt) || [ $? -eq 3 ]
whole=$(($(date +%s%N) - start))

cd jobs
start=$(date +%s%N)
varnel --mode 1 --list-pairs survey.csv >list.txt 2>/dev/null
list=$(($(date +%s%N) - start))
count=$(wc -l <list.txt)
start=$(date +%s%N)
while IFS=$'\t' read -r k _ _ _ _ _; do
    varnel --mode 1 --pair "$k" --into results survey.csv >/dev/null 2>&1
done <list.txt
pairs=$(($(date +%s%N) - start))
start=$(date +%s%N)
varnel --mode 1 --gather results survey.csv >out.txt 2>err.txt || [ $? -eq 3 ]
gather=$(($(date +%s%N) - start))
IFS=$'\t' read -r k _ _ _ _ mib <list.txt
/usr/bin/time -f '%M' -o rss.txt "$bin/varnel" --settings ipcreg.txt --set THREADS=1 \
    --mode 1 --pair "$k" --into memory survey.csv >/dev/null 2>&1
cd ..

echo "survey: $scans scans of about $points points, $count pair jobs, THREADS 1"
echo "whole run:        $(seconds "$whole") s"
echo "list:             $(seconds "$list") s"
echo "pair jobs:        $(seconds "$pairs") s"
echo "gather:           $(seconds "$gather") s"
total=$((list + pairs + gather))
echo "jobs in all:      $(seconds "$total") s"
if [ "$count" -gt 0 ]; then
    echo "overhead per job: $(((total - whole) / count / 1000000)) ms"
fi
echo "pair job 1: listed $mib MiB, peak resident $(($(tail -n 1 jobs/rss.txt) / 1024)) MiB"
for f in whole/*; do
    name=$(basename "$f")
    case "$name" in out.txt | *_run.json) continue ;; esac
    cmp -s "$f" "jobs/$name" || echo "differs: $name"
done
