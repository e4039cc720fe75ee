"""floodsum on a scanned mesh, with a short summary.

    python3 floodsum_demo.py [FILE [DOT_THRESH [MAX_DIST]]]

Reads the Stanford bunny kept in matlab/examples (a 3D scan, 1839
vertices), computes vertex normals and areas, and runs floodsum with
normals within 30 degrees and a distance of 5% of the mesh's size; prints
the summary matlab/examples/floodsum_demo.m prints in Octave, with
zero-based vertex indices. FILE, DOT_THRESH and MAX_DIST run it on another
OFF file or with other gates.
"""

import math
import os
import sys
import time

import numpy as np

import floodsum

HERE = os.path.dirname(os.path.abspath(__file__))
BUNNY = os.path.join(HERE, "..", "..", "matlab", "examples", "bunny.off")


def read_off(path):
    """Vertices (N, 3) float64 and zero-based triangles (M, 3) int64 from an
    OFF file; faces of more than three corners are split into fans."""
    with open(path, encoding="ascii") as f:
        words = " ".join(line.split("#", 1)[0] for line in f).split()
    if not words or words[0] != "OFF":
        raise ValueError("%s is not an OFF file" % path)
    n, m = int(words[1]), int(words[2])
    at = 4  # after the edge count
    vertices = np.array(words[at:at + 3 * n], dtype=np.float64).reshape(n, 3)
    at += 3 * n
    triangles = []
    for _ in range(m):
        k = int(words[at])
        corners = [int(word) for word in words[at + 1:at + 1 + k]]
        at += 1 + k
        triangles += [(corners[0], corners[i], corners[i + 1]) for i in range(1, k - 1)]
    return vertices, np.array(triangles, dtype=np.int64).reshape(-1, 3)


def main(argv):
    path = argv[1] if len(argv) > 1 else os.path.normpath(BUNNY)
    vertices, triangles = read_off(path)
    normals, areas = floodsum.vertex_normals_and_areas(vertices, triangles)
    extent = vertices.max(axis=0) - vertices.min(axis=0)
    dot_thresh = float(argv[2]) if len(argv) > 2 else math.cos(math.radians(30))
    max_dist = float(argv[3]) if len(argv) > 3 else 0.05 * math.sqrt((extent[0] * extent[0] + extent[1] * extent[1]) + extent[2] * extent[2])
    n = len(vertices)
    print("%s: %d vertices, %d triangles, surface area %.4g" % (path, n, len(triangles),
                                                               areas.sum()))
    print("gates: normals within %.3g degrees (dot_thresh %.4g), max_dist %.4g" %
          (math.degrees(math.acos(dot_thresh)), dot_thresh, max_dist))

    start = time.perf_counter()
    patch_areas = floodsum.patch_areas(vertices, triangles, normals, areas, dot_thresh,
                                       max_dist, progress=True)
    seconds = time.perf_counter() - start

    share = patch_areas / areas.sum()
    at_largest, at_smallest = int(patch_areas.argmax()), int(patch_areas.argmin())
    largest, smallest = patch_areas[at_largest], patch_areas[at_smallest]
    # threads=None uses every CPU this process may run on.
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    print("done in %.3f s (threads %d)" % (seconds, cpus))
    print("patch area: min %.4g, median %.4g, mean %.4g, max %.4g" %
          (smallest, np.median(patch_areas), patch_areas.mean(), largest))
    print("largest patch:  vertex %d at (%.3g, %.3g, %.3g), area %.4g (%.1f%% of the surface)" %
          (at_largest, *vertices[at_largest], largest, 100 * share[at_largest]))
    print("smallest patch: vertex %d at (%.3g, %.3g, %.3g), area %.4g (its own area %.4g)" %
          (at_smallest, *vertices[at_smallest], smallest, areas[at_smallest]))
    # Ten bins of equal width, the last one closed, as Octave's histc gives them.
    edges = np.linspace(smallest, largest, 11)
    counts = [int(np.count_nonzero((patch_areas >= edges[k]) & (patch_areas < edges[k + 1])))
              for k in range(10)]
    counts[9] += int(np.count_nonzero(patch_areas == edges[10]))
    print("distribution:")
    for k in range(10):
        bar = "#" * int(math.floor(40 * counts[k] / max(counts) + 0.5))
        print("  %8.4g - %8.4g  %5d %s" % (edges[k], edges[k + 1], counts[k], bar))
    return patch_areas


if __name__ == "__main__":
    main(sys.argv)
