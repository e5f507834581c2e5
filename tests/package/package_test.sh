#!/usr/bin/env bash
# Builds the .deb of the build folder BUILD with CPack, unpacks it into the
# scratch folder SCRATCH (dpkg-deb -x, nothing is installed on the machine)
# and runs the unpacked programs from there: each one's --version, and a
# small conversion or comparison with each. Usage: package_test.sh BUILD SCRATCH VERSION
set -euo pipefail
build=$1
scratch=$2
version=$3
rm -rf "$scratch"
mkdir -p "$scratch/cpack" "$scratch/root" "$scratch/work"

fail() {
    echo "package test: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/cpack/*.deb)
dpkg-deb -x "$deb" "$scratch/root"
usr=$scratch/root/usr

for f in bin/varnel bin/tarvik bin/quendle bin/survey_report bin/slurm-register share/man/man1/varnel.1 \
    share/man/man1/tarvik.1 share/man/man1/quendle.1 share/man/man1/survey_report.1 \
    share/man/man1/slurm-register.1 share/doc/survey-tools/README.md \
    share/doc/survey-tools/examples/ipcreg.txt share/survey-tools/three/three.min.js \
    share/survey-tools/three/OrbitControls.js share/survey-tools/three/LICENSE; do
    [ -s "$usr/$f" ] || fail "the package holds no /usr/$f"
done
[ -x "$usr/bin/slurm-register" ] || fail "/usr/bin/slurm-register is not executable"
# The man pages say what the programs do: varnel's settings are also read
# beside the database, and --help-settings and --quiet are options.
grep -q 'else ipcreg.txt in the folder of DATABASE' "$usr/share/man/man1/varnel.1" ||
    fail "varnel.1 does not say the settings are also read beside the database"
for option in 'help\\-settings' 'quiet'; do
    grep -q -- "$option" "$usr/share/man/man1/varnel.1" || fail "varnel.1 lists no --$option"
done
for program in varnel tarvik quendle survey_report slurm-register; do
    got=$("$usr/bin/$program" --version)
    [ "$got" = "$program $version" ] || fail "$program --version says '$got'"
done

cd "$scratch/work"
# quendle: 100 bytes are three 32-byte records, 48 bytes of BOV.
head -c 100 /dev/zero >points.xyz
"$usr/bin/quendle" --strict points.xyz >/dev/null 2>&1 || fail "quendle --strict failed"
[ "$(stat -c %s points.bov)" = 48 ] || fail "quendle wrote $(stat -c %s points.bov) bytes"
# tarvik: two text points become 32 bytes of BOV, without a question.
printf '1 2 3\n4 5 6\n' >a.txt
"$usr/bin/tarvik" --no-filter a.txt </dev/null >/dev/null 2>&1 || fail "tarvik --no-filter failed"
[ "$(stat -c %s a.bov)" = 32 ] || fail "tarvik wrote $(stat -c %s a.bov) bytes"
# varnel: the RMS of two identical text clouds, with the packaged example settings.
for i in 0 1 2 3 4 5 6 7 8 9; do printf '%s.25 0.5 0.5\n' "$i"; done >b.txt
cp b.txt c.txt
"$usr/bin/varnel" --mode 8 --settings "$usr/share/doc/survey-tools/examples/ipcreg.txt" \
    b.txt c.txt </dev/null >varnel.out 2>varnel.err || fail "varnel --mode 8 failed: $(cat varnel.err)"
grep -q "calculated from" varnel.out || fail "varnel printed no RMS: $(cat varnel.out)"
# survey_report: the page of a one-scan database, without point files.
printf 'X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n' >one.csv
printf '1000,2000,10,0,0,0,1000,2000,10,0,0.01,0.01,0.02,0,1,1,A\n' >>one.csv
"$usr/bin/survey_report" one.csv --no-sections >report.out 2>&1 || fail "survey_report failed: $(cat report.out)"
[ -s one_report/index.html ] && [ -s one_report/network.svg ] || fail "survey_report wrote no page"
# The 3D view: the package carries three.js (cpack refuses to build one
# without), and the unpacked survey_report finds it beside its own folder.
cp points.bov one_001_001_A.bov
rm -rf one_report
"$usr/bin/survey_report" one.csv >report.out 2>&1 || fail "survey_report failed: $(cat report.out)"
[ -s one_report/view.html ] && [ -s one_report/view/three.min.js ] ||
    fail "survey_report wrote no 3D view: $(cat report.out)"
grep -q "3D view: left out" report.out && fail "survey_report left the 3D view out: $(cat report.out)"
# slurm-register takes the varnel beside it, not one of a build tree or PATH:
# with stand-ins for sbatch (it records what it is given) and scontrol, the pair listing and
# the jobs name the packaged varnel.
mkdir -p fakebin
printf '#!/bin/sh\necho "$@" >>"%s/sbatch.args"\necho 1\n' "$PWD" >fakebin/sbatch
printf '#!/bin/sh\necho "MaxArraySize = 1001"\n' >fakebin/scontrol
chmod +x fakebin/sbatch fakebin/scontrol
printf 'X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n' >two.csv
printf '1000,2000,10,0,0,0,1000,2000,10,0,0.01,0.01,0.02,0,1,1,A\n' >>two.csv
printf '1003,2000,10,0,0,0,1003,2000,10,0,0.01,0.01,0.02,0,2,1,A\n' >>two.csv
cp points.bov two_001_001_A.bov
cp points.bov two_002_001_A.bov
PATH=$PWD/fakebin:/usr/bin:/bin "$usr/bin/slurm-register" \
    --settings "$usr/share/doc/survey-tools/examples/ipcreg.txt" two.csv >slurm.out 2>&1 ||
    fail "slurm-register failed: $(cat slurm.out)"
grep -q -- "$usr/bin/varnel" sbatch.args || fail "slurm-register did not run the packaged varnel: $(cat sbatch.args)"
grep -q "gather job" slurm.out || fail "slurm-register named no gather job: $(cat slurm.out)"
PATH=$PWD/fakebin:/usr/bin:/bin "$usr/bin/slurm-register" --quiet \
    --settings "$usr/share/doc/survey-tools/examples/ipcreg.txt" two.csv >quiet.out 2>/dev/null ||
    fail "slurm-register --quiet failed"
[ ! -s quiet.out ] || fail "slurm-register --quiet printed: $(cat quiet.out)"
echo "package test: $(basename "$deb") unpacks and its programs run"
