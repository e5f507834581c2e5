"""pair_growth.py - how run mode 1 with SOLVER 1 grows with the points of a pair and with the scans of a survey.

Python 3 standard library only; the surveys are synthetic_pairs.py's, made
once into the cache (<cache>/synthetic):

- pairs: scans 1 and 2 of the sample survey (seed 1) at 200 k, 500 k, 1 M,
  2 M, 5 M, 10 M and 20 M points a scan, scan 2 0.15 degrees off in yaw and
  4 cm high (pair-<N>);
- surveys: the sample survey of 4, 12, 25, 50 and 99 scans (sample_survey
  makes at most 99) of 200 000 points a scan, each scan with its own database
  errors (survey-<S>x200k).

Every run is run mode 1 with the sample survey's settings less MAXITER,
SOLVER 1 at its defaults and THREADS --cores (default: every core), under
GNU time -v, the best of --repeat. A row shows the wall seconds, the peak
resident set (MiB and bytes a point of the survey; target at most 40), the
worst yaw and height left over the pairs against the truth and the growth
exponent against the row above, log(t / t0) / log(n / n0) with n the points
(pairs) or the registered pairs (surveys): 1 is linear growth, below 1 less
than linear.

    python3 bench/pair_growth.py [--pairs 200k,500k,1M,2M,5M,10M,20M] [--surveys 4,12,25,50,99]
        [--scan-points 200000] [--cores N] [--repeat 2] [--set KEY=VALUE]
        [--cache DIR] [--varnel PATH] [--keep]

The pair folders of more than 5 M points a scan are removed after their
runs unless --keep is given (2 x 20 M points take 640 MB of BOV files).
"""

import argparse
import math
import os
import re
import shutil
import sys

import realcuts as rc
import synthetic_pairs as sp

BYTES_PER_POINT = 40.0
KEEP_UP_TO = 5000000  # points a scan: larger pair folders are removed after their runs


def points_arg(text):
    text = text.strip().lower()
    scale = {"k": 1000, "m": 1000000}.get(text[-1:], 1)
    return int(float(text.rstrip("km")) * scale)


def pairs_of(rundir):
    path = os.path.join(rundir, "survey_reg.csv")
    return len(rc.read_table(path)) if os.path.isfile(path) else 0


def adjustment_of(rundir):
    """'<refused pairs> refused, test passed|failed' from the run's stderr."""
    refused, test = 0, "-"
    with open(os.path.join(rundir, "err.txt")) as f:
        for line in f:
            if line.startswith("Pair ") and " rejected" in line:
                refused += 1
            m = re.match(r"Adjustment: global test (\w+)", line)
            if m:
                test = m.group(1)
    return "%d refused, test %s" % (refused, test)


def measure(varnel, folder, rundir, cores, repeat, extra):
    """(best seconds, every time, peak RSS bytes, worst status, pairs, yaw,
    height, the adjustment's note)."""
    runs = []
    for _ in range(repeat):
        runs.append(sp.timed_run(varnel, folder, rundir, cores, 1, extra))
    yaw, height = sp.pose_left(folder, rundir)
    pairs = pairs_of(rundir)
    note = adjustment_of(rundir)
    shutil.rmtree(rundir, ignore_errors=True)
    return (min(r[0] for r in runs), [r[0] for r in runs], max(r[1] or 0 for r in runs),
            max(r[2] for r in runs), pairs, yaw, height, note)


def exponent(t, t0, n, n0):
    if t0 is None or n == n0 or t <= 0 or t0 <= 0:
        return "-"
    return "%.2f" % (math.log(t / t0) / math.log(float(n) / n0))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--varnel", default=rc.DEFAULT_VARNEL)
    ap.add_argument("--cache", default=rc.DEFAULT_CACHE)
    ap.add_argument("--pairs", default="200k,500k,1M,2M,5M,10M,20M",
                    help="points a scan of each pair; empty: no pair table")
    ap.add_argument("--surveys", default="4,12,25,50,99",
                    help="scans of each survey; empty: no survey table")
    ap.add_argument("--scan-points", type=points_arg, default=200000)
    ap.add_argument("--cores", type=int, default=os.cpu_count())
    ap.add_argument("--repeat", type=int, default=2)
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                    help="one more settings line in every run (repeatable)")
    ap.add_argument("--keep", action="store_true",
                    help="keep the pair folders of more than 5 M points a scan")
    a = ap.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("pair_growth.py needs GNU time: . scripts/lib.sh; need_packages test")
    varnel = os.path.abspath(a.varnel)
    cache = os.path.abspath(a.cache)
    extra = [s.replace("=", " ", 1) for s in a.set]
    runs = os.path.join(cache, "runs", "growth-%d" % os.getpid())
    settings = "SOLVER 1 at its defaults%s, THREADS %d" % (
        "".join(" + " + e for e in extra), a.cores)
    ok = True

    sizes = [points_arg(p) for p in a.pairs.split(",") if p.strip()]
    if sizes:
        print("Pairs: run mode 1 on scans 1 and 2 of the sample survey, scan 2 %.2f deg and "
              "%.0f cm off, %s, best of %d" % (sp.YAW_OFF, sp.HEIGHT_OFF * 100, settings, a.repeat))
        print("load average at the start: %s (%d cores)" % (sp.load_average(), os.cpu_count()))
        print("%-10s %10s %8s %-18s %10s %9s %9s %9s %10s %6s %8s  %-12s %s"
              % ("pair", "points", "seconds", "runs", "s/Mpoint", "peak MiB", "bytes/pt",
                 "yaw left", "height mm", "status", "exponent", "bytes/pt<=%g" % BYTES_PER_POINT,
                 "adjustment"))
        t0 = n0 = None
        for points in sizes:
            folder = sp.pair_folder_of(cache, points)
            n = sp.points_of(folder)
            secs, times, rss, status, _, yaw, height, note = measure(
                varnel, folder, os.path.join(runs, "pair"), a.cores, a.repeat, extra)
            per_point = rss / n
            ok &= status in (0, 3) and per_point <= BYTES_PER_POINT
            print("%-10s %10d %8.2f %-18s %10.3f %9.1f %9.1f %9.5f %10.2f %6d %8s  %-12s %s"
                  % ("2x" + sp.label(points), n, secs, " ".join("%.2f" % t for t in times),
                     secs / (n / 1e6), rss / 2.0 ** 20, per_point, yaw, height * 1000, status,
                     exponent(secs, t0, n, n0), "PASS" if per_point <= BYTES_PER_POINT else "FAIL",
                     note))
            sys.stdout.flush()
            t0, n0 = secs, n
            if points > KEEP_UP_TO and not a.keep:
                shutil.rmtree(folder, ignore_errors=True)
        print("load average at the end:   %s" % sp.load_average())
        print()

    scans = [int(s) for s in a.surveys.split(",") if s.strip()]
    if scans:
        print("Surveys: run mode 1 on the sample survey of S scans of %s points, %s, best of %d"
              % (sp.label(a.scan_points), settings, a.repeat))
        print("load average at the start: %s (%d cores)" % (sp.load_average(), os.cpu_count()))
        print("%5s %6s %10s %8s %-18s %8s %9s %9s %9s %10s %6s %8s  %s"
              % ("scans", "pairs", "points", "seconds", "runs", "s/pair", "peak MiB", "bytes/pt",
                 "yaw left", "height mm", "status", "exponent", "adjustment"))
        t0 = p0 = None
        for s in scans:
            folder = sp.survey_folder(cache, s, a.scan_points)
            n = sp.points_of(folder)
            secs, times, rss, status, pairs, yaw, height, note = measure(
                varnel, folder, os.path.join(runs, "survey"), a.cores, a.repeat, extra)
            ok &= status in (0, 3)
            print("%5d %6d %10d %8.2f %-18s %8.3f %9.1f %9.1f %9.5f %10.2f %6d %8s  %s"
                  % (s, pairs, n, secs, " ".join("%.2f" % t for t in times),
                     secs / pairs if pairs else float("nan"), rss / 2.0 ** 20, rss / n, yaw,
                     height * 1000, status, exponent(secs, t0, pairs, p0), note))
            sys.stdout.flush()
            t0, p0 = secs, pairs
        print("load average at the end:   %s" % sp.load_average())
    shutil.rmtree(runs, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
