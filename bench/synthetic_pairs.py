"""synthetic_pairs.py - time and peak memory of SOLVER 1 on pairs of 2 x 2 M and 2 x 10 M points.

Python 3 standard library only; table 6 of signable_survey.py. The pair is
scans 1 and 2 of the sample survey (build/bin/sample_survey, seed 1),
converted to BOV files by tarvik and quendle once into the cache
(<cache>/synthetic/pair-<millions>M); its database puts scan 1 where it truly
stands and scan 2 0.15 degrees off in yaw and 4 cm high. Each run works in a
fresh folder that links those BOV files, with the sample survey's settings
less MAXITER (the defaults are judged), SOLVER 1 and THREADS = --cores, under
GNU time -v: wall seconds and the peak resident set over the pair's points.
Targets: at most 40 bytes a point, and on every core of the machine 2 x 2 M
within 0.5 s and 2 x 10 M within 1.5 s.
With a baseline varnel both binaries run in the same loop, one after the
other, so that their ratio comes from one sitting of the machine.

Also the cache of sample surveys that survey_scaling.py and pair_growth.py
share (sample_folder: any number of scans and points, made once), the timed
run, the outputs that must not change with THREADS and the pose left against
the truth.
"""

import os
import re
import shutil
import subprocess
import sys
import time

import realcuts as rc

REPO = rc.REPO
SIZES = (2, 10)  # millions of points a scan
YAW_OFF = 0.15  # degrees, scan 2
HEIGHT_OFF = 0.04  # metres, scan 2
TIME_RATIO = 2.0
BYTES_PER_POINT = 40.0
SECONDS = {2: 0.5, 10: 1.5}  # on all cores, by millions of points a scan


def _tool(name):
    path = os.path.join(REPO, "build", "bin", name)
    if not os.access(path, os.X_OK):
        sys.exit("%s not built: cmake --build build --target sample_survey tarvik quendle" % path)
    return path


def label(points):
    """A count of points as the cache names it: 200k, 2M."""
    return "%dM" % (points // 1000000) if points % 1000000 == 0 else "%dk" % (points // 1000)


def sample_folder(cache, name, scans, points, database=None):
    """The BOV files, database, settings and truth of a sample survey of
    `scans` scans of `points` points (seed 1), made once into
    <cache>/synthetic/<name>; `database`, when given, turns the rows of
    survey.csv and truth.csv into the database the runs start from."""
    folder = os.path.join(cache, "synthetic", name)
    if os.path.isfile(os.path.join(folder, "complete")):
        return folder
    tmp = folder + ".part"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    sys.stderr.write("writing the sample survey %s: %d scans of %s points\n"
                     % (name, scans, label(points)))
    quiet = dict(cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run([_tool("sample_survey"), ".", "--scans", str(scans), "--points",
                    str(points)], **quiet)
    texts = sorted(f for f in os.listdir(tmp) if re.match(r"survey_\d+_\d+_.*\.(txt|rxp)$", f))
    xyzs = sorted(f for f in os.listdir(tmp) if re.match(r"survey_\d+_\d+_.*\.xyz$", f))
    # one scan's files at a time, each removed once converted: the cache never
    # holds the text of the whole survey
    for f in texts:
        subprocess.run([_tool("tarvik"), f], input=b"0\n\n", cwd=tmp,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        os.remove(os.path.join(tmp, f))
    for f in xyzs:
        subprocess.run([_tool("quendle"), f], **quiet)
        os.remove(os.path.join(tmp, f))
    bovs = sorted(f for f in os.listdir(tmp) if f.endswith(".bov"))
    if len(bovs) != scans:
        sys.exit("the sample survey in %s has %d BOV files, not %d" % (tmp, len(bovs), scans))
    if database:
        truth = {r["PID"]: r for r in rc.read_table(os.path.join(tmp, "truth.csv"))}
        rows = rc.read_table(os.path.join(tmp, "survey.csv"))
        rc.write_database(os.path.join(tmp, "survey.csv"), database(rows, truth))
    with open(os.path.join(tmp, "complete"), "w") as f:
        f.write("%d %d\n" % (scans, points))
    shutil.rmtree(folder, ignore_errors=True)
    os.replace(tmp, folder)
    return folder


def _pair_database(rows, truth):
    """The truth, scan 2 off by the usual record errors."""
    for i, r in enumerate(rows):
        t = truth[r["PID"]]
        r["Yaw"] = "%.6f" % (float(r["Yaw"]) - float(t["yawError"]) + (YAW_OFF if i else 0.0))
        r["GZ"] = "%.6f" % (float(r["GZ"]) - float(t["heightError"]) + (HEIGHT_OFF if i else 0.0))
    return rows


def pair_folder_of(cache, points):
    """The folder of a pair of `points` points a scan, made once: scans 1 and 2
    of the sample survey, scan 1 where it truly stands and scan 2 YAW_OFF
    degrees off in yaw and HEIGHT_OFF metres high."""
    return sample_folder(cache, "pair-" + label(points), 2, points, _pair_database)


def pair_folder(cache, millions):
    """The folder of the pair's BOV files and database, made once."""
    return pair_folder_of(cache, millions * 1000000)


def survey_folder(cache, scans, points):
    """A sample survey as sample_survey records it (each scan with its own
    database errors of yaw and height), made once."""
    return sample_folder(cache, "survey-%dx%s" % (scans, label(points)), scans, points)


def points_of(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) // 16
               for f in os.listdir(folder) if f.endswith(".bov"))


def settings_of(folder, cores, solver=1, extra=()):
    """The sample survey's settings less MAXITER (the defaults are judged),
    with SOLVER `solver`, THREADS `cores` and the lines of `extra`."""
    out = []
    replaced = ("MAXITER", "SOLVER", "THREADS") + tuple(e.split()[0] for e in extra)
    with open(os.path.join(folder, "ipcreg.txt")) as f:
        for line in f:
            parts = line.split()
            if parts and not parts[0].startswith("#") and parts[0] not in replaced:
                out.append(line.strip())
    return out + ["SOLVER %d" % solver, "THREADS %d" % cores] + list(extra)


def timed_run(varnel, folder, rundir, cores, solver=1, extra=()):
    """(wall seconds, peak RSS bytes, status) of one run mode 1 on the
    survey of `folder`, in a fresh `rundir` whose outputs are kept."""
    shutil.rmtree(rundir, ignore_errors=True)
    os.makedirs(rundir)
    for f in os.listdir(folder):
        if f.endswith(".bov"):
            os.symlink(os.path.join(folder, f), os.path.join(rundir, f))
    shutil.copy(os.path.join(folder, "survey.csv"), rundir)
    with open(os.path.join(rundir, "ipcreg.txt"), "w") as f:
        f.write("\n".join(settings_of(folder, cores, solver, extra)) + "\n")
    with open(os.path.join(rundir, "out.txt"), "w") as out, \
            open(os.path.join(rundir, "err.txt"), "w") as err:
        start = time.monotonic()
        p = subprocess.run(["/usr/bin/time", "-v", "-o", "time.txt", varnel, "--mode", "1",
                            "--settings", "ipcreg.txt", "survey.csv"], cwd=rundir,
                           stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        wall = time.monotonic() - start
    rss = None
    with open(os.path.join(rundir, "time.txt")) as f:
        for line in f:
            if "Maximum resident set size" in line:
                rss = int(line.split(":")[-1]) * 1024
    return wall, rss, p.returncode


# The files of a run that must not change with THREADS: every output but the
# run record (it holds the settings and the times) and the console, whose
# time lines are left out.
RUN_OUTPUTS = ("survey_reg.csv", "survey_updated.csv", "survey_sigma.csv", "AdjustmentReport.csv",
               "survey_log.txt")


def outputs_of(rundir):
    """{name: bytes} of a run's outputs, with the console less its time lines."""
    got = {}
    for name in RUN_OUTPUTS:
        path = os.path.join(rundir, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                got[name] = f.read()
    with open(os.path.join(rundir, "out.txt"), "rb") as f:
        got["console"] = b"".join(l for l in f if not re.match(rb"\s*(Total )?Time", l))
    return got


def pose_left(folder, rundir):
    """(worst yaw left in degrees, worst height left in metres) over the pairs
    of a run's pair table: each pair's relative yaw and height after the run
    against the truth's."""
    truth = {r["PID"]: r for r in rc.read_table(os.path.join(folder, "truth.csv"))}
    path = os.path.join(rundir, "survey_updated.csv")
    if not os.path.isfile(path):
        return float("nan"), float("nan")
    done = {r["PID"]: r for r in rc.read_table(path)}
    yaw = height = 0.0
    for r in rc.read_table(os.path.join(rundir, "survey_reg.csv")):
        a, b = r["scanA"], r["scanB"]
        rel = rc.wrap180((float(done[b]["Yaw"]) - float(done[a]["Yaw"])) -
                         (float(truth[b]["Yaw"]) - float(truth[a]["Yaw"])))
        dz = (float(done[b]["Z"]) - float(done[a]["Z"])) - \
            (float(truth[b]["Z"]) - float(truth[a]["Z"]))
        yaw, height = max(yaw, abs(rel)), max(height, abs(dz))
    return yaw, height


def load_average():
    return "%.1f %.1f %.1f" % os.getloadavg()


def table(varnel, baseline, cache, cores, repeat):
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("table 6 needs GNU time: . scripts/lib.sh; need_packages test")
    print("Table 6. Time and peak memory, SOLVER 1 defaults on synthetic pairs "
          "(scan 2 %.2f deg and %.0f cm off), THREADS %d, best of %d"
          % (YAW_OFF, HEIGHT_OFF * 100, cores, repeat))
    print("%-8s %-9s %8s %8s %10s %7s %6s  %-36s %s"
          % ("pair", "binary", "seconds", "ratio", "bytes/pt", "status", "runs", "targets",
             "verdict"))
    ok_all = True
    for millions in SIZES:
        folder = pair_folder(cache, millions)
        n = points_of(folder)
        binaries = [("judged", varnel)] + ([("baseline", baseline)] if baseline else [])
        got = {name: [] for name, _ in binaries}
        for i in range(repeat):
            for name, path in binaries:  # interleaved: judged, baseline, judged, baseline
                rundir = os.path.join(cache, "runs", "synthetic-%s-%d" % (name, os.getpid()),
                                      "pair-%dM" % millions)
                got[name].append(timed_run(os.path.abspath(path), folder, rundir, cores))
                shutil.rmtree(os.path.dirname(rundir), ignore_errors=True)
        best = {name: min(v[0] for v in runs) for name, runs in got.items()}
        for name, _ in binaries:
            runs = got[name]
            secs = best[name]
            rss = max(v[1] or 0 for v in runs)
            status = max(v[2] for v in runs)
            per_point = rss / n if n else float("nan")
            ratio = secs / best["baseline"] if "baseline" in best else float("nan")
            if name == "judged":
                ok = status == 0 and per_point <= BYTES_PER_POINT and \
                    (baseline is None or ratio <= TIME_RATIO) and \
                    (cores < os.cpu_count() or secs <= SECONDS[millions])
                ok_all &= ok
                targets = "bytes/pt<=%g%s%s" % (
                    BYTES_PER_POINT, " ratio<=%g" % TIME_RATIO if baseline else "",
                    " s<=%g" % SECONDS[millions] if cores >= os.cpu_count() else "")
                verdict = "PASS" if ok else "FAIL"
            else:
                targets, verdict = "", ""
            print("%-8s %-9s %8.2f %8s %10.1f %7d %6d  %-36s %s"
                  % ("2x%dM" % millions, name, secs, "n/a" if ratio != ratio else "%.2f" % ratio,
                     per_point, status, len(runs), targets, verdict))
    print()
    return ok_all
