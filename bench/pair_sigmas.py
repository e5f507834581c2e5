#!/usr/bin/env python3
"""pair_sigmas.py - whether the dense solver's pairs know how well they are registered.

Python 3 standard library only; not part of CI. For every survey (those of
realcuts.py and a few more: seven dense scans, larger horizontal errors, the
forest and airborne cuts with horizontal error) it runs varnel's run mode 1
as real_surveys.py does, then divides every registered pair's own error
against the truth (relative yaw, height and, with ADJUSTXY 1, each
horizontal component) by the standard error that the run record's "pairs"
entry gives for it. A pair's information is honest when |error| <= 3 sigma
for at least 95 % of the quantities, never above 5 sigma, and the median
|error| / sigma is at least 0.3 (sigmas much too large fail too).

    python3 bench/pair_sigmas.py                          # every survey
    python3 bench/pair_sigmas.py --only dense-3,pine-4 --set KEY=VALUE
    python3 bench/pair_sigmas.py --reuse                  # only read the last runs
"""

import argparse
import json
import math
import os
import sys

import realcuts as rc

XY_SPARSE = ["--xy-error", "0.015"]

# Surveys beyond realcuts.py's: more scans, a larger horizontal error, and the
# sparse kinds with horizontal error and ADJUSTXY 1.
EXTRA = [
    rc.survey("dense-7", "tls_scan", "dense",
              rc.DENSE + ["--scans", "7", "--spacing", "3,6", "--seed", "27"], [("ADJUSTXY", "0")]),
    rc.survey("dense-4-xy3", "tls_scan", "dense-xy",
              rc.DENSE + ["--scans", "4", "--spacing", "3,6", "--seed", "28", "--xy-error", "0.03"],
              [("ADJUSTXY", "1")]),
    rc.survey("dense-5-xy3", "tls_scan", "dense-xy",
              rc.DENSE + ["--scans", "5", "--spacing", "3,6", "--seed", "29", "--xy-error", "0.03"],
              [("ADJUSTXY", "1")]),
    rc.survey("pine-4-xy", "pine_plot", "sparse",
              rc.SPARSE + ["--scans", "4", "--seed", "34", "--occlusion", "0.5"] + XY_SPARSE,
              [("ADJUSTXY", "1")]),
    rc.survey("pine-5-xy3", "pine_plot", "sparse",
              rc.SPARSE + ["--scans", "5", "--seed", "35", "--xy-error", "0.03"], [("ADJUSTXY", "1")]),
    rc.survey("autzen-4-xy", "autzen_trim", "sparse",
              rc.AIRBORNE + ["--scans", "4", "--seed", "44", "--xy-error", "0.1"],
              rc.FEET_SETTINGS + [("ADJUSTXY", "1")], units=rc.FEET),
]
ALL = [s for s in rc.SURVEYS if not s["start_error"]] + EXTRA


def pair_ratios(surv, rundir, start_rows, truth):
    """Per registered pair: (name, [(quantity, error, sigma)]) in degrees and mm."""
    units = surv["units"]
    mm = 1000.0 * units
    record = json.load(open(os.path.join(rundir, "survey_run.json")))
    sds = {(str(p["scanA"]), str(p["scanB"])): p for p in record.get("pairs", [])}
    reg = rc.read_table(os.path.join(rundir, "survey_reg.csv"))
    e = rc.pose_errors(start_rows, truth)
    xy = rc.merged_settings(surv, None, []).get("ADJUSTXY", "0") == "1"
    out = []
    for r in reg:
        sd = sds.get((r["scanA"], r["scanB"]))
        if sd is None or sd.get("rejection") is not None:
            continue
        a, b = e[r["scanA"]], e[r["scanB"]]
        yaw = rc.wrap180(float(r["rotationB"]) - float(r["rotationA"]) + (b[3] - a[3]))
        q = [("yaw", yaw, sd.get("sdRelativeYaw")),
             ("h", mm * (-float(r["dZ"]) + (b[2] - a[2])), sd.get("sdZ"))]
        if xy:
            # Alone, a pair holds A's yaw as placed: it places B where B stands
            # from A, in A's frame turned by A's own yaw error.
            ta, tb = truth[r["scanA"]], truth[r["scanB"]]
            tx = float(tb["TrueX"]) - float(ta["TrueX"])
            ty = float(tb["TrueY"]) - float(ta["TrueY"])
            turn = math.radians(a[3] + float(r["rotationA"]))
            wx = math.cos(turn) * tx - math.sin(turn) * ty
            wy = math.sin(turn) * tx + math.cos(turn) * ty
            gx = tx + (b[0] - a[0]) - float(r["dX"])
            gy = ty + (b[1] - a[1]) - float(r["dY"])
            q.append(("x", mm * (gx - wx), sd.get("sdX")))
            q.append(("y", mm * (gy - wy), sd.get("sdY")))
        rows = []
        for name, err, s in q:
            if s is None or not s > 0:
                continue
            rows.append((name, err, s if name == "yaw" else mm * s))
        out.append(("%s-%s" % (r["scanA"], r["scanB"]), rows))
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    ap.add_argument("--only", action="append", default=[], metavar="NAME")
    ap.add_argument("--cache", default=rc.DEFAULT_CACHE)
    ap.add_argument("--runs", default=None, help="folder of the runs (default CACHE/runs-sigmas)")
    ap.add_argument("--varnel", default=rc.DEFAULT_VARNEL)
    ap.add_argument("--reuse", action="store_true", help="read the runs already made")
    ap.add_argument("--quiet", action="store_true", help="only the summary")
    a = ap.parse_args(argv)
    known = {s["name"]: s for s in ALL}
    wanted = [n for arg in a.only for n in arg.split(",") if n] or [s["name"] for s in ALL]
    cache = os.path.abspath(a.cache)
    runs = os.path.abspath(a.runs or os.path.join(cache, "runs-sigmas"))
    ratios = []  # (survey, kind, pair, quantity, error, sigma)
    scans = 0
    for name in wanted:
        if name not in known:
            sys.exit("unknown survey %s; known: %s" % (name, ", ".join(known)))
        surv = known[name]
        cutdir = rc.cut(surv, cache)
        truth = {r["PID"]: r for r in rc.read_table(os.path.join(cutdir, "cut_truth.csv"))}
        start_rows = rc.start_database(surv, cutdir)
        rc.check_truth(start_rows, truth)
        rundir = os.path.join(runs, name)
        if not a.reuse:
            settings = rc.merged_settings(surv, None, a.set)
            rc.prepare_run(cutdir, rundir, start_rows, settings)
            status, seconds = rc.run_varnel(os.path.abspath(a.varnel), rundir)
            if not a.quiet:
                print("%s: varnel status %d in %.1f s" % (name, status, seconds))
        scans += len(start_rows)
        for pair, rows in pair_ratios(surv, rundir, start_rows, truth):
            for q, err, s in rows:
                xy = rc.merged_settings(surv, None, a.set).get("ADJUSTXY", "0") == "1"
                ratios.append((name, surv["source"] + ("-xy" if xy else ""), pair, q, err, s))
                if not a.quiet:
                    print("  %-12s %-5s %-3s error %+11.6f sigma %10.6f  ratio %6.2f"
                          % (name, pair, q, err, s, abs(err) / s))
    if not ratios:
        print("no pair with standard errors")
        return 1
    print("%d scans, %d quantities of %d pairs" % (scans, len(ratios),
                                                   len({(r[0], r[2]) for r in ratios})))
    print("%-16s %6s %8s %8s %8s %8s" % ("group", "count", "<=3 sd", "max", "median", "rms"))

    def line(label, rs):
        z = sorted(abs(r[4]) / r[5] for r in rs)
        if not z:
            return
        med = z[len(z) // 2] if len(z) % 2 else 0.5 * (z[len(z) // 2 - 1] + z[len(z) // 2])
        within = sum(1 for v in z if v <= 3) / len(z)
        print("%-16s %6d %7.1f%% %8.2f %8.2f %8.2f" % (label, len(z), 100 * within, z[-1], med,
                                                     math.sqrt(sum(v * v for v in z) / len(z))))

    for kind in sorted({r[1] for r in ratios}):  # the source cloud, -xy with ADJUSTXY 1
        for q in ("yaw", "h", "x", "y"):
            line("%s %s" % (kind, q), [r for r in ratios if r[1] == kind and r[3] == q])
    for q in ("yaw", "h", "x", "y"):
        line("all %s" % q, [r for r in ratios if r[3] == q])
    line("all", ratios)
    return 0


if __name__ == "__main__":
    sys.exit(main())
