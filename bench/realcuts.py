"""realcuts.py - the ground-truth surveys the real-data benchmarks share.

Python 3 standard library only. Imported by real_surveys.py and open3d_pairs.py:
the survey list, the cache of converted clouds and cut surveys, the run folder
that varnel works in, and the comparison of a scan database with the truth.

A cut is made once by ../shared/tools/cut_survey/cut_survey.py and kept in the
cache under a name keyed by everything that decides its bytes (the source
cloud, the cut options and the cutting tool itself), so a changed option or a
changed tool gives a new cut and an unchanged one is reused. The cut files are
never written to again: each varnel run works in a folder of its own that
links the scans' point files and holds a copy of the database.
"""

import hashlib
import math
import os
import shutil
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _shared():
    """The shared folder beside the repository, or beside the folder of worktrees."""
    for up in (os.path.dirname(REPO), os.path.dirname(os.path.dirname(REPO))):
        if os.path.isdir(os.path.join(up, "shared", "tools", "cut_survey")):
            return os.path.join(up, "shared")
    return os.path.join(os.path.dirname(REPO), "shared")


SHARED = os.environ.get("SURVEY_SHARED", _shared())
REALDATA = os.environ.get("SURVEY_REALDATA", os.path.join(SHARED, "realdata"))
CUT_TOOL = os.path.join(SHARED, "tools", "cut_survey")
DEFAULT_CACHE = os.path.join(REPO, "build", "realcuts")
DEFAULT_VARNEL = os.path.join(REPO, "build", "bin", "varnel")

FEET = 0.3048  # metres in an international foot

# Every survey starts from these settings; a survey adds its own, and the
# command line's --solver and --set come last. MAXITER 30: the README's advice
# for a pair to converge; a solver that meets its stop rule ends earlier.
BASE_SETTINGS = [("SOLVER", "1"), ("MAXITER", "30")]

# The settings that feet need: cubes, windows, RMS limit and pair distance
# scaled up from the metric defaults (an airborne tile has about 0.17 points
# a square foot, so the cubes are 30 ft).
FEET_SETTINGS = [("GPSMAXDIST", "300"), ("dCX", "30"), ("dCY", "30"), ("dCZ", "30"),
                 ("MAXDISTINITIAL", "5"), ("MAXDISTFINAL", "1.5"), ("RMSTHRESH", "1")]

DENSE = ["--range", "12", "--occlusion", "0.25", "--noise", "0.003",
         "--yaw-error", "0.05,0.3", "--z-error", "0.01,0.05"]
SPARSE = ["--range", "6", "--spacing", "2,3.5", "--noise", "0.002",
          "--yaw-error", "0.05,0.3", "--z-error", "0.01,0.05"]
AIRBORNE = ["--range", "300", "--spacing", "120,200", "--ground-cell", "10", "--height", "6",
            "--noise", "0.01", "--yaw-error", "0.05,0.3", "--z-error", "0.03,0.16"]

# The targets, by kind of survey: limits on the worst scan relative to the
# first (yaw in degrees, horizontal and height in mm) and whether every scan
# must be adjusted and every pair must have met its stop rule.
TARGETS = {
    "dense": dict(yaw=0.002, height=1.0, all_adjusted=True),
    "dense-xy": dict(yaw=0.003, xy=3.0, height=1.0, all_adjusted=True),
    "sparse": dict(all_adjusted=True),
    "start": dict(yaw=0.0005, height=0.5, all_adjusted=True, converged=True),
}


def survey(name, source, kind, cut, settings=(), units=1.0, start_error=None):
    """One benchmark survey: its cut options, its settings, its target kind.
    start_error (yaw degrees, height) replaces the last scan's database errors."""
    return dict(name=name, source=source, kind=kind, cut=list(cut), settings=list(settings),
                units=units, start_error=start_error)


SURVEYS = [
    survey("dense-3", "tls_scan", "dense", DENSE + ["--scans", "3", "--spacing", "3,5", "--seed", "21"],
           [("ADJUSTXY", "0")]),
    survey("dense-4", "tls_scan", "dense", DENSE + ["--scans", "4", "--spacing", "3,6", "--seed", "22"],
           [("ADJUSTXY", "0")]),
    survey("dense-5", "tls_scan", "dense", DENSE + ["--scans", "5", "--spacing", "3,6", "--seed", "23"],
           [("ADJUSTXY", "0")]),
    survey("dense-3-xy", "tls_scan", "dense-xy",
           DENSE + ["--scans", "3", "--spacing", "3,5", "--seed", "24", "--xy-error", "0.015"],
           [("ADJUSTXY", "1")]),
    survey("dense-4-xy", "tls_scan", "dense-xy",
           DENSE + ["--scans", "4", "--spacing", "3,6", "--seed", "22", "--xy-error", "0.015"],
           [("ADJUSTXY", "1")]),
    survey("dense-5-xy", "tls_scan", "dense-xy",
           DENSE + ["--scans", "5", "--spacing", "3,6", "--seed", "25", "--xy-error", "0.015"],
           [("ADJUSTXY", "1")]),
    # --thin 0.5 keeps an independent half of the points in each scan, so that
    # the nearest partner is mostly another point of the surface, not a copy.
    survey("dense-4-thin", "tls_scan", "dense",
           DENSE + ["--scans", "4", "--spacing", "3,6", "--seed", "26", "--thin", "0.5"],
           [("ADJUSTXY", "0")]),
    survey("pine-4", "pine_plot", "sparse", SPARSE + ["--scans", "4", "--seed", "31", "--occlusion", "0.5"]),
    survey("pine-5-thin", "pine_plot", "sparse", SPARSE + ["--scans", "5", "--seed", "32", "--thin", "0.5"]),
    survey("pine-4-thin", "pine_plot", "sparse",
           SPARSE + ["--scans", "4", "--seed", "33", "--thin", "0.5", "--occlusion", "0.5"]),
    survey("autzen-3", "autzen_trim", "sparse", AIRBORNE + ["--scans", "3", "--seed", "41"],
           FEET_SETTINGS, units=FEET),
    survey("autzen-4", "autzen_trim", "sparse", AIRBORNE + ["--scans", "4", "--seed", "42"],
           FEET_SETTINGS, units=FEET),
    survey("autzen-4-thin", "autzen_trim", "sparse",
           AIRBORNE + ["--scans", "4", "--seed", "43", "--thin", "0.5"], FEET_SETTINGS, units=FEET),
    survey("start-5deg", "tls_scan", "start",
           ["--range", "12", "--occlusion", "0.25", "--noise", "0.003", "--yaw-error", "0,0",
            "--z-error", "0,0", "--scans", "2", "--spacing", "3,5", "--seed", "51"],
           start_error=(5.0, 0.3)),
]


def select(names):
    """The surveys named in `names` (all when empty); an unknown name ends the script."""
    if not names:
        return list(SURVEYS)
    known = {s["name"]: s for s in SURVEYS}
    wanted = [n for arg in names for n in arg.split(",") if n]
    unknown = [n for n in wanted if n not in known]
    if unknown:
        sys.exit("unknown survey %s; known: %s" % (", ".join(unknown), ", ".join(known)))
    return [known[n] for n in wanted]


def merged_settings(surv, solver, sets):
    """Base, the survey's own, then --solver and every --set KEY=VALUE, later ones winning."""
    out = dict(BASE_SETTINGS)
    out.update(surv["settings"])
    if solver is not None:
        out["SOLVER"] = str(solver)
    for item in sets:
        key, sep, value = item.partition("=")
        if not sep or not key:
            sys.exit("--set needs KEY=VALUE, got %r" % item)
        out[key] = value
    return out


# ----------------------------------------------------------------------------- cache

def _sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def _log(msg):
    sys.stderr.write(msg + "\n")
    sys.stderr.flush()


def xyz_cloud(source, cache):
    """The source cloud as 'x y z' text in the cache, converted once."""
    las = os.path.join(REALDATA, source + ".las")
    if not os.path.isfile(las):
        sys.exit("real data missing: %s (see ../shared/realdata/README.md)" % las)
    out = os.path.join(cache, "xyz", source + ".xyz")
    if os.path.isfile(out):
        return out
    os.makedirs(os.path.dirname(out), exist_ok=True)
    tmp = out + ".part"
    _log("converting %s" % las)
    subprocess.run([sys.executable, os.path.join(CUT_TOOL, "las2xyz.py"), las, tmp], check=True,
                   stdout=subprocess.DEVNULL)
    os.replace(tmp, out)
    return out


def cut(surv, cache):
    """The folder of the survey's cut, made once (the database is <name>.csv)."""
    tool = os.path.join(CUT_TOOL, "cut_survey.py")
    key = hashlib.sha256(("\0".join([surv["source"]] + surv["cut"] + [_sha(tool)])).encode())
    folder = os.path.join(cache, "cuts", "%s-%s" % (surv["name"], key.hexdigest()[:12]))
    if os.path.isfile(os.path.join(folder, "complete")):
        return folder
    src = xyz_cloud(surv["source"], cache)
    tmp = folder + ".part"
    shutil.rmtree(tmp, ignore_errors=True)
    _log("cutting %s (%s)" % (surv["name"], " ".join(surv["cut"])))
    with open(os.devnull, "w") as quiet:
        subprocess.run([sys.executable, tool, src, tmp, "--base", "cut"] + surv["cut"],
                       check=True, stdout=quiet)
    with open(os.path.join(tmp, "complete"), "w") as f:
        f.write(" ".join(surv["cut"]) + "\n")
    shutil.rmtree(folder, ignore_errors=True)
    os.replace(tmp, folder)
    return folder


# ----------------------------------------------------------------------------- tables

def read_table(path):
    """A comma-separated table with a header line as a list of dicts (blanks stripped)."""
    with open(path) as f:
        lines = [l.rstrip("\r\n") for l in f if l.strip()]
    if not lines:
        return []
    head = [h.strip() for h in lines[0].split(",")]
    return [dict(zip(head, (v.strip() for v in l.split(",")))) for l in lines[1:]]


def write_database(path, rows):
    head = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID"
    with open(path, "w", newline="\n") as f:
        f.write(head + "\n")
        for r in rows:
            f.write(",".join(r[k] for k in head.split(",")) + "\n")


def start_database(surv, cutdir):
    """The cut's database rows, with the survey's start error put on the last scan."""
    rows = read_table(os.path.join(cutdir, "cut.csv"))
    if surv["start_error"]:
        yaw, dz = surv["start_error"]
        last = rows[-1]
        last["Yaw"] = "%.6f" % (float(last["Yaw"]) + yaw)
        last["GZ"] = "%.6f" % (float(last["GZ"]) + dz)
    return rows


def prepare_run(cutdir, rundir, rows, settings):
    """A fresh folder for one varnel run: the database `rows` as survey.csv,
    links to the scans' point files and the settings as ipcreg.txt."""
    shutil.rmtree(rundir, ignore_errors=True)
    os.makedirs(rundir)
    truth = {r["PID"]: r for r in read_table(os.path.join(cutdir, "cut_truth.csv"))}
    for r in rows:
        bov = truth[r["PID"]]["BOV"]
        os.symlink(os.path.join(cutdir, bov), os.path.join(rundir, "survey" + bov[len("cut"):]))
    write_database(os.path.join(rundir, "survey.csv"), rows)
    with open(os.path.join(rundir, "ipcreg.txt"), "w") as f:
        for key, value in settings.items():
            f.write("%s %s\n" % (key, value))


def run_varnel(varnel, rundir):
    """Runs varnel's run mode 1 in `rundir`; returns (status, seconds)."""
    if not os.access(varnel, os.X_OK):
        sys.exit("varnel not built: %s (cmake --preset release && cmake --build build)" % varnel)
    with open(os.path.join(rundir, "out.txt"), "w") as out, \
            open(os.path.join(rundir, "err.txt"), "w") as err:
        start = time.monotonic()
        p = subprocess.run([varnel, "--mode", "1", "--settings", "ipcreg.txt", "survey.csv"],
                           cwd=rundir, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        seconds = time.monotonic() - start
    return p.returncode, seconds


# ----------------------------------------------------------------------------- errors

def wrap180(deg):
    """An angle in degrees brought into [-180, 180)."""
    return (deg + 180.0) % 360.0 - 180.0


def placed_pose(row):
    """Where varnel puts a scan of a database row: (x, y, z, yaw in degrees). A
    GPS-placed scan stands at its antenna less the antenna height along its own
    z axis; a scan with GPSCORR 0 at its X, Y, Z."""
    yaw = float(row["Yaw"])
    if int(row["GPSCORR"]) == 0:
        return float(row["X"]), float(row["Y"]), float(row["Z"]), yaw
    r, p, y = (math.radians(float(row[k])) for k in ("Roll", "Pitch", "Yaw"))
    h = float(row["GH"])
    m02 = math.sin(p) * math.cos(r) * math.cos(y) + math.sin(y) * math.sin(r)
    m12 = math.sin(p) * math.cos(r) * math.sin(y) - math.sin(r) * math.cos(y)
    m22 = math.cos(p) * math.cos(r)
    a = h if int(row["GPSCORR"]) == 1 else 0.0
    return (float(row["GX"]) - h * m02, float(row["GY"]) - h * m12,
            float(row["GZ"]) + a - h * m22, yaw)


def pose_errors(rows, truth):
    """Per PID: (x, y, z, yaw) of the database less the truth."""
    out = {}
    for r in rows:
        t = truth[r["PID"]]
        x, y, z, yaw = placed_pose(r)
        out[r["PID"]] = (x - float(t["TrueX"]), y - float(t["TrueY"]), z - float(t["TrueZ"]),
                         wrap180(yaw - float(t["TrueYaw"])))
    return out


def check_truth(rows, truth):
    """Ends the script unless the database errors computed here are those the
    cutting tool says it put in (YawError, HeightError, XError, YError): a
    misread column or a wrong placement would make every figure wrong."""
    for pid, (x, y, z, yaw) in pose_errors(rows, truth).items():
        t = truth[pid]
        want = (float(t["XError"]), float(t["YError"]), float(t["HeightError"]),
                float(t["YawError"]))
        if any(abs(a - b) > 2e-6 for a, b in zip((x, y, z, yaw), want)):
            sys.exit("scan %s: the database's errors %r are not the truth file's %r"
                     % (pid, (x, y, z, yaw), want))


def relative_errors(rows, truth, units):
    """Per PID, relative to the first scan of `rows`: (yaw degrees, horizontal mm, height mm).
    The horizontal error is that of the scan's position in the first scan's
    frame, as the rows place both against as they truly stand: a registration
    fixes the survey's shape; where it stands and how it is turned as a whole
    is the GPS's."""
    e = pose_errors(rows, truth)
    pid0 = rows[0]["PID"]
    first, t0 = e[pid0], truth[pid0]
    true_yaw = math.radians(float(t0["TrueYaw"]))
    yaw = true_yaw + math.radians(first[3])
    mm = 1000.0 * units

    def in_frame(x, y, a):
        return (math.cos(a) * x + math.sin(a) * y, -math.sin(a) * x + math.cos(a) * y)

    out = {}
    for pid, v in e.items():
        t = truth[pid]
        tx = float(t["TrueX"]) - float(t0["TrueX"])
        ty = float(t["TrueY"]) - float(t0["TrueY"])
        got = in_frame(tx + v[0] - first[0], ty + v[1] - first[1], yaw)
        want = in_frame(tx, ty, true_yaw)
        out[pid] = (wrap180(v[3] - first[3]), mm * math.hypot(got[0] - want[0], got[1] - want[1]),
                    mm * (v[2] - first[2]))
    return out


def pair_errors(reg_rows, start_rows, truth, units):
    """Per registered pair (PID A, PID B): the pair's own result against the
    truth's relative corrections of B against A: (yaw degrees, horizontal mm,
    height mm, the row). B is turned by rotationB - rotationA relative to A
    and moved by minus (dX, dY, dZ), as the slots' dZ lowers scan B."""
    e = pose_errors(start_rows, truth)
    mm = 1000.0 * units
    out = []
    for r in reg_rows:
        a, b = e[r["scanA"]], e[r["scanB"]]
        want_yaw = -(b[3] - a[3])  # the corrections undo the errors
        got_yaw = float(r["rotationB"]) - float(r["rotationA"])
        dx = -float(r["dX"]) + (b[0] - a[0])
        dy = -float(r["dY"]) + (b[1] - a[1])
        dz = -float(r["dZ"]) + (b[2] - a[2])
        out.append((r["scanA"], r["scanB"], wrap180(got_yaw - want_yaw), mm * math.hypot(dx, dy),
                    mm * dz, r))
    return out


def pairs_within(rows, max_dist):
    """The pairs (row A, row B) of a database whose placed positions lie within
    max_dist of each other horizontally, in varnel's order."""
    out = []
    for i in range(len(rows)):
        for k in range(i + 1, len(rows)):
            a, b = placed_pose(rows[i]), placed_pose(rows[k])
            if math.hypot(b[0] - a[0], b[1] - a[1]) <= max_dist:
                out.append((rows[i], rows[k]))
    return out
