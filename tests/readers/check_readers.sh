#!/usr/bin/env bash
# Reads varnel's LAS and PLY exports with readers we did not write and
# compares every coordinate with varnel's own text export of the same scans.
#   check_readers.sh las VARNEL TARVIK SCRATCH MODULES  (loaders.gl under node)
#   check_readers.sh ply VARNEL TARVIK SCRATCH          (CloudCompare, headless)
# MODULES is the folder where `npm ci` installed tests/readers/package.json
# (scripts/test does it). Exits 77, saying what to install, when a reader is missing.
set -euo pipefail
kind=$1 varnel=$2 tarvik=$3 scratch=$4 modules=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

if [ "$kind" = las ]; then
    if ! command -v node >/dev/null || [ ! -d "$modules/node_modules/@loaders.gl/las" ]; then
        echo "SKIP: loaders.gl is not installed: run scripts/test, or" \
            "cp tests/readers/package*.json '$modules' && (cd '$modules' && npm ci)" >&2
        exit 77
    fi
    cp "$here/read_las.mjs" "$modules/"
elif ! command -v CloudCompare >/dev/null; then
    echo "SKIP: CloudCompare is not installed: apt-get install cloudcompare" >&2
    exit 77
fi

rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch"
# Two scans placed from GPS (one tilted and turned), the second with points
# far out; coordinates in UTM zone 33 north.
cat >scans.csv <<'CSV'
X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID
481000.25,5001000.5,5,0,0,0,481000.25,5001000.5,5,0,0.01,0.01,0.02,0,1,1,A
481020,5001010,6,1.5,-2,123.4,481020,5001010,6,0,0.01,0.01,0.02,0,2,1,A
CSV
# The first scan from a PTX file with intensity and colour, which reach the
# exports through its attribute file; the second without either.
awk 'BEGIN { srand(7); printf "3000\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
    for (i = 0; i < 3000; ++i)
        printf "%.4f %.4f %.4f %.10f %d %d %d\n", rand() * 60 - 30, rand() * 60 - 30, rand() * 12 - 2,
            (i * 17 % 65536) / 65535, i % 256, (i * 7) % 256, 255 - i % 256 }' >scans_001_001_A.ptx
# What the exports must carry for them: the 16-bit intensity, the 8-bit colour.
awk 'BEGIN { for (i = 0; i < 3000; ++i) printf "%d %d %d %d\n", i * 17 % 65536, i % 256, (i * 7) % 256, 255 - i % 256 }' \
    >scans_001_001_A.attributes
awk 'BEGIN { for (i = 0; i < 2000; ++i) print "0 0 0 0" }' | cat scans_001_001_A.attributes - >all.attributes
awk 'BEGIN { srand(8); for (i = 0; i < 2000; ++i)
    printf "%.4f %.4f %.4f\n", rand() * 900 - 450, rand() * 900 - 450, rand() * 40 }' >scans_002_001_A.txt
printf '0\n\n\n' | "$tarvik" scans_001_001_A.ptx scans_002_001_A.txt >/dev/null 2>&1
printf 'LASEXPORT 1\nPLYEXPORT 1\nEPSG 32633\n' >ipcreg.txt
ln -sf "$varnel" varnel
printf '4\n\n\n' | ./varnel scans.csv >mode4.txt 2>&1
printf '7\n\n\n' | ./varnel scans.csv >mode7.txt 2>&1

# compare EXPECTED ACTUAL TOLERANCE: same number of lines, every coordinate within TOLERANCE.
compare() {
    awk -v tol="$3" -v name="$2" 'NR == FNR { x[FNR] = $1; y[FNR] = $2; z[FNR] = $3; n = FNR; next }
        { m = FNR; d = 0
          for (k = 1; k <= 3; ++k) { v = (k == 1 ? x[FNR] : k == 2 ? y[FNR] : z[FNR]) - $k
                                     if (v < 0) v = -v; if (v > d) d = v }
          if (d > worst) worst = d }
        END { if (m != n) { printf "%s: %d points, the text export has %d\n", name, m, n; exit 1 }
              printf "%s: %d points, largest difference %.7f\n", name, m, worst
              exit worst > tol }' "$1" "$2"
}

# same_attributes EXPECTED ACTUAL NAME: columns 4 on of ACTUAL are EXPECTED, line by line.
same_attributes() {
    if ! cut -d' ' -f4-7 "$2" | cmp -s "$1" -; then
        echo "$3: other intensity or colour than the PTX file's:"
        cut -d' ' -f4-7 "$2" | diff "$1" - | head -5
        return 1
    fi
    echo "$3: every point's intensity and colour"
}

tail -n +2 scans_001_001_A_adj.txt >scans_001_001_A.xyz
tail -n +2 scans_002_001_A_adj.txt >scans_002_001_A.xyz
cat scans_001_001_A.xyz scans_002_001_A.xyz >all.xyz
status=0
if [ "$kind" = las ]; then
    for pair in scans_001_001_A.xyz:scans_001_001_A_adj.las scans_002_001_A.xyz:scans_002_001_A_adj.las \
        all.xyz:scans_001_001_AALL.las; do
        text=${pair%%:*} las=${pair##*:}
        node "$modules/read_las.mjs" "$las" >"$las.read"
        if [ "$(head -1 "$las.read")" != "count $(wc -l <"$text")" ]; then
            echo "$las: the header says '$(head -1 "$las.read")', the text export has $(wc -l <"$text") points"
            status=1
        fi
        tail -n +2 "$las.read" >"$las.xyz"
        # Millimetre integers: half a millimetre, and the six decimals of each side.
        compare "$text" "$las.xyz" 0.000502 || status=1
    done
    same_attributes scans_001_001_A.attributes scans_001_001_A_adj.las.xyz scans_001_001_A_adj.las || status=1
    same_attributes all.attributes scans_001_001_AALL.las.xyz scans_001_001_AALL.las || status=1
    # Our own reader must give back the same points: tarvik on the merged LAS file.
    printf '0\n\n\n' | "$tarvik" scans_001_001_AALL.las >tarvik.txt 2>&1
    grep -q "Completed converting 5000 of 5000 points in file scans_001_001_AALL.las" tarvik.txt ||
        { echo "tarvik did not convert the merged LAS file:"; cat tarvik.txt; status=1; }
    # ... and the same coordinates: its BOV file back to text, plus its BOH offset. The BOV
    # floats hold the offset-relative coordinates to some 60 micrometres here.
    printf '0\n\n\n' | "$tarvik" scans_001_001_AALL.bov >tarvik_back.txt 2>&1
    read -r ox oy oz <<<"$(od -A n -v -t f8 scans_001_001_AALL.boh | tr -s ' \n' ' ')"
    awk -v ox="$ox" -v oy="$oy" -v oz="$oz" '{ printf "%.6f %.6f %.6f\n", $1 + ox, $2 + oy, $3 + oz }' \
        scans_001_001_AALL.txt >roundtrip.xyz
    compare all.xyz roundtrip.xyz 0.0007 || status=1
else
    for pair in scans_001_001_A.xyz:scans_001_001_A_adj.ply scans_002_001_A.xyz:scans_002_001_A_adj.ply \
        all.xyz:scans_001_001_AALL.ply; do
        text=${pair%%:*} ply=${pair##*:}
        QT_QPA_PLATFORM=offscreen timeout 120 CloudCompare -SILENT -AUTO_SAVE OFF -O -GLOBAL_SHIFT AUTO \
            "$ply" -C_EXPORT_FMT ASC -PREC 6 -SAVE_CLOUDS FILE "$ply.asc" >"$ply.log" 2>&1 ||
            { echo "CloudCompare failed on $ply:"; cat "$ply.log"; status=1; continue; }
        # CloudCompare holds coordinates as floats less its own shift: some micrometres here.
        compare "$text" "$ply.asc" 0.0001 || status=1
    done
    # It reads the colour and the intensity as "X Y Z R G B intensity": in our order.
    for pair in scans_001_001_A.attributes:scans_001_001_A_adj.ply all.attributes:scans_001_001_AALL.ply; do
        expected=${pair%%:*} ply=${pair##*:}
        awk '{ printf "%s %s %s %d %d %d %d\n", $1, $2, $3, $7, $4, $5, $6 }' "$ply.asc" >"$ply.ordered"
        same_attributes "$expected" "$ply.ordered" "$ply" || status=1
    done
fi
exit "$status"
