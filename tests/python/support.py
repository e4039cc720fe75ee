"""What the tests share: the patch-area flood written plainly, the meshes
they run it on, exact comparison, the reading of write_cases files, and
running the command line.

reference_patch_areas follows the flood step by step in Python floats, each
operation rounded on its own as the core rounds it: a set of visited
vertices per seed, a FIFO queue, and every ring listed afresh from the
triangles. Slow and obviously right; floodsum must equal it bit for bit.
"""

import collections
import os
import pathlib
import re
import subprocess
import sys

import numpy as np


def reference_patch_areas(vertices, triangles, normals, areas, dot_thresh, max_dist):
    """The (N,) sums of every seed's patch, for (N, 3) vertices and normals,
    (M, 3) zero-based triangles and (N,) areas. Raises IndexError for a
    corner that names no vertex."""
    p = np.asarray(vertices, dtype=np.float64).tolist()
    q = np.asarray(normals, dtype=np.float64).tolist()
    a = np.asarray(areas, dtype=np.float64).tolist()
    n = len(p)
    incident = [[] for _ in range(n)]
    for corners in np.asarray(triangles).tolist():
        if not all(0 <= c < n for c in corners):
            raise IndexError("invalid vector<T> subscript")
        for c in corners:
            incident[c].append(corners)
    # Every vertex sharing a triangle with v, ascending, v itself left out.
    rings = [sorted({c for corners in incident[v] for c in corners} - {v}) for v in range(n)]

    dot_thresh, max_dist = float(dot_thresh), float(max_dist)
    r2 = max_dist * max_dist
    out = []
    for s in range(n):
        sx, sy, sz = p[s]
        nx, ny, nz = q[s]
        seen = {s}
        queue = collections.deque([s])
        total = 0.0
        while queue:
            v = queue.popleft()
            total = a[v] + total
            for w in rings[v]:
                if w in seen:
                    continue
                seen.add(w)
                wx, wy, wz = p[w]
                d2 = ((sx - wx) * (sx - wx) + (sy - wy) * (sy - wy)) + (sz - wz) * (sz - wz)
                if d2 > r2:
                    continue
                mx, my, mz = q[w]
                if (my * ny + mx * nx) + mz * nz > dot_thresh:
                    queue.append(w)
        out.append(total)
    return np.array(out, dtype=np.float64)


Mesh = collections.namedtuple("Mesh", "vertices triangles normals areas")


def grid_mesh(rows, cols, seed, components=1, isolated=0, duplicates=0.0, degenerate=0.0,
              special=0.0, shuffle=True):
    """Noisy grids of rows x cols vertices (spacing 1, heights within 0.2,
    unit normals tilted up to 0.3 from +z), two triangles per cell, side by
    side, then `isolated` vertices no triangle touches. `duplicates` and
    `degenerate` are the shares of cells that add a triangle twice or one
    with a repeated corner; `special` the share of vertices given a NaN
    coordinate, a NaN normal component or a signed-zero area. Numbered at
    random when `shuffle`."""
    rng = np.random.default_rng(seed)
    per_grid = rows * cols
    n = per_grid * components + isolated
    k = np.arange(n)
    grid, cell = k // per_grid, k % per_grid
    on_grid = k < per_grid * components
    x = np.where(on_grid, cell % cols + grid * (cols + 3.0), -10.0 - k)
    y = np.where(on_grid, cell // cols, 0.0)
    vertices = np.stack([x + rng.uniform(-0.3, 0.3, n), y + rng.uniform(-0.3, 0.3, n),
                         rng.uniform(-0.2, 0.2, n)], axis=1)
    tilt = rng.uniform(-0.3, 0.3, (n, 2))
    length = np.sqrt(tilt[:, 0] * tilt[:, 0] + tilt[:, 1] * tilt[:, 1] + 1.0)
    normals = np.stack([tilt[:, 0] / length, tilt[:, 1] / length, 1.0 / length], axis=1)
    areas = rng.uniform(0.25, 1.75, n)
    for target in (vertices, normals):
        hit = rng.random(n) < special
        target[hit, rng.integers(0, 3, n)[hit]] = np.nan
    hit = rng.random(n) < special
    areas[hit] = np.where(rng.random(n)[hit] < 0.5, -0.0, 0.0)

    triangles = []
    for g in range(components):
        for r in range(rows - 1):
            for c in range(cols - 1):
                v00 = g * per_grid + r * cols + c
                v01, v10, v11 = v00 + 1, v00 + cols, v00 + cols + 1
                triangles += [(v00, v01, v11), (v00, v11, v10)]
                if rng.random() < duplicates:
                    triangles.append((v00, v01, v11))
                if rng.random() < degenerate:
                    triangles.append((v10, v10, v01))
    triangles = np.array(triangles, dtype=np.int64).reshape(-1, 3)

    if shuffle:
        number = rng.permutation(n)  # new index of vertex k
        old = np.argsort(number)
        vertices, normals, areas = vertices[old], normals[old], areas[old]
        triangles = number[triangles]
    return Mesh(vertices, triangles, normals, areas)


def bits(values):
    """The float64 values' bit patterns, for exact comparisons (NaN included)."""
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def assert_same_bits(got, expected, what):
    got_bits, expected_bits = bits(got), bits(expected)
    assert got_bits.shape == expected_bits.shape, "%s: shape %s, expected %s" % (
        what, got_bits.shape, expected_bits.shape)
    differ = np.flatnonzero(got_bits != expected_bits)
    assert differ.size == 0, "%s: %d sums differ, first at %d: %r (%#x), expected %r (%#x)" % (
        what, differ.size, differ[0], got[differ[0]], got_bits[differ[0]],
        expected[differ[0]], expected_bits[differ[0]])


def read_case_file(path):
    """A write_cases file: the mesh (made zero-based and (N, 3)) with its gates
    and the plain flood's sums."""
    data = np.fromfile(path, dtype="<f8")
    n, m = int(data[0]), int(data[1])
    dot_thresh, max_dist = data[2], data[3]
    at = 4
    parts = []
    for size in (3 * n, 3 * m, 3 * n, n, n):
        parts.append(data[at:at + size])
        at += size
    assert at == data.size, "%s is not a case file" % path
    vertices, triangles, normals, areas, expected = parts
    corners = triangles - 1.0
    assert np.array_equal(corners, np.trunc(corners)), "%s: corners not whole" % path
    return dict(vertices=vertices.reshape(n, 3), triangles=corners.astype(np.int64).reshape(m, 3),
                normals=normals.reshape(n, 3), areas=areas, dot_thresh=dot_thresh,
                max_dist=max_dist, expected=expected)


SCRIPT = pathlib.Path(sys.executable).parent / "floodsum"


def run_command(*args, stderr=subprocess.PIPE, script=False, cwd=None, **kwargs):
    """The command line on `args`: the console script, or python -m floodsum."""
    command = [str(SCRIPT)] if script else [sys.executable, "-m", "floodsum"]
    return subprocess.run(command + [str(a) for a in args], stdout=subprocess.PIPE, stderr=stderr,
                          text=True, timeout=300, cwd=cwd, **kwargs)


def assert_bad_input(folder, args, pattern):
    """The command on `args` in `folder` ends with status 2 and one line on
    stderr that matches `pattern`, and leaves the folder as it was."""
    before = sorted(os.listdir(folder))
    if "-o" not in args:
        args = list(args) + ["-o", "out.npy"]
    done = run_command(*args, cwd=folder)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("floodsum: "), done.stderr
    assert re.search(pattern, lines[0]), lines[0]
    assert sorted(os.listdir(folder)) == before  # nothing written, nothing left


def with_special_values(mesh, count, seed):
    """The mesh with `count` vertices each at a NaN or +-inf coordinate,
    a NaN normal component and a signed-zero area. The vertices at non-finite
    positions get normals at right angles to their neighbours': a NaN or
    infinite position passes the distance gate of a seed (or compares inf
    with inf), so with open normals it would flood its whole grid, and no
    plan would cut it."""
    rng = np.random.default_rng(seed)
    vertices, normals, areas = mesh.vertices.copy(), mesh.normals.copy(), mesh.areas.copy()
    chosen = rng.choice(len(vertices), 4 * count, replace=False)
    far, nan_normal, zero_area = chosen[:count], chosen[count:2 * count], chosen[2 * count:]
    vertices[far, rng.integers(0, 3, count)] = rng.choice([np.nan, np.inf, -np.inf], count)
    normals[far] = [1.0, 0.0, 0.0]
    normals[nan_normal, rng.integers(0, 3, count)] = np.nan
    areas[zero_area] = -0.0
    return mesh._replace(vertices=vertices, normals=normals, areas=areas)
