"""survey_scaling.py - run mode 1 of a 12-scan survey of 500 000-point scans on 1 to 15 workers.

Python 3 standard library only. The survey is the sample survey
(build/bin/sample_survey, seed 1, each scan with its own database errors of
yaw and height), converted to BOV files by tarvik and quendle once into the
cache (<cache>/synthetic/survey-12x500k). Each run works in a fresh folder
that links those files, with the sample survey's settings less MAXITER,
SOLVER 1 at its defaults and THREADS N, under GNU time -v: wall seconds and
peak resident set. The runs go round the THREADS values in turn, --repeat
times, and the best of each counts; with --wait-load L a run of 8 or more
threads first waits up to 5 minutes for a one-minute load average below L
(the machine is shared), and the table shows the load each run started at.

Prints one row per THREADS value: the best and every wall time, the speed-up
over THREADS 1, the peak RSS (in MiB and in bytes a point of the survey), the
worst yaw and height left over the pairs against the truth, and whether the
outputs (pair table, updated database, standard deviations, adjustment
report, log, console less its time lines) are byte for byte those of THREADS
1. The target: THREADS 15 at least 13 times as fast as THREADS 1. A run
whose outputs differ from THREADS 1's is a fault of varnel: the script says
which files differ and ends with status 2.

    python3 bench/survey_scaling.py [--threads 1,2,4,8,15] [--repeat 3]
        [--scans 12] [--points 500000] [--wait-load L] [--set KEY=VALUE] [--cache DIR]
        [--varnel PATH]
"""

import argparse
import os
import shutil
import sys
import time

import realcuts as rc
import synthetic_pairs as sp

TARGET_SPEEDUP = 13.0
TARGET_THREADS = 15


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--varnel", default=rc.DEFAULT_VARNEL)
    ap.add_argument("--cache", default=rc.DEFAULT_CACHE)
    ap.add_argument("--threads", default="1,2,4,8,15")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--scans", type=int, default=12)
    ap.add_argument("--points", type=int, default=500000)
    ap.add_argument("--wait-load", type=float, default=0, metavar="L",
                    help="before each run of 8 or more threads wait (up to 5 minutes) for a "
                         "one-minute load average below L")
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                    help="one more settings line in every run (repeatable)")
    a = ap.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("survey_scaling.py needs GNU time: . scripts/lib.sh; need_packages test")
    varnel = os.path.abspath(a.varnel)
    cache = os.path.abspath(a.cache)
    threads = [int(t) for t in a.threads.split(",")]
    if 1 not in threads:
        threads.insert(0, 1)
    extra = [s.replace("=", " ", 1) for s in a.set]
    folder = sp.survey_folder(cache, a.scans, a.points)
    n = sp.points_of(folder)
    runs = os.path.join(cache, "runs", "scaling-%d" % os.getpid())

    print("Survey scaling: run mode 1, SOLVER 1 at its defaults%s, sample survey of %d scans "
          "of %s points (%d points), best of %d"
          % ("".join(" + " + e for e in extra), a.scans, sp.label(a.points), n, a.repeat))
    print("load average at the start: %s (%d cores)" % (sp.load_average(), os.cpu_count()))
    got = {t: [] for t in threads}
    loads = {t: [] for t in threads}
    outputs = {}
    pose = {}
    for _ in range(a.repeat):
        for t in threads:
            rundir = os.path.join(runs, "threads-%d" % t)
            waited = time.monotonic()
            while a.wait_load and t >= 8 and os.getloadavg()[0] >= a.wait_load and \
                    time.monotonic() - waited < 300:
                time.sleep(5)
            loads[t].append(os.getloadavg()[0])
            got[t].append(sp.timed_run(varnel, folder, rundir, t, 1, extra))
            out = sp.outputs_of(rundir)
            if t not in outputs:
                outputs[t] = out
                pose[t] = sp.pose_left(folder, rundir)
            elif out != outputs[t]:
                outputs[t] = dict(out, changed=b"between repeats")
    shutil.rmtree(runs, ignore_errors=True)
    print("load average at the end:   %s" % sp.load_average())

    best = {t: min(r[0] for r in got[t]) for t in threads}
    differ = False
    print("%7s %8s %-26s %-20s %8s %9s %9s %9s %10s %6s  %s"
          % ("THREADS", "seconds", "runs", "load at their start", "speed-up", "peak MiB", "bytes/pt", "yaw left",
             "height mm", "status", "outputs as THREADS 1"))
    for t in threads:
        rss = max(r[1] or 0 for r in got[t])
        status = max(r[2] for r in got[t])
        changed = sorted(k for k in set(outputs[t]) | set(outputs[1])
                         if outputs[t].get(k) != outputs[1].get(k))
        differ |= bool(changed)
        print("%7d %8.2f %-26s %-20s %8.2f %9.1f %9.1f %9.5f %10.2f %6d  %s"
              % (t, best[t], " ".join("%.2f" % r[0] for r in got[t]),
                 " ".join("%.1f" % l for l in loads[t]), best[1] / best[t],
                 rss / 2.0 ** 20, rss / n, pose[t][0], pose[t][1] * 1000, status,
                 "yes" if not changed else "NO: " + ", ".join(changed)))
    if TARGET_THREADS in best:
        speedup = best[1] / best[TARGET_THREADS]
        print("THREADS %d against THREADS 1: %.2f x (target at least %g x): %s"
              % (TARGET_THREADS, speedup, TARGET_SPEEDUP,
                 "PASS" if speedup >= TARGET_SPEEDUP else "FAIL"))
    if differ:
        print("the outputs differ between THREADS values: a fault of varnel")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
