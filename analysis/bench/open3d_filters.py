#!/usr/bin/env python3
"""Open3D's voxel_down_sample(0.1) and remove_statistical_outlier(50, 1.0) on raw float32 points.

    open3d_filters.py POINTS.f32 [RUNS] [voxel|outliers]

Prints one JSON line per filter (both, or the one named), the best of RUNS (default 3) runs. Open3D takes its thread count
from OMP_NUM_THREADS. The anchor of filter_bench; python3-open3d serves this benchmark only.
"""
import json
import sys
import time

import numpy as np
import open3d as o3d


def best_of(runs, work):
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    only = sys.argv[3] if len(sys.argv) > 3 else ""
    points = np.fromfile(path, dtype="<f4").reshape(-1, 3).astype(np.float64)
    cloud = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(points))
    if only != "outliers":
        seconds, thinned = best_of(runs, lambda: cloud.voxel_down_sample(0.1))
        print(json.dumps({"filter": "open3d.voxel_down_sample", "leaf": 0.1, "points": len(points),
                          "after": len(thinned.points), "version": o3d.__version__, "seconds": round(seconds, 3)}),
              flush=True)
    if only != "voxel":
        seconds, (kept, _) = best_of(runs, lambda: cloud.remove_statistical_outlier(50, 1.0))
        print(json.dumps({"filter": "open3d.remove_statistical_outlier", "meanK": 50, "k": 1.0,
                          "points": len(points), "removed": len(points) - len(kept.points),
                          "seconds": round(seconds, 3)}), flush=True)


if __name__ == "__main__":
    main()
