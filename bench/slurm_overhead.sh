#!/usr/bin/env bash
# What running a survey through Slurm costs on one machine: a sample survey
# (12 scans of about 500 000 points unless told otherwise) registered by
# `varnel --mode 1` with every core, each pair job run alone one after the
# other (the work of a pair and its program's start), a job array of as many
# empty tasks (what Slurm alone costs), and scripts/slurm-register --wait on a
# local cluster with every core as CPUs. Each is timed RUNS times; the median
# is printed. Needs the optimised build (build/bin) and Slurm
# (scripts/lib.sh need_cluster_packages).
#
#   bench/slurm_overhead.sh [--scans N] [--points N] [--solver 0|1] [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
scans=12 points=500000 solver=0 runs=3
while [ $# -gt 0 ]; do
    case $1 in
    --scans) scans=$2 ;;
    --points) points=$2 ;;
    --solver) solver=$2 ;;
    --runs) runs=$2 ;;
    *)
        echo "usage: $0 [--scans N] [--points N] [--solver 0|1] [--runs N]" >&2
        exit 2
        ;;
    esac
    shift 2
done
for program in varnel tarvik quendle sample_survey; do
    [ -x "$bin/$program" ] || {
        echo "build first: cmake --preset release && cmake --build build (no $bin/$program)" >&2
        exit 1
    }
done

work=$(mktemp -d)
cluster=$work/cluster
cleanup() {
    bash "$root/tests/cluster/local_slurm.sh" stop "$cluster" || true
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/sample_survey" "$work/survey" --scans "$scans" --points "$points" --seed 5 >/dev/null
cd "$work/survey"
"$bin/tarvik" --no-filter survey_*.txt survey_*.rxp >/dev/null 2>&1
"$bin/quendle" --strict survey_*.xyz >/dev/null 2>&1
rm -f survey_*.txt survey_*.rxp survey_*.xyz
options=(--settings ipcreg.txt --set "SOLVER=$solver")
pairs=$("$bin/varnel" "${options[@]}" --mode 1 --list-pairs survey.csv 2>/dev/null | wc -l)

env_line=$(CPUS=$(nproc) bash "$root/tests/cluster/local_slurm.sh" start "$cluster")
export SLURM_CONF=${env_line#export SLURM_CONF=}

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One timing of each way; the medians are printed at the end.
one_machine=() by_hand=() empty=() waves=() slurm=()
for _ in $(seq "$runs"); do
    rm -rf survey_pairs survey_slurm
    t0=$(now)
    "$bin/varnel" "${options[@]}" --mode 1 survey.csv >/dev/null 2>&1
    one_machine+=("$(seconds "$t0" "$(now)")")

    t0=$(now)
    for k in $(seq "$pairs"); do
        "$bin/varnel" "${options[@]}" --set THREADS=1 --mode 1 --pair "$k" --into survey_pairs \
            survey.csv >/dev/null 2>&1
    done
    by_hand+=("$(seconds "$t0" "$(now)")")
    rm -rf survey_pairs

    t0=$(now)
    sbatch --wait --parsable --array="1-$pairs" --mem=64M --output=/dev/null --wrap true >/dev/null
    empty+=("$(seconds "$t0" "$(now)")")

    # Ten tasks a CPU: how fast Slurm starts one task after another.
    t0=$(now)
    sbatch --wait --parsable --array="1-$((10 * $(nproc)))" --mem=64M --output=/dev/null \
        --wrap true >/dev/null
    waves+=("$(seconds "$t0" "$(now)")")

    t0=$(now)
    VARNEL=$bin/varnel "$root/scripts/slurm-register" "${options[@]}" survey.csv --wait >/dev/null
    slurm+=("$(seconds "$t0" "$(now)")")
done

cores=$(nproc)
m_one=$(printf '%s\n' "${one_machine[@]}" | median)
m_hand=$(printf '%s\n' "${by_hand[@]}" | median)
m_empty=$(printf '%s\n' "${empty[@]}" | median)
m_slurm=$(printf '%s\n' "${slurm[@]}" | median)
m_waves=$(printf '%s\n' "${waves[@]}" | median)
echo "survey: $scans scans of about $points points, $pairs pairs, SOLVER $solver, $cores cores, median of $runs"
echo "  varnel --mode 1, THREADS 0 (every core):          $m_one s"
echo "  each pair job alone, one after the other:         $m_hand s ($(awk -v t="$m_hand" -v p="$pairs" 'BEGIN { printf "%.2f", t / p }') s a pair)"
echo "  a job array of $pairs empty tasks, --wait:           $m_empty s"
echo "  a job array of $((10 * cores)) empty tasks, --wait:          $m_waves s ($(awk -v t="$m_waves" -v n="$((10 * cores))" 'BEGIN { printf "%.3f", t / n }') s a task)"
echo "  scripts/slurm-register --wait, $cores CPUs:           $m_slurm s"
