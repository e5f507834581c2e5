# Sourced by the benchmark scripts: GNU time for peak memory, and a sample
# survey turned into BOV point files.

# Ends the script with a message when GNU time is missing.
need_gnu_time() {
    [ -x /usr/bin/time ] || {
        echo "$1 needs GNU time: . scripts/lib.sh; need_packages test" >&2
        exit 1
    }
}

# Makes a sample survey of SCANS scans of POINTS points in the current folder
# with the programs of BIN, its scanner, text and XYZ files converted to BOV
# (and removed when KEEP is not 1). Nothing is done when the folder already
# holds that survey.
make_sample_scans() {
    local bin=$1 scans=$2 points=$3 keep=${4:-0}
    if [ -s survey.csv ] && [ "$(cat .made 2>/dev/null)" = "$scans $points" ]; then
        return 0
    fi
    rm -rf ./*
    "$bin/sample_survey" . --scans "$scans" --points "$points" >/dev/null
    local tarvik_inputs quendle_inputs
    tarvik_inputs=($(compgen -G 'survey_*_*.txt'; compgen -G 'survey_*_*.rxp')) || true
    quendle_inputs=($(compgen -G 'survey_*_*.xyz')) || true
    [ ${#tarvik_inputs[@]} -eq 0 ] || printf '0\n\n' | "$bin/tarvik" "${tarvik_inputs[@]}" >/dev/null 2>&1
    [ ${#quendle_inputs[@]} -eq 0 ] || "$bin/quendle" "${quendle_inputs[@]}" >/dev/null 2>&1
    [ "$keep" = 1 ] || rm -f survey_*_*.txt survey_*_*.rxp survey_*_*.xyz
    echo "$scans $points" >.made
}
