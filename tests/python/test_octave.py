"""floodsum.patch_areas against floodsum in Octave: the same sums, the same
progress lines, the same demo summary. Skipped without octave-cli and the
built floodsum.mex."""

import io
import math
import pathlib
import re
import subprocess
import sys

import numpy as np

import floodsum
import floodsum_demo
from conftest import ROOT
from support import assert_same_bits, grid_mesh

HERE = pathlib.Path(__file__).resolve().parent


def run_octave(octave, code, cwd=None):
    octave_cli, module_dir = octave
    done = subprocess.run([octave_cli, "--no-gui", "--norc", "--no-history", "--quiet", "--eval",
                           "addpath('%s'); %s" % (module_dir, code)],
                          capture_output=True, text=True, timeout=600, cwd=cwd)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def bunny():
    vertices, triangles = floodsum_demo.read_off(ROOT / "matlab" / "examples" / "bunny.off")
    return (vertices, triangles) + floodsum.vertex_normals_and_areas(vertices, triangles)


CASES = [
    # (name, mesh, dot_thresh, max_dist)
    ("grid with specials", lambda: grid_mesh(14, 17, seed=31, duplicates=0.05, degenerate=0.05,
                                             special=0.03), 0.95, 2.5),
    ("grid, all gates open", lambda: grid_mesh(12, 10, seed=32, components=2, isolated=4),
     -2.0, math.inf),
    ("grid, NaN threshold", lambda: grid_mesh(8, 9, seed=33), math.nan, 3.0),
    ("shuffled grid of 72,000 vertices", lambda: grid_mesh(300, 240, seed=34), 0.9, 1.5),
    ("bunny", bunny, math.cos(math.radians(30)), 0.8),
]


def test_the_same_sums_as_octave(octave, tmp_path):
    meshes = []
    for k, (name, make, dot_thresh, max_dist) in enumerate(CASES):
        vertices, triangles, normals, areas = make()
        n, m = len(vertices), len(triangles)
        header = np.array([n, m, dot_thresh, max_dist], dtype=np.float64)
        parts = [header, vertices.ravel(), triangles.ravel() + 1.0, normals.ravel(), areas]
        np.concatenate(parts).astype("<f8").tofile(tmp_path / ("case_%02d.bin" % k))
        meshes.append((name, (vertices, triangles, normals, areas), dot_thresh, max_dist))
    run_octave(octave, "addpath('%s'); octave_patch_areas('%s');" % (HERE, tmp_path))
    for k, (name, mesh, dot_thresh, max_dist) in enumerate(meshes):
        in_octave = np.fromfile(tmp_path / ("case_%02d.out" % k), dtype="<f8")
        assert_same_bits(floodsum.patch_areas(*mesh, dot_thresh, max_dist), in_octave, name)


def test_the_same_progress_lines_as_octave(octave, monkeypatch):
    for n in (2500, 3000, 100000):
        in_octave = run_octave(octave, "x = floodsum(zeros(3, %d), zeros(3, 0), zeros(3, %d), "
                                       "ones(1, %d), 0, 1);" % (n, n, n))
        out = io.StringIO()
        monkeypatch.setattr(sys, "stdout", out)
        floodsum.patch_areas(np.zeros((n, 3)), np.zeros((0, 3), np.int64), np.zeros((n, 3)),
                             np.ones(n), 0.0, 1.0, progress=True)
        monkeypatch.undo()
        assert out.getvalue() == in_octave, "n = %d" % n


def test_the_demo_prints_the_summary_of_the_octave_demo(octave):
    """The same lines but the time, with zero-based vertex numbers."""
    in_octave = run_octave(octave, "addpath('%s'); floodsum_demo('%s');" % (
        ROOT / "matlab" / "examples", ROOT / "matlab" / "examples" / "bunny.off"))
    demo = subprocess.run([sys.executable, str(ROOT / "python" / "examples" / "floodsum_demo.py"),
                           str(ROOT / "matlab" / "examples" / "bunny.off")],
                          capture_output=True, text=True, timeout=300)
    assert demo.returncode == 0, demo.stderr
    one_based = re.sub(r"vertex (\d+)", lambda v: "vertex %d" % (int(v.group(1)) + 1), demo.stdout)
    without_time = [re.compile(r"^done in .*\n", re.M).sub("", text) for text in (one_based, in_octave)]
    assert without_time[0] == without_time[1]
    assert "0%\n54.3774%\n" in demo.stdout
