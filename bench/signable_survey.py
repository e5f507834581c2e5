#!/usr/bin/env python3
"""signable_survey.py - whether a SOLVER 1 survey can be signed: six tables against their targets.

Python 3 standard library only; not part of CI. Ground-truth surveys cut from
the shared real clouds (realcuts.py: cut cache, run folders, truth), each run
through varnel's run mode 1 with SOLVER 1 and its defaults (only the keys a
kind of survey needs: ADJUSTXY 1 where the GPS carries a horizontal error, the
feet settings on the airborne tile), and judged:

 1. accuracy on dense cuts with exact GPS (worst scan relative to the first);
 2. with horizontal GPS error and ADJUSTXY 1: accuracy, the survey's
    orientation against the weighted fit of its geometry onto the GNSS
    positions, and how far the orientation moves when the pass budget, the
    database yaws or the cube size change;
 3. the global test of the adjustment: the wrong model (ADJUSTXY 0 with
    horizontal error) must fail it, the right model must pass it;
 4. the calibration of the sigma file: errors against the truth over the
    standard deviations, absolute and relative to the network;
 5. convergence of every pair with the defaults;
 6. time and peak memory on synthetic pairs of 2 x 2 M and 2 x 10 M points.

Every database is given honest GNSS standard deviations before the run (the
cutting tool writes 0.01/0.01/0.02 whatever error it drew): SDGX = SDGY = the
--xy-error of the cut (EXACT_SDXY metres when the cut has none) and SDGZ = the
root mean square of the tool's height error (|e| uniform on [A, B], random
sign: sqrt((A^2 + AB + B^2) / 3)).

A figure the binary does not give (a sigma column, a run record field) is
printed "n/a" and its row fails. See docs/benchmarks.md.

    python3 bench/signable_survey.py --quick
    python3 bench/signable_survey.py --tables 1,4 --jobs 4
    python3 bench/signable_survey.py --varnel ../baseline/build/bin/varnel --only dense-3
    python3 bench/signable_survey.py --tables 6 --baseline ../baseline/build/bin/varnel
"""

import argparse
import concurrent.futures
import hashlib
import json
import math
import os
import re
import statistics
import sys
import time

import realcuts as rc

SHARED_CACHE = rc.DEFAULT_CACHE
EXACT_SDXY = 0.002  # metres: the GNSS standard deviation claimed for a cut without horizontal error
NAN = float("nan")

# ----------------------------------------------------------------------------- targets

ACCURACY = dict(yaw=0.0005, height=0.3)  # degrees, mm: exact GPS, relative to the first scan
XY_ACCURACY = dict(yaw=0.002, xy=1.0)  # degrees, mm: horizontal error, ADJUSTXY 1
FIT_ORIENTATION = 0.01  # degrees between the survey and the weighted fit onto the GNSS
STABLE_ORIENTATION = 0.002  # degrees the survey may turn when a setting or the start changes
GLOBAL_PASS_SHARE = 0.95  # of the runs with the right model
WITHIN_3_SIGMA = 0.95
MAX_RATIO = 5.0
MEDIAN_RATIO = 0.3
MIN_CALIBRATION_SCANS = 40
TIME_RATIO = 2.0
BYTES_PER_POINT = 64.0

# ----------------------------------------------------------------------------- cases


def case(name, kind, cut, xy=0.0, settings=(), units=1.0, quick=False, seed_of=None):
    """One survey of the benchmark. The cut is realcuts' survey dict (its
    name keys the cut in the shared cache, so a name of realcuts.SURVEYS with
    the same options reuses that cut)."""
    surv = rc.survey(name, {"dense": "tls_scan", "forest": "pine_plot",
                            "airborne": "autzen_trim"}[kind], kind, cut, settings, units=units)
    return dict(name=name, kind=kind, surv=surv, xy=xy, units=units, quick=quick)


def _dense(scans, spacing, seed, xy=0.0):
    cut = rc.DENSE + ["--scans", str(scans), "--spacing", spacing, "--seed", str(seed)]
    return cut + (["--xy-error", "%g" % xy] if xy else [])


def _sparse(scans, seed, extra, xy=0.0):
    cut = rc.SPARSE + ["--scans", str(scans), "--seed", str(seed)] + extra
    return cut + (["--xy-error", "%g" % xy] if xy else [])


def _airborne(scans, seed, xy=0.0):
    cut = rc.AIRBORNE + ["--scans", str(scans), "--seed", str(seed)]
    return cut + (["--xy-error", "%g" % xy] if xy else [])


XY_ON = [("ADJUSTXY", "1")]

CASES = [
    # exact GPS, dense: accuracy (dense-3 and dense-5 are realcuts' own cuts)
    case("dense-3", "dense", _dense(3, "3,5", 21), quick=True),
    case("dense-5", "dense", _dense(5, "3,6", 23), quick=True),
    case("dense-7", "dense", _dense(7, "3,6", 27)),
    # horizontal GPS error, dense: 1.5 and 3 cm, three seeds each
    case("dense-4-xy15-s61", "dense", _dense(4, "3,6", 61, 0.015), 0.015, XY_ON, quick=True),
    case("dense-4-xy15-s62", "dense", _dense(4, "3,6", 62, 0.015), 0.015, XY_ON),
    case("dense-4-xy15-s63", "dense", _dense(4, "3,6", 63, 0.015), 0.015, XY_ON),
    case("dense-4-xy30-s64", "dense", _dense(4, "3,6", 64, 0.03), 0.03, XY_ON, quick=True),
    case("dense-4-xy30-s65", "dense", _dense(4, "3,6", 65, 0.03), 0.03, XY_ON),
    case("dense-4-xy30-s66", "dense", _dense(4, "3,6", 66, 0.03), 0.03, XY_ON),
    # forest: sparse cuts of the pine plot, thinned (independent halves)
    case("pine-5-thin", "forest", _sparse(5, 32, ["--thin", "0.5"]), quick=True),
    case("pine-4", "forest", _sparse(4, 31, ["--occlusion", "0.5"])),
    case("pine-5-thin-xy15", "forest", _sparse(5, 34, ["--thin", "0.5"], 0.015), 0.015, XY_ON,
         quick=True),
    # airborne tile in feet: 0.05 ft is 1.5 cm
    case("autzen-4", "airborne", _airborne(4, 42), settings=rc.FEET_SETTINGS, units=rc.FEET,
         quick=True),
    case("autzen-4-xy05", "airborne", _airborne(4, 44, 0.05), 0.05, rc.FEET_SETTINGS + XY_ON,
         units=rc.FEET, quick=True),
]


def option(cut, name, default=None):
    return cut[cut.index(name) + 1] if name in cut else default


def honest_sd(c):
    """(SDGX, SDGY, SDGZ) in the cloud's units for what the cut drew."""
    sdxy = c["xy"] if c["xy"] > 0 else EXACT_SDXY / c["units"]
    lo, hi = (float(t) for t in option(c["surv"]["cut"], "--z-error", "0.01,0.05").split(","))
    lo, hi = min(abs(lo), abs(hi)), max(abs(lo), abs(hi))
    return sdxy, sdxy, math.sqrt((lo * lo + lo * hi + hi * hi) / 3.0)


# ----------------------------------------------------------------------------- runs


def base_plan(cases, tables):
    """The runs of the cases as they are, and the wrong model's (table 3):
    (case, variant, settings changes, database yaw change)."""
    plan = []
    for c in cases:
        plan.append((c, "base", {}, None))
        if c["xy"] > 0 and 3 in tables:
            plan.append((c, "ADJUSTXY=0", {"ADJUSTXY": "0"}, None))
    return plan


def budget_of(results, key):
    """(key, its value in effect) from the base runs' records: with key "auto"
    MAXPASSES where the binary has that key, else MAXITER."""
    settings = {}
    for r in results:
        if r["variant"] == "base" and r["record"].get("settings"):
            settings = r["record"]["settings"]
            break
    if key == "auto":
        key = "MAXPASSES" if "MAXPASSES" in settings else "MAXITER"
    value = (settings.get(key) or {}).get("value")
    return key, value


def budget_values(given, default):
    """The budget values to try: `given` as a comma-separated list, or with
    "auto" half (rounded up) and twice the value in effect."""
    if given != "auto":
        return [v for v in given.split(",") if v]
    if not isinstance(default, (int, float)) or default < 1:
        sys.exit("the pass budget in effect is unknown: give --budget")
    return [str(max(1, int(math.ceil(default / 2.0)))), str(int(default * 2))]


def variant_plan(cases, budget_key, budgets):
    """Table 2's changed runs of the dense cases with horizontal error."""
    plan = []
    for c in cases:
        if c["xy"] > 0 and c["kind"] == "dense":
            for v in budgets:
                plan.append((c, "%s=%s" % (budget_key, v), {budget_key: v}, None))
            plan.append((c, "yaw+0.2", {}, 0.2))
            plan.append((c, "yaw-0.2", {}, -0.2))
            cube = dict(c["surv"]["settings"]).get("dCX", "1.0")
            for f, label in ((0.5, "cube-half"), (2.0, "cube-double")):
                v = "%g" % (float(cube) * f)
                plan.append((c, label, {"dCX": v, "dCY": v, "dCZ": v}, None))
    return plan


def binary_tag(varnel):
    h = hashlib.sha256()
    with open(varnel, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:10]


def do_run(c, variant, changes, yaw_shift, cache, varnel, threads):
    """Runs one variant of a case; returns its result dict."""
    cutdir = rc.cut(c["surv"], cache)
    truth = {r["PID"]: r for r in rc.read_table(os.path.join(cutdir, "cut_truth.csv"))}
    rows = rc.start_database(c["surv"], cutdir)
    rc.check_truth(rows, truth)
    sdx, sdy, sdz = honest_sd(c)
    for r in rows:
        r["SDGX"], r["SDGY"], r["SDGZ"] = "%.6f" % sdx, "%.6f" % sdy, "%.6f" % sdz
        if yaw_shift:
            r["Yaw"] = "%.6f" % (float(r["Yaw"]) + yaw_shift)
    settings = dict([("SOLVER", "1")] + list(c["surv"]["settings"]))
    settings.update(changes)
    settings["THREADS"] = str(threads)
    safe = re.sub(r"[^A-Za-z0-9.+-]+", "_", variant)
    rundir = os.path.join(cache, "runs", "signable-" + binary_tag(varnel), c["name"], safe)
    rc.prepare_run(cutdir, rundir, rows, settings)
    status, seconds = rc.run_varnel(varnel, rundir)
    return collect(c, variant, rundir, rows, truth, settings, status, seconds)


def read_optional_table(path):
    return rc.read_table(path) if os.path.isfile(path) else []


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return NAN


def collect(c, variant, rundir, rows, truth, settings, status, seconds):
    updated = read_optional_table(os.path.join(rundir, "survey_updated.csv"))
    sigma_rows = read_optional_table(os.path.join(rundir, "survey_sigma.csv"))
    sigma = {r["ID"]: {k: number(v) for k, v in r.items() if k != "ID"} for r in sigma_rows}
    record = {}
    try:
        with open(os.path.join(rundir, "survey_run.json")) as f:
            record = json.load(f)
    except (OSError, ValueError):
        pass
    with open(os.path.join(rundir, "err.txt")) as f:
        stderr = [l for l in f.read().splitlines()
                  if l.strip() and not l.startswith("varnel: settings read from")]
    return dict(case=c, variant=variant, rundir=rundir, rows=rows, truth=truth, updated=updated,
                sigma=sigma, record=record, stderr=stderr, status=status, seconds=seconds,
                settings=settings)


# ----------------------------------------------------------------------------- figures


def fmt(v, pattern="%.6f"):
    return "n/a" if v is None or (isinstance(v, float) and math.isnan(v)) else pattern % v


def verdict(ok):
    return "PASS" if ok else "FAIL"


def le(v, limit):
    return v is not None and not math.isnan(v) and v <= limit


def worst_relative(res):
    """(yaw degrees, horizontal mm, height mm): the worst scan relative to the first."""
    if not res["updated"]:
        return NAN, NAN, NAN
    rel = rc.relative_errors(res["updated"], res["truth"], res["case"]["units"])
    rest = [rel[r["PID"]] for r in res["updated"][1:]]
    return (max(abs(v[0]) for v in rest), max(v[1] for v in rest), max(abs(v[2]) for v in rest))


def mean_yaw(rows):
    """The survey's orientation: the mean of its yaws (degrees), unwrapped about the first."""
    y0 = float(rows[0]["Yaw"])
    return y0 + sum(rc.wrap180(float(r["Yaw"]) - y0) for r in rows) / len(rows)


def solve(a, b):
    """a x = b for a small dense system (Gaussian elimination with pivoting)."""
    n = len(b)
    m = [list(a[i]) + [b[i]] for i in range(n)]
    for i in range(n):
        p = max(range(i, n), key=lambda k: abs(m[k][i]))
        m[i], m[p] = m[p], m[i]
        for k in range(i + 1, n):
            f = m[k][i] / m[i][i]
            for j in range(i, n + 1):
                m[k][j] -= f * m[i][j]
    x = [0.0] * n
    for i in reversed(range(n)):
        x[i] = (m[i][n] - sum(m[i][j] * x[j] for j in range(i + 1, n))) / m[i][i]
    return x


def weighted_fit_turn(points, targets, wx, wy):
    """The rotation (degrees) of the weighted least-squares 2D rigid motion
    (rotation about the points' centroid and translation) that takes `points`
    onto `targets`, residuals weighted wx, wy per point and axis."""
    cx = sum(p[0] for p in points) / len(points)
    cy = sum(p[1] for p in points) / len(points)
    q = [(p[0] - cx, p[1] - cy) for p in points]
    th = tx = ty = 0.0
    for _ in range(20):
        c, s = math.cos(th), math.sin(th)
        n = [[0.0] * 3 for _ in range(3)]
        g = [0.0] * 3
        for (x, y), (gx, gy), ax, ay in zip(q, targets, wx, wy):
            rx, ry = c * x - s * y + cx + tx - gx, s * x + c * y + cy + ty - gy
            jx = (-s * x - c * y, 1.0, 0.0)
            jy = (c * x - s * y, 0.0, 1.0)
            for i in range(3):
                g[i] -= ax * jx[i] * rx + ay * jy[i] * ry
                for k in range(3):
                    n[i][k] += ax * jx[i] * jx[k] + ay * jy[i] * jy[k]
        d = solve(n, g)
        th, tx, ty = th + d[0], tx + d[1], ty + d[2]
        if abs(d[0]) < 1e-15:
            break
    return math.degrees(th)


def gnss_fit_turn(res):
    """How far the weighted fit of the adjusted geometry onto the GNSS
    positions would turn the adjusted survey (degrees): 0 when the survey
    stands as its GNSS positions say."""
    if not res["updated"]:
        return NAN
    placed = [rc.placed_pose(r) for r in res["updated"]]
    gnss = [(float(r["GX"]), float(r["GY"])) for r in res["rows"]]
    wx = [1.0 / float(r["SDGX"]) ** 2 for r in res["rows"]]
    wy = [1.0 / float(r["SDGY"]) ** 2 for r in res["rows"]]
    return weighted_fit_turn([(p[0], p[1]) for p in placed], gnss, wx, wy)


def adjustment(res):
    a = res["record"].get("adjustment")
    return a if isinstance(a, dict) else None


def adj_field(a, *names):
    """The first of `names` (or of the keys containing one of them) in the adjustment object."""
    if a is None:
        return None
    for n in names:
        if n in a:
            return a[n]
    for n in names:
        for k, v in a.items():
            if n.lower() in k.lower():
                return v
    return None


# ----------------------------------------------------------------------------- tables


def table_accuracy(results):
    print("Table 1. Accuracy, exact GPS, SOLVER 1 defaults: worst scan relative to the first")
    print("%-18s %5s %6s %11s %9s  %-28s %s" % ("survey", "scans", "status", "yaw deg", "h mm",
                                              "targets", "verdict"))
    ok_all = True
    for res in results:
        yaw, _, h = worst_relative(res)
        ok = le(yaw, ACCURACY["yaw"]) and le(h, ACCURACY["height"])
        ok_all &= ok
        print("%-18s %5d %6d %11s %9s  yaw<=%g h<=%gmm %9s %s"
              % (res["case"]["name"], len(res["rows"]), res["status"], fmt(yaw), fmt(h, "%.3f"),
                 ACCURACY["yaw"], ACCURACY["height"], "", verdict(ok)))
    print()
    return ok_all


def table_horizontal(base, variants):
    print("Table 2. Horizontal GPS error, ADJUSTXY 1: worst scan relative to the first; the "
          "survey's turn to the GNSS fit; how far it turns when a setting or the start changes")
    print("%-18s %6s %10s %8s %10s %10s  %-34s %s"
          % ("survey", "status", "yaw deg", "xy mm", "fit turn", "yaw err", "targets", "verdict"))
    ok_all = True
    for res in base:
        yaw, xy, _ = worst_relative(res)
        turn = gnss_fit_turn(res)
        yaw_err = NAN
        if res["updated"]:
            e = rc.pose_errors(res["updated"], res["truth"])
            yaw_err = sum(v[3] for v in e.values()) / len(e)
        ok = le(yaw, XY_ACCURACY["yaw"]) and le(xy, XY_ACCURACY["xy"]) and \
            le(abs(turn), FIT_ORIENTATION)
        ok_all &= ok
        print("%-18s %6d %10s %8s %+10s %+10s  yaw<=%g xy<=%gmm |turn|<=%g  %s"
              % (res["case"]["name"], res["status"], fmt(yaw), fmt(xy, "%.3f"), fmt(turn),
                 fmt(yaw_err), XY_ACCURACY["yaw"], XY_ACCURACY["xy"], FIT_ORIENTATION,
                 verdict(ok)))
    print("  (fit turn: rotation of the weighted fit, 1/SDGX^2, 1/SDGY^2, of the adjusted "
          "positions onto the GNSS positions; yaw err: the survey's mean yaw error, for "
          "information)")
    if variants:
        print("%-18s %-14s %6s %12s  %-18s %s" % ("survey", "change", "status", "turn deg",
                                                   "target", "verdict"))
    for res in base:
        for v in variants.get(res["case"]["name"], []):
            move = NAN
            if res["updated"] and v["updated"]:
                move = rc.wrap180(mean_yaw(v["updated"]) - mean_yaw(res["updated"]))
            ok = le(abs(move), STABLE_ORIENTATION)
            ok_all &= ok
            print("%-18s %-14s %6d %+12s  |turn|<=%-9g %s"
                  % (res["case"]["name"], v["variant"], v["status"], fmt(move), STABLE_ORIENTATION,
                     verdict(ok)))
    print()
    return ok_all


def global_test(res):
    """What the run record says of the global test: passed (or None), and the
    variance factor, its bound, the redundancy and the flagged pairs as text
    ("n/a" where the record has no such field)."""
    a = adjustment(res)
    passed = adj_field(a, "passed")
    flagged = adj_field(a, "flagged")
    figures = (fmt(number(adj_field(a, "varianceFactor", "variance")), "%.3g"),
               fmt(number(adj_field(a, "bound")), "%.3g"),
               fmt(number(adj_field(a, "redundancy")), "%.0f"),
               "n/a" if flagged is None else str(len(flagged) if isinstance(flagged, list)
                                                 else flagged))
    return passed if isinstance(passed, bool) else None, figures


def table_global(wrong, right):
    print("Table 3. Global test of the adjustment: the wrong model (ADJUSTXY 0 with horizontal "
          "error) must fail it (status 3, adjustment.passed false, a stderr line naming "
          "ADJUSTXY); the right model must pass it")
    head = ("survey", "model", "status", "passed", "factor", "bound", "redund", "flagged",
            "stderr")
    print("%-18s %-10s %6s %6s %8s %7s %6s %7s %8s  %-30s %s" % (head + ("target", "verdict")))
    row = "%-18s %-10s %6d %6s %8s %7s %6s %7s %8s  %-30s %s"
    ok_all = True
    for res in wrong:
        passed, figures = global_test(res)
        named = any("ADJUSTXY" in l for l in res["stderr"])
        ok = res["status"] == 3 and passed is False and named
        ok_all &= ok
        print(row % ((res["case"]["name"], "ADJUSTXY 0", res["status"], fmt_bool(passed)) + figures
                     + ("ADJUSTXY" if named else "-", "status 3, passed false, named",
                        verdict(ok))))
    good = 0
    for res in right:
        passed, figures = global_test(res)
        ok = res["status"] == 0 and passed is True
        good += ok
        if res["variant"] == "base":
            print(row % ((res["case"]["name"], "right", res["status"], fmt_bool(passed)) + figures
                         + ("", "status 0, passed true", "pass" if ok else "fail")))
    share = good / len(right) if right else NAN
    ok = le(GLOBAL_PASS_SHARE, share)
    ok_all &= ok
    print("right model: %d of %d runs passed (%s); target >= %g %%  %s"
          % (good, len(right), fmt(100 * share, "%.0f %%"), 100 * GLOBAL_PASS_SHARE, verdict(ok)))
    print()
    return ok_all


def fmt_bool(v):
    return "n/a" if v is None else ("true" if v else "false")


def absolute_errors(res):
    """Per adjusted PID: {axis: (error, sigma)} with the sigma file's absolute columns."""
    out = {}
    if not res["updated"]:
        return out
    e = rc.pose_errors(res["updated"], res["truth"])
    for pid, sig in res["sigma"].items():
        x, y, z, yaw = e[pid]
        out[pid] = dict(yaw=(yaw, sig.get("sdYAW", NAN)), height=(z, sig.get("sdZ", NAN)),
                        x=(x, sig.get("sdX", NAN)), y=(y, sig.get("sdY", NAN)))
    return out


def network_errors(res):
    """Per adjusted PID: {axis: (error, sigma)} relative to the network, with the
    sigma file's relative columns: the errors after the common rigid motion of
    the whole survey against the truth is taken away. That motion turns the
    survey about the centroid of its true positions by the mean yaw error
    (yaws observe the common turn far better than positions a few metres
    apart do) and shifts it by the mean remaining x, y and height error."""
    out = {}
    if not res["updated"]:
        return out
    e = rc.pose_errors(res["updated"], res["truth"])
    pids = list(e)
    turn = math.radians(sum(e[p][3] for p in pids) / len(pids))
    t = {p: (float(res["truth"][p]["TrueX"]), float(res["truth"][p]["TrueY"])) for p in pids}
    cx = sum(v[0] for v in t.values()) / len(pids)
    cy = sum(v[1] for v in t.values()) / len(pids)
    c, s = math.cos(turn), math.sin(turn)
    rest = {}
    for p in pids:
        dx, dy = t[p][0] - cx, t[p][1] - cy
        # the truth carried by the common turn; what is left is the scan's own error
        rest[p] = (e[p][0] - (c * dx - s * dy - dx), e[p][1] - (s * dx + c * dy - dy))
    mx = sum(v[0] for v in rest.values()) / len(pids)
    my = sum(v[1] for v in rest.values()) / len(pids)
    mz = sum(e[p][2] for p in pids) / len(pids)
    myaw = math.degrees(turn)
    for pid, sig in res["sigma"].items():
        out[pid] = dict(yaw=(e[pid][3] - myaw, sig.get("rsdYAW", NAN)),
                        height=(e[pid][2] - mz, sig.get("rsdZ", NAN)),
                        x=(rest[pid][0] - mx, sig.get("rsdX", NAN)),
                        y=(rest[pid][1] - my, sig.get("rsdY", NAN)))
    return out


AXES = ("yaw", "height", "x", "y")


def ratio_stats(pairs):
    """(count, share within 3 sigma, largest ratio, median ratio, root mean square
    ratio) of the (error, sigma) pairs that have a finite sigma."""
    ratios = [abs(e) / s for e, s in pairs if s > 0 and math.isfinite(s)]
    if not ratios:
        return 0, NAN, NAN, NAN, NAN
    return (len(ratios), sum(1 for r in ratios if r <= 3.0) / len(ratios), max(ratios),
            statistics.median(ratios), math.sqrt(sum(r * r for r in ratios) / len(ratios)))


def ratio_cell(st):
    """median/rms/largest of |error|/sigma, as the per-survey columns print them."""
    return "%-17s" % ("n/a" if st[0] == 0 else "%.2f/%.2f/%.2f" % (st[3], st[4], st[2]))


def table_calibration(results, title, errors_of, skip_first):
    print(title)
    per_axis = {a: [] for a in AXES}
    per_survey = []
    scans = 0
    for res in results:
        errs = errors_of(res)
        first = res["rows"][0]["PID"]
        kept = {p: v for p, v in errs.items() if not (skip_first and p == first)}
        scans += len(kept)
        row = {}
        for a in AXES:
            pairs = [v[a] for v in kept.values()]
            per_axis[a].extend(pairs)
            row[a] = ratio_stats(pairs)
        per_survey.append((res, len(kept), row))
    print("  per survey: |error|/sigma as median/rms/largest (1 sigma honest: rms near 1), "
          "n/a where the sigma file has no column")
    print("  %-18s %-9s %5s  %-17s %-17s %-17s %-17s" % ("survey", "kind", "scans", *AXES))
    for res, n, row in per_survey:
        print("  %-18s %-9s %5d  %s" % (res["case"]["name"], res["case"]["kind"], n,
                                        "  ".join(ratio_cell(row[a]) for a in AXES)))
    kinds = sorted({res["case"]["kind"] for res in results})
    print("  per kind: median/rms/largest")
    for k in kinds:
        cells = []
        for a in AXES:
            pairs = [v[a] for res in results if res["case"]["kind"] == k
                     for p, v in errors_of(res).items()
                     if not (skip_first and p == res["rows"][0]["PID"])]
            cells.append(ratio_cell(ratio_stats(pairs)))
        print("  %-18s %-9s %5s  %s" % (k, "", "", "  ".join(cells)))
    ok_all = scans >= MIN_CALIBRATION_SCANS
    print("  %d scans judged (target >= %d) %s" % (scans, MIN_CALIBRATION_SCANS,
                                                   verdict(ok_all)))
    print("  %-7s %5s %8s %12s %10s %10s   %-34s %s"
          % ("axis", "n", "no bound", "<=3 sigma", "largest", "median", "targets", "verdict"))
    for a in AXES:
        n, within, largest, median, _ = ratio_stats(per_axis[a])
        # a deviation printed but inf, 0 or negative bounds nothing
        unbounded = sum(1 for _, sd in per_axis[a]
                        if not math.isnan(sd) and not (sd > 0 and math.isfinite(sd)))
        ok = le(WITHIN_3_SIGMA, within) and le(largest, MAX_RATIO) and \
            le(MEDIAN_RATIO, median) and unbounded == 0
        ok_all &= ok
        print("  %-7s %5d %8d %12s %10s %10s   >=%g%% <=%g >=%g none %8s %s"
              % (a, n, unbounded, fmt(100 * within, "%.1f %%"), fmt(largest, "%.2f"),
                 fmt(median, "%.2f"), 100 * WITHIN_3_SIGMA, MAX_RATIO, MEDIAN_RATIO, "",
                 verdict(ok)))
    print()
    return ok_all


def table_convergence(results, budget_key, budget):
    print("Table 5. Convergence with the defaults: every pair converged, none refused "
          "\"not converged\"")
    print("%-18s %-12s %5s %9s %7s %8s %7s  %s"
          % ("survey", "variant", "pairs", "converged", "refused", "passes", budget_key, "verdict"))
    ok_all = True
    for res in results:
        pairs = res["record"].get("pairs") or []
        conv = sum(1 for p in pairs if p.get("converged") is True)
        refused = sum(1 for p in pairs if p.get("rejection") == "not converged")
        stderr_refused = sum(1 for l in res["stderr"] if "not converged" in l)
        passes = max((p.get("passes", 0) for p in pairs), default=0)
        refused = max(refused, stderr_refused)  # the record and stderr name the same pairs
        ok = bool(pairs) and conv == len(pairs) and refused == 0
        ok_all &= ok
        print("%-18s %-12s %5d %9d %7d %8d %7s  %s"
              % (res["case"]["name"], res["variant"], len(pairs), conv, refused,
                 passes, res["settings"].get(budget_key, "%s" % budget), verdict(ok)))
    print()
    return ok_all


# ----------------------------------------------------------------------------- main


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--varnel", default=rc.DEFAULT_VARNEL, help="the varnel to judge")
    ap.add_argument("--cache", default=SHARED_CACHE,
                    help="cuts and run folders (default %s, as the other real-data benchmarks)" % SHARED_CACHE)
    ap.add_argument("--only", action="append", default=[], metavar="NAME",
                    help="only these surveys (comma-separated or repeated)")
    ap.add_argument("--quick", action="store_true", help="a subset: one seed per error")
    ap.add_argument("--jobs", type=int, default=2, help="surveys run side by side (default 2)")
    ap.add_argument("--cores", type=int, default=8,
                    help="cores to share: THREADS = cores / jobs (default 8)")
    ap.add_argument("--tables", default="1,2,3,4,5,6", help="which tables (default all)")
    ap.add_argument("--budget-key", default="auto",
                    help="the pass budget key table 2 changes (default auto: MAXPASSES where "
                    "the binary has it, else MAXITER)")
    ap.add_argument("--budget", default="auto",
                    help="the budget values table 2 tries, comma-separated (default auto: half "
                    "and twice the value in effect)")
    ap.add_argument("--baseline", default=None,
                    help="a second varnel timed in the same loop (table 6)")
    ap.add_argument("--repeat", type=int, default=2, help="timed runs per pair and binary")
    ap.add_argument("--list", action="store_true", help="list the surveys and exit")
    a = ap.parse_args(argv)
    tables = {int(t) for t in a.tables.split(",") if t}
    cases = CASES
    if a.only:
        wanted = [n for arg in a.only for n in arg.split(",") if n]
        known = {c["name"]: c for c in CASES}
        unknown = [n for n in wanted if n not in known]
        if unknown:
            sys.exit("unknown survey %s; known: %s" % (", ".join(unknown), ", ".join(known)))
        cases = [known[n] for n in wanted]
    elif a.quick:
        cases = [c for c in CASES if c["quick"]]
    if a.list:
        for c in cases:
            print("%-18s %-9s xy %-5g %s"
                  % (c["name"], c["kind"], c["xy"], " ".join(c["surv"]["cut"])))
        return 0
    cache = os.path.abspath(a.cache)
    varnel = os.path.abspath(a.varnel)
    if not os.access(varnel, os.X_OK):
        sys.exit("varnel not built: %s" % varnel)
    jobs = max(1, a.jobs)
    threads = max(1, a.cores // jobs)
    print("varnel %s (sha256 %s), THREADS %d, %d jobs, %s"
          % (varnel, binary_tag(varnel), threads, jobs, time.strftime("%Y-%m-%d %H:%M UTC",
                                                                       time.gmtime())))
    print()
    ok = True
    if tables & {1, 2, 3, 4, 5}:
        # cut first, side by side (a cut of the dense scan takes about 25 s),
        # each source cloud converted once before
        for source in sorted({c["surv"]["source"] for c in cases}):
            rc.xyz_cloud(source, cache)
        with concurrent.futures.ThreadPoolExecutor(max(jobs, min(8, a.cores))) as pool:
            list(pool.map(lambda c: rc.cut(c["surv"], cache), cases))
        start = time.monotonic()

        def run_all(plan):
            with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
                futures = [pool.submit(do_run, c, variant, changes, shift, cache, varnel, threads)
                           for c, variant, changes, shift in plan]
                return [f.result() for f in futures]

        results = run_all(base_plan(cases, tables))
        budget_key, budget = budget_of(results, a.budget_key)
        if 2 in tables:
            results += run_all(variant_plan(cases, budget_key,
                                            budget_values(a.budget, budget)))
        print("%d runs in %.0f s" % (len(results), time.monotonic() - start))
        print()
        base = [r for r in results if r["variant"] == "base"]
        if 1 in tables:
            ok &= table_accuracy([r for r in base if r["case"]["kind"] == "dense"
                                  and r["case"]["xy"] == 0])
        if 2 in tables:
            variants = {}
            for r in results:
                if r["variant"] not in ("base", "ADJUSTXY=0"):
                    variants.setdefault(r["case"]["name"], []).append(r)
            ok &= table_horizontal([r for r in base if r["case"]["kind"] == "dense"
                                    and r["case"]["xy"] > 0], variants)
        if 3 in tables:
            # the right model with the defaults: the changed budgets left out
            ok &= table_global([r for r in results if r["variant"] == "ADJUSTXY=0"],
                               [r for r in results if r["variant"] != "ADJUSTXY=0"
                                and not r["variant"].startswith(budget_key + "=")])
        if 4 in tables:
            ok &= table_calibration(
                base, "Table 4a. Sigma calibration, absolute: each scan's pose against the truth, "
                "over the sigma file's sdYAW, sdZ, sdX, sdY", absolute_errors, False)
            ok &= table_calibration(
                base, "Table 4b. Sigma calibration, relative to the network: errors after the "
                "survey's common rigid motion against the truth, over rsdYAW, rsdZ, rsdX, rsdY",
                network_errors, False)
        if 5 in tables:
            # with the defaults: the wrong model and the changed budgets left out
            ok &= table_convergence([r for r in results if r["variant"] != "ADJUSTXY=0"
                                     and not r["variant"].startswith(budget_key + "=")],
                                    budget_key, budget)
    if 6 in tables:
        import synthetic_pairs
        ok &= synthetic_pairs.table(varnel, a.baseline, cache, a.cores, a.repeat)
    print("signable: %s" % ("yes, every row passed" if ok else "no, some rows failed"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
