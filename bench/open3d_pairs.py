#!/usr/bin/python3
"""open3d_pairs.py - varnel's pair registration beside Open3D's point-to-plane ICP.

Not part of CI. Needs Debian's Open3D for the system Python:

    apt-get install python3-open3d          # or: . scripts/lib.sh; need_bench_packages
    /usr/bin/python3 bench/open3d_pairs.py [--only NAME,...] [--cache DIR]

For every pair within GPSMAXDIST of every survey of realcuts.py (the surveys
of real_surveys.py, cut once into the same cache) it registers the pair twice:

- varnel (SOLVER 1 unless --solver says otherwise, the survey's settings and
  every --set): run mode 1 on a database of the pair's two scans; the pair's
  row of the registration table is its result, the run's wall time its time;
- Open3D: both scans posed from the database exactly as varnel places them
  (R = Rz(yaw) Ry(pitch) Rx(roll) of the database angles, the translation the
  placed position, the 16-byte BOV records taken as they stand), normals from
  the 16 nearest points, then point-to-plane ICP of B onto A with every point,
  first within MAXDISTINITIAL, then within MAXDISTFINAL (the survey's window,
  0.5 m then 0.1 m by default); its time covers the normals and both stages.

Each result is compared with the truth's relative correction of B against A:
the yaw error (degrees) and the height error at B's scanner (mm). The summary
gives the geometric mean of the error ratios varnel / Open3D (below 1: varnel
is nearer the truth) and, for the sparse surveys, how many pairs meet the
target of at most Open3D's error.
"""

import argparse
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import realcuts as rc  # noqa: E402

try:
    import numpy as np
    import open3d as o3d
except ImportError as e:
    sys.exit("open3d_pairs.py needs Debian's python3-open3d under /usr/bin/python3 (%s):\n"
             "  apt-get install python3-open3d" % e)

# Errors below these count as these in the ratios (degrees, mm): a result at
# the printed precision's floor is not infinitely better than another.
YAW_FLOOR = 1e-5
HEIGHT_FLOOR = 0.01
NEIGHBOURS = 16


def pose_matrix(row, origin):
    """varnel's pose of a database row as a 4 x 4 matrix, its translation less `origin`."""
    x, y, z, _ = rc.placed_pose(row)
    cr, sr = math.cos(math.radians(float(row["Roll"]))), math.sin(math.radians(float(row["Roll"])))
    cp, sp = math.cos(math.radians(float(row["Pitch"]))), math.sin(math.radians(float(row["Pitch"])))
    cy, sy = math.cos(math.radians(float(row["Yaw"]))), math.sin(math.radians(float(row["Yaw"])))
    m = np.identity(4)
    m[0, :3] = [cy * cp, sp * sr * cy - sy * cr, sp * cr * cy + sy * sr]
    m[1, :3] = [sy * cp, sp * sr * sy + cy * cr, sp * cr * sy - sr * cy]
    m[2, :3] = [-sp, sr * cp, cp * cr]
    m[:3, 3] = [x - origin[0], y - origin[1], z - origin[2]]
    return m


def true_matrix(row, t, origin):
    """The true pose of the scan of `row` (truth row `t`): level, at the true position."""
    yaw = math.radians(float(t["TrueYaw"]))
    m = np.identity(4)
    m[0, :2] = [math.cos(yaw), -math.sin(yaw)]
    m[1, :2] = [math.sin(yaw), math.cos(yaw)]
    m[:3, 3] = [float(t["TrueX"]) - origin[0], float(t["TrueY"]) - origin[1],
                float(t["TrueZ"]) - origin[2]]
    return m


def posed_cloud(path, pose):
    records = np.fromfile(path, dtype=np.dtype([("x", "<f4"), ("y", "<f4"), ("z", "<f4"),
                                                ("slot", "<u4")]))
    local = np.stack([records["x"], records["y"], records["z"]], axis=1).astype(np.float64)
    cloud = o3d.geometry.PointCloud()
    cloud.points = o3d.utility.Vector3dVector(local @ pose[:3, :3].T + pose[:3, 3])
    return cloud


def yaw_of(m):
    return math.degrees(math.atan2(m[1, 0], m[0, 0]))


def icp(source, target, windows, iterations):
    """Point-to-plane ICP of `source` onto `target` over the windows in turn;
    returns (transformation, seconds including the normals)."""
    start = time.monotonic()
    for c in (source, target):
        c.estimate_normals(o3d.geometry.KDTreeSearchParamKNN(knn=NEIGHBOURS))
    reg = o3d.pipelines.registration
    m = np.identity(4)
    for w in windows:
        m = reg.registration_icp(source, target, w, m,
                                 reg.TransformationEstimationPointToPlane(),
                                 reg.ICPConvergenceCriteria(max_iteration=iterations)).transformation
    return m, time.monotonic() - start


def open3d_pair(cutdir, row_a, row_b, truth, windows, iterations, units):
    """Open3D's yaw error (degrees), height error (mm) and time on one pair."""
    origin = rc.placed_pose(row_a)[:3]  # keeps the coordinates small for the doubles
    pa, pb = pose_matrix(row_a, origin), pose_matrix(row_b, origin)
    ta, tb = truth[row_a["PID"]], truth[row_b["PID"]]
    target = posed_cloud(os.path.join(cutdir, ta["BOV"]), pa)
    source = posed_cloud(os.path.join(cutdir, tb["BOV"]), pb)
    m, seconds = icp(source, target, windows, iterations)
    # What would carry B's points onto A's as placed, were the truth known.
    want = pa @ np.linalg.inv(true_matrix(row_a, ta, origin)) @ true_matrix(row_b, tb, origin) \
        @ np.linalg.inv(pb)
    at_b = np.append(pb[:3, 3], 1.0)
    miss = (m @ at_b - want @ at_b)[:3]
    return rc.wrap180(yaw_of(m) - yaw_of(want)), 1000.0 * units * miss[2], seconds


def varnel_pair(varnel, cutdir, rundir, row_a, row_b, truth, settings, units):
    """varnel's yaw error (degrees), height error (mm), iterations and time on one pair."""
    rows = [row_a, row_b]
    rc.prepare_run(cutdir, rundir, rows, settings)
    status, seconds = rc.run_varnel(varnel, rundir)
    reg = os.path.join(rundir, "survey_reg.csv")
    reg_rows = rc.read_table(reg) if os.path.isfile(reg) else []
    if not reg_rows:
        return None
    _, _, yaw, _, h, row = rc.pair_errors(reg_rows, rows, truth, units)[0]
    return yaw, h, int(row["num_iters"]), seconds, status


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--solver", type=int, default=None, help="SOLVER key (default 1)")
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                    help="one more key in every pair's ipcreg.txt (repeatable)")
    ap.add_argument("--only", action="append", default=[], metavar="NAME",
                    help="only these surveys (comma-separated or repeated)")
    ap.add_argument("--cache", default=rc.DEFAULT_CACHE,
                    help="folder of the converted clouds, cuts and runs (default build/realcuts)")
    ap.add_argument("--varnel", default=rc.DEFAULT_VARNEL, help="the varnel to run")
    ap.add_argument("--iterations", type=int, default=30,
                    help="ICP iterations per window (default 30)")
    a = ap.parse_args(argv)
    cache = os.path.abspath(a.cache)
    varnel = os.path.abspath(a.varnel)

    ratios = {}  # kind of survey: [(yaw ratio, height ratio, time ratio)]
    sparse_met = sparse_pairs = 0
    print("errors against the truth's relative correction of B against A: yaw in degrees, "
          "height at B's scanner in mm")
    print("%-13s %5s  %11s %11s  %8s %8s  %5s  %7s %7s"
          % ("survey", "pair", "yaw varnel", "yaw Open3D", "h varnel", "h Open3D", "iters",
             "s varnel", "s Open3D"))
    for surv in rc.select(a.only):
        settings = rc.merged_settings(surv, a.solver, a.set)
        cutdir = rc.cut(surv, cache)
        truth = {r["PID"]: r for r in rc.read_table(os.path.join(cutdir, "cut_truth.csv"))}
        start_rows = rc.start_database(surv, cutdir)
        windows = [float(settings.get("MAXDISTINITIAL", "0.5")),
                   float(settings.get("MAXDISTFINAL", "0.1"))]
        for row_a, row_b in rc.pairs_within(start_rows, float(settings.get("GPSMAXDIST", "100"))):
            name = "%s-%s" % (row_a["PID"], row_b["PID"])
            rundir = os.path.join(cache, "pairs", "%s-%s" % (surv["name"], name))
            v = varnel_pair(varnel, cutdir, rundir, row_a, row_b, truth, settings, surv["units"])
            o = open3d_pair(cutdir, row_a, row_b, truth, windows, a.iterations, surv["units"])
            if v is None:
                print("%-13s %5s  varnel registered nothing (see %s)" % (surv["name"], name, rundir))
                continue
            print("%-13s %5s  %+11.6f %+11.6f  %+8.2f %+8.2f  %5d  %7.2f %7.2f"
                  % (surv["name"], name, v[0], o[0], v[1], o[1], v[2], v[3], o[2]))
            ratios.setdefault(surv["kind"], []).append(
                (max(abs(v[0]), YAW_FLOOR) / max(abs(o[0]), YAW_FLOOR),
                 max(abs(v[1]), HEIGHT_FLOOR) / max(abs(o[1]), HEIGHT_FLOOR), v[3] / o[2]))
            if surv["kind"] == "sparse":
                sparse_pairs += 1
                sparse_met += abs(v[0]) <= abs(o[0]) and abs(v[1]) <= abs(o[1])
    everything = [r for kind in ratios for r in ratios[kind]]
    for label, rows in list(ratios.items()) + [("all", everything)]:
        print("geometric mean of varnel / Open3D, %s (%d pairs): yaw error %.3f, height error "
              "%.3f, time %.3f" % (label, len(rows), geometric_mean([r[0] for r in rows]),
                                   geometric_mean([r[1] for r in rows]),
                                   geometric_mean([r[2] for r in rows])))
    if sparse_pairs:
        print("sparse surveys: %d of %d pairs at most Open3D's yaw and height error"
              % (sparse_met, sparse_pairs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
