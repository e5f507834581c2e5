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


def pair_folder(cache, millions):
    """The folder of the pair's BOV files and database, made once."""
    folder = os.path.join(cache, "synthetic", "pair-%dM" % millions)
    if os.path.isfile(os.path.join(folder, "complete")):
        return folder
    tmp = folder + ".part"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    sys.stderr.write("writing the synthetic pair of 2 x %d M points\n" % millions)
    quiet = dict(cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run([_tool("sample_survey"), ".", "--scans", "2", "--points",
                    str(millions * 1000000)], **quiet)
    texts = sorted(f for f in os.listdir(tmp) if re.match(r"survey_\d+_\d+_.*\.(txt|rxp)$", f))
    xyzs = sorted(f for f in os.listdir(tmp) if re.match(r"survey_\d+_\d+_.*\.xyz$", f))
    if texts:
        subprocess.run([_tool("tarvik")] + texts, input=b"0\n\n", cwd=tmp,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    if xyzs:
        subprocess.run([_tool("quendle")] + xyzs, **quiet)
    for f in texts + xyzs:
        os.remove(os.path.join(tmp, f))
    bovs = sorted(f for f in os.listdir(tmp) if f.endswith(".bov"))
    if len(bovs) != 2:
        sys.exit("the synthetic pair in %s has %d BOV files, not 2" % (tmp, len(bovs)))
    # the database: the truth, scan 2 off by the usual record errors
    truth = {r["PID"]: r for r in rc.read_table(os.path.join(tmp, "truth.csv"))}
    rows = rc.read_table(os.path.join(tmp, "survey.csv"))
    for i, r in enumerate(rows):
        t = truth[r["PID"]]
        r["Yaw"] = "%.6f" % (float(r["Yaw"]) - float(t["yawError"]) + (YAW_OFF if i else 0.0))
        r["GZ"] = "%.6f" % (float(r["GZ"]) - float(t["heightError"]) + (HEIGHT_OFF if i else 0.0))
    rc.write_database(os.path.join(tmp, "survey.csv"), rows)
    with open(os.path.join(tmp, "complete"), "w") as f:
        f.write("%d\n" % millions)
    shutil.rmtree(folder, ignore_errors=True)
    os.replace(tmp, folder)
    return folder


def points_of(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) // 16
               for f in os.listdir(folder) if f.endswith(".bov"))


def settings_of(folder, cores):
    out = []
    with open(os.path.join(folder, "ipcreg.txt")) as f:
        for line in f:
            parts = line.split()
            if parts and not parts[0].startswith("#") and parts[0] not in ("MAXITER", "SOLVER"):
                out.append(line.strip())
    return out + ["SOLVER 1", "THREADS %d" % cores]


def timed_run(varnel, folder, rundir, cores):
    """(wall seconds, peak RSS bytes, status) of one run mode 1 on the pair."""
    shutil.rmtree(rundir, ignore_errors=True)
    os.makedirs(rundir)
    for f in os.listdir(folder):
        if f.endswith(".bov"):
            os.symlink(os.path.join(folder, f), os.path.join(rundir, f))
    shutil.copy(os.path.join(folder, "survey.csv"), rundir)
    with open(os.path.join(rundir, "ipcreg.txt"), "w") as f:
        f.write("\n".join(settings_of(folder, cores)) + "\n")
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
