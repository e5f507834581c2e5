#!/usr/bin/env python3
"""real_surveys.py - varnel's registration judged on ground-truth surveys cut from real scans.

Python 3 standard library only; not part of CI. For every survey of realcuts.py
(dense cuts of tls_scan.las with and without horizontal GPS error, sparse cuts
of pine_plot.las, airborne cuts of autzen_trim.las in feet, and a pair with a
large start error) it cuts the survey once into the cache, writes ipcreg.txt
(SOLVER 1 unless --solver says otherwise, the survey's own keys, then every
--set), runs the built varnel's run mode 1, and compares the updated database
with the truth, each scan relative to the first: yaw (degrees), horizontal
and height error (mm). It prints per survey the scans before and after and
every pair's own error, then one table against the targets.

    python3 bench/real_surveys.py                       # every survey, SOLVER 1
    python3 bench/real_surveys.py --solver 0
    python3 bench/real_surveys.py --only dense-3,pine-4 --set MAXPASSES=10
"""

import argparse
import json
import os
import sys

import realcuts as rc


def check(surv, worst, adjusted, scans, converged):
    """The targets of the survey's kind as (label, met) pairs."""
    t = rc.TARGETS[surv["kind"]]
    out = []
    if "yaw" in t:
        out.append(("yaw<=%g" % t["yaw"], worst[0] <= t["yaw"]))
    if "xy" in t:
        out.append(("xy<=%gmm" % t["xy"], worst[1] <= t["xy"]))
    if "height" in t:
        out.append(("h<=%gmm" % t["height"], worst[2] <= t["height"]))
    if t.get("all_adjusted"):
        out.append(("all adjusted", adjusted == scans))
    if t.get("converged"):
        out.append(("converged", converged))
    return out


def solver_converged(rundir):
    """{(PID A, PID B): met the stop rule} from the run record's pairs (SOLVER 1 only)."""
    path = os.path.join(rundir, "survey_run.json")
    if not os.path.isfile(path):
        return {}
    with open(path) as f:
        pairs = json.load(f).get("pairs") or []
    return {(str(p["scanA"]), str(p["scanB"])): bool(p["converged"]) for p in pairs}


def report_survey(surv, rundir, start_rows, truth, maxiter):
    """Prints the survey's scans and pairs; returns its figures for the table.
    A pair converged when the run record says so (SOLVER 1, which may converge
    at its cap), else when it ended before `maxiter` passes (SOLVER 0)."""
    units = surv["units"]
    updated_path = os.path.join(rundir, "survey_updated.csv")
    after_rows = rc.read_table(updated_path) if os.path.isfile(updated_path) else []
    before = rc.relative_errors(start_rows, truth, units)
    after = rc.relative_errors(after_rows, truth, units) if after_rows else {}
    report = os.path.join(rundir, "AdjustmentReport.csv")
    adjusted = {r["ID"] for r in rc.read_table(report)} if os.path.isfile(report) else set()

    print("  scan   yaw before   yaw after  xy before  xy after  h before  h after  adjusted")
    for r in start_rows:
        pid = r["PID"]
        b = before[pid]
        a = after.get(pid, (float("nan"),) * 3)
        print("  %4s  %+11.6f %+11.6f  %9.2f %9.2f %+9.2f %+8.2f  %s"
              % (pid, b[0], a[0], b[1], a[1], b[2], a[2], "yes" if pid in adjusted else "no"))
    reg_path = os.path.join(rundir, "survey_reg.csv")
    reg_rows = rc.read_table(reg_path) if os.path.isfile(reg_path) else []
    pairs = rc.pair_errors(reg_rows, start_rows, truth, units)
    print("  pair   yaw error   xy error  h error       rms  numpts  iters")
    converged = bool(pairs)
    met = solver_converged(rundir)
    for pa, pb, yaw, xy, h, row in pairs:
        iters = int(row["num_iters"])
        converged = converged and met.get((str(pa), str(pb)), iters < maxiter)
        print("  %s-%s  %+11.6f  %8.2f %+8.2f  %8.5f  %6s  %5d"
              % (pa, pb, yaw, xy, h, float(row["rms"]), row["numpts"], iters))
    err = os.path.join(rundir, "err.txt")
    for line in open(err).read().splitlines() if os.path.isfile(err) else []:
        if line.strip() and not line.startswith("varnel: settings read from"):
            print("  stderr: " + line)
    sigma = os.path.join(rundir, "survey_sigma.csv")
    for line in open(sigma).read().splitlines() if os.path.isfile(sigma) else []:
        print("  sigma: " + line)
    # the first scan is the reference: its relative errors are 0 by definition
    rest = [after[r["PID"]] for r in start_rows[1:] if r["PID"] in after]
    nan = float("nan")
    worst = (max((abs(v[0]) for v in rest), default=nan), max((v[1] for v in rest), default=nan),
             max((abs(v[2]) for v in rest), default=nan))
    return worst, len(adjusted), converged


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--solver", type=int, default=None, help="SOLVER key (default 1)")
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                    help="one more key in every survey's ipcreg.txt (repeatable)")
    ap.add_argument("--only", action="append", default=[], metavar="NAME",
                    help="only these surveys (comma-separated or repeated)")
    ap.add_argument("--cache", default=rc.DEFAULT_CACHE,
                    help="folder of the converted clouds, cuts and runs (default build/realcuts)")
    ap.add_argument("--varnel", default=rc.DEFAULT_VARNEL, help="the varnel to run")
    ap.add_argument("--list", action="store_true", help="list the surveys and exit")
    a = ap.parse_args(argv)
    surveys = rc.select(a.only)
    if a.list:
        for s in surveys:
            print("%-13s %-11s %-8s %s" % (s["name"], s["source"], s["kind"], " ".join(s["cut"])))
        return 0
    cache = os.path.abspath(a.cache)
    varnel = os.path.abspath(a.varnel)

    table = []
    for surv in surveys:
        settings = rc.merged_settings(surv, a.solver, a.set)
        cutdir = rc.cut(surv, cache)
        truth = {r["PID"]: r for r in rc.read_table(os.path.join(cutdir, "cut_truth.csv"))}
        start_rows = rc.start_database(surv, cutdir)
        if not surv["start_error"]:
            rc.check_truth(start_rows, truth)
        rundir = os.path.join(cache, "runs", surv["name"])
        rc.prepare_run(cutdir, rundir, start_rows, settings)
        status, seconds = rc.run_varnel(varnel, rundir)
        print("%s: %d scans of %s, %s; varnel status %d in %.1f s (%s)"
              % (surv["name"], len(start_rows), surv["source"],
                 " ".join("%s=%s" % kv for kv in settings.items()), status, seconds, rundir))
        worst, adjusted, converged = report_survey(surv, rundir, start_rows, truth,
                                                   int(settings.get("MAXITER", "5")))
        print()
        targets = check(surv, worst, adjusted, len(start_rows), converged)
        table.append((surv["name"], len(start_rows), adjusted, worst, seconds, status, targets))

    solver = rc.merged_settings(rc.SURVEYS[0], a.solver, a.set)["SOLVER"]
    print("SOLVER %s%s; errors relative to the first scan: yaw in degrees, xy and h in mm"
          % (solver, "".join(" --set " + s for s in a.set)))
    print("%-13s %5s %8s %10s %8s %8s %7s %6s  targets"
          % ("survey", "scans", "adjusted", "worst yaw", "worst xy", "worst h", "seconds", "status"))
    met = total = 0
    for name, scans, adjusted, worst, seconds, status, targets in table:
        total += len(targets)
        met += sum(1 for _, ok in targets if ok)
        print("%-13s %5d %8s %10.6f %8.2f %8.2f %7.1f %6d  %s"
              % (name, scans, "%d/%d" % (adjusted, scans), worst[0], worst[1], worst[2], seconds,
                 status, "  ".join("%s %s" % (label, "pass" if ok else "FAIL")
                                   for label, ok in targets)))
    print("%d of %d targets met" % (met, total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
