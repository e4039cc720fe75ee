"""The floodsum command on generated scans, against what it cannot beat.

    python3 command_timing.py WORK_DIR [--sides 1200,2000] [--runs 3] [--formats ply,off,...]
                              [--octave MODULE_DIR]

For each scan (a grid of SIDE x SIDE vertices, jittered, with hills and
noise in its heights, numbered row by row as a scanner writes it) and each
file format, it times three whole processes in turn, RUNS times each:
  command   floodsum FILE --dot-thresh 0.9 --max-dist-edges 2 -o OUT.npy
  cat       cat FILE > /dev/null: reading the file's bytes
  library   python3 -c: load the arrays the command read (.npy), then
            vertex_normals_and_areas and patch_areas with the command's
            max_dist: the library call on the same arrays
and prints each one's median wall seconds and peak memory (the process's
maximum resident set, from wait4), the command's ratio to cat + library,
and its peak memory per vertex. The files are written into WORK_DIR once
and kept for the next run (ASCII STL of 4 M vertices is 2 GB). Needs the
floodsum command and module on PATH and sys.path (a venv's python), meshio
for VTU. The files and arrays are made by child processes, so that this
one stays small: a child's peak memory counts its parent's at its start.

With --octave (the folder of floodsum_read_mesh.mex) it times the readers
alone instead, inside one octave-cli and one python3 process each, RUNS
times in turn: floodsum_read_mesh(FILE) against the Python module's reader
on the same file, and prints the median seconds of each and their ratio.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

GATES = ["--dot-thresh", "0.9", "--max-dist-edges", "2"]
FORMATS = ["ply", "ascii.ply", "off", "obj", "stl", "ascii.stl", "vtu"]


def scan(side, seed=7):
    """(points (N, 3) float32, triangles (M, 3) int32) of a scanned height field."""
    import numpy as np
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:side, 0:side].astype(np.float64)
    x += rng.uniform(-0.2, 0.2, x.shape)
    y += rng.uniform(-0.2, 0.2, y.shape)
    z = 3.0 * np.sin(x / 40.0) * np.cos(y / 55.0) + rng.normal(0.0, 0.05, x.shape)
    points = np.column_stack([x.ravel(), y.ravel(), z.ravel()]).astype(np.float32)
    v = (np.arange(side - 1)[:, None] * side + np.arange(side - 1)[None, :]).ravel().astype(np.int32)
    # Two triangles a cell, cell after cell.
    triangles = np.column_stack([v, v + 1, v + side + 1, v, v + side + 1, v + side]).reshape(-1, 3)
    return points, triangles


def text_rows(fmt, values):
    """The rows of `values` in printf format `fmt`, as bytes."""
    return ("\n".join(fmt % tuple(row) for row in values.tolist()) + "\n").encode()


def write(path, kind, side):
    import numpy as np
    points, triangles = scan(side)
    n, m = len(points), len(triangles)
    p64 = points.astype(np.float64)
    with open(path, "wb") as f:
        if kind == "ply":
            f.write(b"ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty float x\n"
                    b"property float y\nproperty float z\nelement face %d\n"
                    b"property list uchar int vertex_indices\nend_header\n" % (n, m))
            f.write(points.astype("<f4").tobytes())
            faces = np.zeros(m, dtype=[("k", "u1"), ("c", "<i4", (3,))])
            faces["k"], faces["c"] = 3, triangles
            f.write(faces.tobytes())
        elif kind == "ascii.ply":
            f.write(b"ply\nformat ascii 1.0\nelement vertex %d\nproperty float x\nproperty float y\n"
                    b"property float z\nelement face %d\nproperty list uchar int vertex_indices\n"
                    b"end_header\n" % (n, m))
            f.write(text_rows("%.9g %.9g %.9g", p64))
            f.write(text_rows("3 %d %d %d", triangles))
        elif kind == "off":
            f.write(b"OFF\n%d %d 0\n" % (n, m))
            f.write(text_rows("%.9g %.9g %.9g", p64))
            f.write(text_rows("3 %d %d %d", triangles))
        elif kind == "obj":
            f.write(text_rows("v %.9g %.9g %.9g", p64))
            f.write(text_rows("f %d %d %d", triangles + 1))
        elif kind == "stl":
            f.write(b"binary STL of a generated scan".ljust(80) + np.uint32(m).tobytes())
            rows = np.zeros(m, dtype=[("normal", "<f4", (3,)), ("corners", "<f4", (3, 3)), ("attributes", "<u2")])
            rows["normal"][:, 2] = 1.0
            rows["corners"] = points[triangles]
            f.write(rows.tobytes())
        elif kind == "ascii.stl":
            f.write(b"solid scan\n")
            corners = p64[triangles].reshape(m, 9)
            f.write(text_rows("facet normal 0 0 1\n outer loop\n  vertex %.9g %.9g %.9g\n  vertex %.9g %.9g %.9g\n"
                              "  vertex %.9g %.9g %.9g\n endloop\nendfacet", corners))
            f.write(b"endsolid scan\n")
    if kind == "vtu":
        import meshio
        meshio.write(path, meshio.Mesh(p64, [("triangle", triangles)]))


LIBRARY = """
import sys, numpy as np, floodsum
vertices, triangles = np.load(sys.argv[1]), np.load(sys.argv[2])
normals, areas = floodsum.vertex_normals_and_areas(vertices, triangles)
sums = floodsum.patch_areas(vertices, triangles, normals, areas, 0.9, float(sys.argv[3]))
np.save(sys.argv[4], sums)
"""


def timed(command, **kwargs):
    """(wall seconds, peak resident bytes, stderr) of one whole process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    said = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError("%s failed: %s" % (command, said.decode()))
    return seconds, usage.ru_maxrss * 1024, said.decode()


def save_arrays(path, vertices_path, triangles_path):
    """The arrays the command reads from `path`, as .npy files."""
    import numpy as np
    from floodsum import _files
    vertices, triangles = _files.read_mesh(path)
    np.save(vertices_path, vertices)
    np.save(triangles_path, triangles)


PYTHON_READ = """
import sys, time
from floodsum import _floodsum
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    _floodsum.read_mesh(sys.argv[1].encode(), False)
    print(time.perf_counter() - start)
"""

OCTAVE_READ = """
addpath('%s');
for k = 1:%d
  start = tic;
  [vertices, triangles] = floodsum_read_mesh('%s');
  printf('%%.6f\\n', toc(start));
  clear vertices triangles
end
"""


def time_readers(path, octave_dir, runs):
    """The median seconds of the Python module's reader and of
    floodsum_read_mesh in Octave on `path`, each read `runs` times in one
    process, the two processes taking turns."""
    python, octave = [], []
    for _ in range(runs):
        python += [float(x) for x in subprocess.run(
            [sys.executable, "-c", PYTHON_READ, path, "1"], capture_output=True, text=True, check=True).stdout.split()]
        octave += [float(x) for x in subprocess.run(
            ["octave-cli", "--no-gui", "--norc", "--no-history", "--quiet", "--eval",
             OCTAVE_READ % (octave_dir, 1, path)], capture_output=True, text=True, check=True).stdout.split()]
    return statistics.median(python), statistics.median(octave)


def main():
    if sys.argv[1:2] == ["write"]:
        return write(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    if sys.argv[1:2] == ["arrays"]:
        return save_arrays(*sys.argv[2:5])
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("work_dir")
    parser.add_argument("--sides", default="1200,2000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--formats", default=",".join(FORMATS))
    parser.add_argument("--octave", metavar="MODULE_DIR")
    options = parser.parse_args()
    os.makedirs(options.work_dir, exist_ok=True)
    if options.octave:
        print("%-10s %9s | %8s %8s | %6s" % ("format", "vertices", "python", "octave", "ratio"))
        for side in (int(s) for s in options.sides.split(",")):
            for kind in options.formats.split(","):
                path = os.path.join(options.work_dir, "scan_%d.%s" % (side, kind))
                if not os.path.exists(path):
                    subprocess.run([sys.executable, __file__, "write", path, kind, str(side)], check=True)
                python, octave = time_readers(path, options.octave, options.runs)
                print("%-10s %9d | %8.3f %8.3f | %6.2f" % (kind, side * side, python, octave, octave / python),
                      flush=True)
        return
    print("%-10s %9s %5s | %8s %8s %8s | %6s | %9s %9s %9s" % (
        "format", "vertices", "MB", "command", "cat", "library", "ratio", "peak MB", "B/vertex", "lib B/v"))
    for side in (int(s) for s in options.sides.split(",")):
        for kind in options.formats.split(","):
            path = os.path.join(options.work_dir, "scan_%d.%s" % (side, kind))
            if not os.path.exists(path):
                subprocess.run([sys.executable, __file__, "write", path, kind, str(side)], check=True)
            out = os.path.join(options.work_dir, "out.npy")
            command = ["floodsum", path] + GATES + ["-o", out]
            # The arrays the command reads, for the library's call.
            arrays = [os.path.join(options.work_dir, "scan_%d_%s.%s.npy" % (side, name, kind)) for name in "vt"]
            if not all(os.path.exists(a) for a in arrays):
                subprocess.run([sys.executable, __file__, "arrays", path] + arrays, check=True)
            _, _, said = timed(command)
            max_dist = re.search(r"max_dist ([0-9.e+-]+)\)", said).group(1)
            library = [sys.executable, "-c", LIBRARY] + arrays + [max_dist, out]
            runs = {"command": [], "cat": [], "library": []}
            peaks = {"command": [], "library": []}
            for _ in range(options.runs):
                for name, cmd in (("command", command), ("cat", ["cat", path]), ("library", library)):
                    seconds, peak, _ = timed(cmd)
                    runs[name].append(seconds)
                    if name in peaks:
                        peaks[name].append(peak)
            median = {name: statistics.median(values) for name, values in runs.items()}
            peak = statistics.median(peaks["command"])
            n = side * side
            print("%-10s %9d %5d | %8.2f %8.3f %8.2f | %6.2f | %9.0f %9.0f %9.0f" % (
                kind, n, os.path.getsize(path) / 1e6, median["command"], median["cat"], median["library"],
                median["command"] / (median["cat"] + median["library"]), peak / 1e6, peak / n,
                statistics.median(peaks["library"]) / n), flush=True)


if __name__ == "__main__":
    main()
