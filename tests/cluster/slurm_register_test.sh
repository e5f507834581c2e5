#!/usr/bin/env bash
# scripts/slurm-register on a real, one-machine Slurm cluster: a 7-scan sample
# survey registered one pair per job and gathered gives byte for byte what
# one `varnel --mode 1` run gives (console, tables, sigma file, updated
# database; the seconds of the time lines aside), and so does run mode 2. A
# pair job cancelled while it runs leaves no result; the gather then names the
# missing pair, ends with 1 and writes nothing, until that pair alone is run
# again.
#
#   slurm_register_test.sh SOURCE_DIR BIN_DIR SCRATCH
#
# Exits 77 (skipped) only when the cluster cannot start: the message names
# the packages to install. The daemons are stopped and SCRATCH removed at the
# end, whatever happens.
set -euo pipefail
[ $# -eq 3 ] || {
    echo "usage: $0 SOURCE_DIR BIN_DIR SCRATCH" >&2
    exit 2
}
source_dir=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
rm -rf "$3"
mkdir -p "$3"
scratch=$(cd "$3" && pwd)
register=$source_dir/scripts/slurm-register
cluster=$source_dir/tests/cluster/local_slurm.sh

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
finish() {
    local status=$?
    if [ "$status" != 0 ] && [ "$status" != 77 ]; then
        # What the jobs said, before the folder goes.
        for f in "$scratch"/*/survey_slurm/*.err "$scratch"/cluster/slurmctld.log; do
            [ -s "$f" ] && { echo "== $f" && tail -n 20 "$f"; } >&2
        done
    fi
    bash "$cluster" stop "$scratch/cluster" || true
    rm -rf "$scratch"
    exit "$status"
}
trap finish EXIT

# Arrays hold task ids below 8 here, so the 12 pairs take two arrays, the
# second's tasks numbered from pair 8.
env_line=$(CPUS=4 MAX_ARRAY_SIZE=8 bash "$cluster" start "$scratch/cluster") || exit $?
export SLURM_CONF=${env_line#export SLURM_CONF=}

# The survey, converted once; each run below works on its own copy.
"$bin/sample_survey" "$scratch/survey" --scans 7 --points 20000 --seed 3 >/dev/null
(
    cd "$scratch/survey"
    "$bin/tarvik" --no-filter survey_*.txt survey_*.rxp >/dev/null 2>&1
    "$bin/quendle" --strict survey_*.xyz >/dev/null 2>&1
    rm -f survey_*.txt survey_*.rxp survey_*.xyz
)
copy_survey() { cp -r "$scratch/survey" "$scratch/$1"; }

# The console with the seconds of the time lines blanked: they differ from
# run to run.
without_seconds() { sed -E 's/(Time.*[: ])[0-9]+ seconds/\1N seconds/' "$1"; }

# same_outputs ONE CLUSTER FILE...: the files of the two folders are equal.
same_outputs() {
    local one=$1 other=$2 f
    shift 2
    for f in "$@"; do
        if [ ! -f "$one/$f" ]; then
            fail "the one-machine run wrote no $f"
        elif ! cmp -s "$one/$f" "$other/$f"; then
            fail "$f of $(basename "$other") differs from the one-machine run's"
        fi
    done
}
same_console() {
    if ! diff <(without_seconds "$1/console.txt") <(without_seconds "$2/survey_slurm/gather.out") >&2; then
        fail "the gather's console of $(basename "$2") differs from the one-machine run's"
    fi
    cmp -s "$1/errors.txt" "$2/survey_slurm/gather.err" ||
        fail "the gather's stderr of $(basename "$2") differs from the one-machine run's"
}

# run_both NAME MODE [VARNEL OPTION]...: one machine in NAME_one, the cluster in NAME.
run_both() {
    local name=$1 mode=$2
    shift 2
    copy_survey "${name}_one"
    copy_survey "$name"
    # A run that went through may still end incomplete (3: the survey
    # adjustment's global test, say); the cluster must end as one machine does.
    local one=0 cluster=0
    (cd "$scratch/${name}_one" &&
        "$bin/varnel" --settings ipcreg.txt "$@" --mode "$mode" survey.csv >console.txt 2>errors.txt) ||
        one=$?
    [ "$one" = 0 ] || [ "$one" = 3 ] || fail "the one-machine run of $name failed"
    (cd "$scratch/$name" && VARNEL=$bin/varnel "$register" --mode "$mode" --settings ipcreg.txt \
        "$@" survey.csv --wait >register.txt 2>&1) || cluster=$?
    [ "$cluster" = "$one" ] || {
        cat "$scratch/$name/register.txt" >&2
        fail "slurm-register --wait of $name ended with $cluster, one machine with $one"
    }
}

# Registration with the planes solver: every output, the sigma file too. The
# folder's name has a blank, a quote and one of sbatch's % patterns (%u, the
# user), which must reach sbatch and varnel as they are.
odd="solver 1's 100%u"
run_both "$odd" 1 --set SOLVER=1
same_console "$scratch/${odd}_one" "$scratch/$odd"
same_outputs "$scratch/${odd}_one" "$scratch/$odd" survey_reg.csv AdjustmentReport.csv \
    survey_sigma.csv survey_updated.csv
# Pairs 8 to 12 went as tasks 0 to 4 of a second array, and wrote their results.
[ "$(grep -c '^pair jobs [0-9]*: pairs ' "$scratch/$odd/register.txt")" = 2 ] ||
    fail "the 12 pairs did not take two arrays below MaxArraySize: $(cat "$scratch/$odd/register.txt")"
[ -e "$scratch/$odd/survey_slurm/pair_8+4.out" ] && [ -e "$scratch/$odd/survey_pairs/pair_12.txt" ] ||
    fail "pair 12 did not run as task 4 of the second array"

# A second launch finds those results and submits nothing.
second=0
(cd "$scratch/$odd" && "$register" survey.csv >second.txt 2>&1) || second=$?
[ "$second" = 1 ] || fail "a second launch on a full pairs folder ended with $second, not 1"
grep -q "survey_pairs holds the results of an earlier run" "$scratch/$odd/second.txt" ||
    fail "a second launch does not say why it refused: $(cat "$scratch/$odd/second.txt")"
grep -q "^pair jobs" "$scratch/$odd/second.txt" && fail "a second launch submitted pair jobs"

# The RMS evaluation of the survey as placed.
run_both rms 2
same_console "$scratch/rms_one" "$scratch/rms"
same_outputs "$scratch/rms_one" "$scratch/rms" survey_rms.csv

# A pair job cancelled while it runs. varnel goes through a wrapper that holds
# pair 3 back long enough to cancel it.
copy_survey killed
cat >"$scratch/slow_varnel" <<EOF
#!/usr/bin/env bash
previous=
for arg in "\$@"; do
    if [ "\$previous" = --pair ] && [ "\$arg" = 3 ]; then sleep 120; fi
    previous=\$arg
done
exec "$bin/varnel" "\$@"
EOF
chmod +x "$scratch/slow_varnel"
killed=$scratch/killed
(cd "$killed" && VARNEL=$scratch/slow_varnel "$register" --settings ipcreg.txt survey.csv --wait >register.txt 2>&1) &
launcher=$!
task=
for _ in $(seq 200); do
    array=$(sed -n 's/^pair jobs \([0-9]*\): pairs .*/\1/p' "$killed/register.txt" 2>/dev/null | head -n 1)
    if [ -n "$array" ] && [ "$(squeue -h -j "${array}_3" -o %T 2>/dev/null)" = RUNNING ]; then
        task=${array}_3
        break
    fi
    sleep 0.1
done
if [ -z "$task" ]; then
    fail "pair job 3 never ran"
else
    scancel "$task"
fi
launcher_status=0
wait "$launcher" || launcher_status=$?
[ "$launcher_status" = 1 ] || fail "slurm-register --wait ended with $launcher_status after a cancelled pair, not 1"
grep -q "^gather job [0-9]*: not run, pair jobs did not succeed: pairs 3 " "$killed/register.txt" ||
    fail "slurm-register does not name pair 3 as the one that failed: $(tail -n 1 "$killed/register.txt")"
if [ -e "$killed/survey_pairs/pair_3.txt" ]; then
    fail "the cancelled pair left a result file: $(ls "$killed/survey_pairs")"
fi

gather_status=0
(cd "$killed" && "$bin/varnel" --settings ipcreg.txt --mode 1 --gather survey_pairs survey.csv >gather.txt \
    2>gather_err.txt) || gather_status=$?
[ "$gather_status" = 1 ] || fail "the gather with pair 3 missing ended with $gather_status, not 1"
grep -qE "pair[ _]3[^0-9].*missing" "$killed/gather_err.txt" ||
    fail "the gather does not name the missing pair 3: $(cat "$killed/gather_err.txt")"
[ ! -e "$killed/survey_reg.csv" ] || fail "the refused gather wrote survey_reg.csv"

# That pair alone again, then the gather: the same as one machine.
copy_survey killed_one
(cd "$scratch/killed_one" && "$bin/varnel" --settings ipcreg.txt --mode 1 survey.csv >console.txt 2>errors.txt) || true
(cd "$killed" && "$bin/varnel" --settings ipcreg.txt --mode 1 --pair 3 --into survey_pairs survey.csv \
    >/dev/null 2>&1 &&
    "$bin/varnel" --settings ipcreg.txt --mode 1 --gather survey_pairs survey.csv >gather.txt 2>gather_err.txt) ||
    fail "pair 3 run again and the gather did not end with 0: $(cat "$killed/gather_err.txt")"
same_outputs "$scratch/killed_one" "$killed" survey_reg.csv AdjustmentReport.csv survey_updated.csv

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
fi
echo "slurm-register: pair jobs and gather on the local cluster match one machine"
