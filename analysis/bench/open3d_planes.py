# Open3D's segment_plane repeated for a number of planes on a working cloud (float32 x, y, z triples),
# removing each plane's inliers, with the RANSAC settings of the plane run: distance 0.05 m, three
# points per sample, 2000 iterations. Prints one JSON line (wall and CPU seconds of the loop). Used by segmentation_bench only.
import json
import sys
import time

import numpy as np
import open3d as o3d

path, planes, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
xyz = np.fromfile(path, dtype=np.float32).reshape(-1, 3).astype(np.float64)
cloud = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(xyz))
start = time.perf_counter()
cpu_start = time.process_time()
found = 0
rest = cloud
for _ in range(planes):
    if len(rest.points) < 3:
        break
    model, inliers = rest.segment_plane(distance_threshold=0.05, ransac_n=3, num_iterations=2000)
    if not inliers:
        break
    found += 1
    rest = rest.select_by_index(inliers, invert=True)
elapsed = time.perf_counter() - start
cpu = time.process_time() - cpu_start
print(json.dumps({"bench": "open3d_segment_plane", "points": len(xyz), "threads": threads, "planes": found,
                  "total_s": round(elapsed, 3), "cpu_s": round(cpu, 3), "open3d": o3d.__version__}))
