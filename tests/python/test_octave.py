"""floodsum.patch_areas against floodsum in Octave: the same sums, the same
progress lines, the same demo summary; and floodsum_read_mesh against the
Python reader. Skipped without octave-cli and the built floodsum.mex."""

import io
import math
import os
import pathlib
import re
import subprocess
import sys

import numpy as np

import floodsum
import floodsum_demo
from conftest import ROOT
from floodsum import _floodsum
from mesh_files import MALFORMED, VALID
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


# The identifier of floodsum_read_mesh's error for each exception of the
# Python reader, and the file problem both stand for.
READ_ERRORS = {
    FileNotFoundError: {"floodsum:fileNotFound"},
    IsADirectoryError: {"floodsum:isFolder"},
    PermissionError: {"floodsum:cannotRead"},
    OSError: {"floodsum:cannotRead"},
    ValueError: {"floodsum:unknownFormat", "floodsum:truncatedFile", "floodsum:badMeshFile", "floodsum:tooLarge"},
}


def test_the_reader_in_octave_is_the_python_reader(octave, tmp_path):
    """floodsum_read_mesh on every file of mesh_files and on the bunny: the
    vertices as a 3 x N double, the triangles as a 3 x M one-based int32,
    with the Python reader's bits; or the error of the same message (after
    Octave's "floodsum_read_mesh: ") and an identifier of the problem the
    Python exception names."""
    paths = [tmp_path / "bunny.off", tmp_path / "missing.obj", tmp_path / "mesh.xyz"]
    paths[0].write_bytes((ROOT / "matlab" / "examples" / "bunny.off").read_bytes())
    paths[2].write_bytes(b"1 2 3\n")
    for group, cases in (("valid", VALID), ("malformed", MALFORMED)):
        (tmp_path / group).mkdir()
        for _, name, data, _ in cases:
            path = tmp_path / group / name
            if data is None:
                path.mkdir()
            else:
                path.write_bytes(data)
            paths.append(path)
    listed = tmp_path / "files.txt"
    listed.write_text("".join("%s\n" % p for p in paths))
    run_octave(octave, "addpath('%s'); octave_read_meshes('%s');" % (HERE, listed))
    for path in paths:
        out = pathlib.Path(str(path) + ".out").read_bytes()
        head, _, body = out.partition(b"\n")
        try:
            vertices, triangles = _floodsum.read_mesh(os.fsencode(path), False)
        except (OSError, ValueError) as error:
            kind, _, identifier = head.decode().partition(" ")
            assert kind == "error" and identifier in READ_ERRORS[type(error)], "%s: %s" % (path, out)
            assert body.decode() == "floodsum_read_mesh: " + str(error), path
            continue
        assert head == b"double int32", "%s: %s" % (path, head)
        n, m = len(vertices), len(triangles)
        assert len(body) == 24 * n + 12 * m, path
        assert_same_bits(np.frombuffer(body[:24 * n], "<f8"), vertices.ravel(), str(path))
        assert np.array_equal(np.frombuffer(body[24 * n:], "<i4"), triangles.ravel() + 1), path


def test_the_reader_in_octave_refuses_wrong_calls(octave):
    code = []
    for call in ["floodsum_read_mesh()", "floodsum_read_mesh('a.ply', 'b.ply')",
                 "[a, b, c] = floodsum_read_mesh('a.ply')", "floodsum_read_mesh(3)",
                 "floodsum_read_mesh(['a.ply'; 'b.ply'])", "floodsum_read_mesh({'a.ply'})"]:
        code.append("try, %s; disp('no error'); catch e, disp(e.identifier); end" % call)
    said = run_octave(octave, "; ".join(code)).split()
    assert said == ["floodsum:usage"] * 3 + ["floodsum:argumentClass"] * 3, said
