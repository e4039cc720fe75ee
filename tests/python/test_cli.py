"""The command line, run as the installed console script and as python -m
floodsum: every output kind against floodsum.patch_areas, bit for bit;
meshes of quads and larger polygons; each bad input (one line on stderr,
status 2, no file left); Ctrl-C (status 130, no file left)."""

import os
import pathlib
import pty
import re
import signal
import subprocess
import sys

import numpy as np
import pytest

import floodsum
import floodsum.cli
from conftest import ROOT
from support import assert_same_bits

BUNNY = ROOT / "matlab" / "examples" / "bunny.off"
SCRIPT = pathlib.Path(sys.executable).parent / "floodsum"
GATES = ["--dot-thresh", "0.866", "--max-dist", "1.5"]


def run(*args, stderr=subprocess.PIPE, script=False, cwd=None):
    command = [str(SCRIPT)] if script else [sys.executable, "-m", "floodsum"]
    return subprocess.run(command + [str(a) for a in args], stdout=subprocess.PIPE, stderr=stderr,
                          text=True, timeout=300, cwd=cwd)


def expected(vertices, triangles, dot_thresh, max_dist):
    normals, areas = floodsum.vertex_normals_and_areas(vertices, triangles)
    return floodsum.patch_areas(vertices, triangles, normals, areas, dot_thresh, max_dist)


def read_result(path):
    if path.suffix == ".npy":
        return np.load(path)
    if path.suffix in (".csv", ".txt"):
        return np.array([float(line) for line in path.read_text().splitlines()])
    meshio = pytest.importorskip("meshio")
    data = meshio.read(path).point_data["patch_area"]
    assert data.dtype.kind == "f" and data.dtype.itemsize == 8  # VTK files are big-endian
    return data.astype(np.float64)


def bunny():
    return floodsum.cli.read_mesh(str(BUNNY))


@pytest.mark.parametrize("extension", [".npy", ".csv", ".txt", ".ply", ".vtu", ".vtk", ".tec", ".dat"])
def test_every_output_kind_holds_the_patch_areas(tmp_path, extension):
    if extension not in (".npy", ".csv", ".txt"):
        pytest.importorskip("meshio")
    out = tmp_path / ("bunny" + extension)
    done = run(BUNNY, *GATES, "-o", out, script=extension == ".ply")
    assert done.returncode == 0, done.stderr
    vertices, triangles = bunny()
    assert_same_bits(read_result(out), expected(vertices, triangles, 0.866, 1.5), extension)
    assert os.listdir(tmp_path) == [out.name]  # no temporary file left
    assert os.stat(out).st_mode & 0o777 == 0o666 & ~current_umask()
    lines = done.stderr.splitlines()
    assert len(lines) == 2 and "1839 vertices, 3674 triangles" in lines[0], done.stderr
    assert lines[1].startswith("patch area: min "), done.stderr
    assert "\r" not in done.stderr  # no progress bar when stderr is not a terminal
    assert done.stdout == ""


def current_umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def test_the_vertices_as_read_from_the_off_file():
    vertices, triangles = bunny()
    assert vertices.shape == (1839, 3) and triangles.shape == (3674, 3)
    first = BUNNY.read_text().split("\n")[2].split()
    assert vertices[0].tolist() == [float(x) for x in first]


# A 3 x 3 grid of unit quads in z = 0 with one corner lifted, and a pentagon
# beside it: the command splits each face into the fan of its corner 0.
GRID_POINTS = [[x, y, 0.4 if (x, y) == (3, 3) else 0.0] for y in range(4) for x in range(4)]
QUADS = [[4 * y + x, 4 * y + x + 1, 4 * y + x + 5, 4 * y + x + 4] for y in range(3) for x in range(3)]
PENTAGON_POINTS = [[4, 0, 0], [5, 0, 0], [5.5, 1, 0], [4.5, 2, 0], [3.8, 1, 0]]


def polygon_mesh():
    points = np.array(GRID_POINTS + PENTAGON_POINTS, float)
    pentagon = list(range(16, 21))
    fan = [(f[0], f[i], f[i + 1]) for f in QUADS + [pentagon] for i in range(1, len(f) - 1)]
    return points, np.array(fan, np.int64), pentagon


def test_quads_and_polygons_are_split_into_fans(tmp_path):
    points, fan, pentagon = polygon_mesh()
    off = tmp_path / "grid.off"
    off.write_text("OFF\n# a comment\n%d %d 0\n" % (len(points), len(QUADS) + 1) +
                   "".join("%r %r %r\n" % tuple(p) for p in points.tolist()) +
                   "".join("%d %s\n" % (len(f), " ".join(map(str, f))) for f in QUADS + [pentagon]))
    want = expected(points, fan, 0.9, 1.7)
    done = run(off, "--dot-thresh", "0.9", "--max-dist", "1.7", "-o", tmp_path / "off.npy")
    assert done.returncode == 0, done.stderr
    assert_same_bits(np.load(tmp_path / "off.npy"), want, "OFF of quads and a pentagon")

    # The same through meshio, from OBJ (quads and a polygon of 5 corners).
    pytest.importorskip("meshio")
    obj = tmp_path / "grid.obj"
    obj.write_text("".join("v %r %r %r\n" % tuple(p) for p in points.tolist()) +
                   "".join("f %s\n" % " ".join(str(c + 1) for c in f) for f in QUADS + [pentagon]))
    done = run(obj, "--dot-thresh", "0.9", "--max-dist", "1.7", "-o", tmp_path / "obj.npy")
    assert done.returncode == 0, done.stderr
    assert_same_bits(np.load(tmp_path / "obj.npy"), want, "OBJ of quads and a pentagon")


# Faces may carry a colour after their corners, as integers or as floats,
# and may spread over lines: each face's line ends with its last corner.
COLOURED_FACES = [
    ("integer colours", lambda f: "%d %s 255 0 %d\n" % (len(f), " ".join(map(str, f)), len(f))),
    ("float colours and a comment",
     lambda f: "%d %s 0.25 0.5 0.75 1.0 # rgba\n" % (len(f), " ".join(map(str, f)))),
    ("corners over two lines, then a colour",
     lambda f: "%d %d\n%s 3 3 3\n" % (len(f), f[0], " ".join(map(str, f[1:])))),
]


@pytest.mark.parametrize("what, face_line", COLOURED_FACES, ids=[c[0] for c in COLOURED_FACES])
def test_off_faces_with_colours(tmp_path, what, face_line):
    points, fan, pentagon = polygon_mesh()
    off = tmp_path / "coloured.off"
    off.write_text("OFF\n%d %d 0\n" % (len(points), len(QUADS) + 1) +
                   "".join("%r %r %r\n" % tuple(p) for p in points.tolist()) + "\n" +
                   "".join(face_line(f) for f in QUADS + [pentagon]))
    got_points, got_triangles = floodsum.cli.read_off(str(off))
    assert got_points.tolist() == points.tolist(), what
    assert got_triangles.tolist() == fan.tolist(), what


def test_max_dist_in_mean_edge_lengths(tmp_path):
    """On the grid of unit quads, fanned: 24 unit edges and 9 diagonals, one
    of them lifted with its corner, each counted once however many
    triangles share it."""
    points, fan, _ = polygon_mesh()
    grid = fan[:18]
    mesh = tmp_path / "grid.off"
    mesh.write_text("OFF\n16 18 0\n" + "".join("%r %r %r\n" % tuple(p) for p in GRID_POINTS) +
                    "".join("3 %d %d %d\n" % tuple(t) for t in grid.tolist()))
    lengths = [1.0] * 22 + [np.hypot(1, 0.4)] * 2 + [np.sqrt(2)] * 8 + [np.sqrt(2.16)]
    mean = sum(lengths) / len(lengths)
    done = run(mesh, "--dot-thresh", "-2", "--max-dist-edges", "1.5", "-o", tmp_path / "e.npy")
    assert done.returncode == 0, done.stderr
    assert_same_bits(np.load(tmp_path / "e.npy"), expected(points[:16], grid, -2.0, 1.5 * mean),
                     "max_dist of 1.5 mean edges")


def test_progress_bar_on_a_terminal(tmp_path):
    leader, follower = pty.openpty()
    try:
        done = run(BUNNY, *GATES, "-o", tmp_path / "b.npy", stderr=follower)
        os.close(follower)
        follower = None
        text = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # the terminal's other end is closed
                break
            if not chunk:
                break
            text += chunk
    finally:
        if follower is not None:
            os.close(follower)
        os.close(leader)
    assert done.returncode == 0
    shown = text.decode()
    assert "\r[" in shown and "] 100%" in shown and "1839 vertices" in shown, shown


def write(tmp_path, name, content):
    """`content` (text or bytes) written to tmp_path / name, or a symbolic
    link to `content` when it is a path."""
    path = tmp_path / name
    if isinstance(content, pathlib.Path):
        path.symlink_to(content)
    else:
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
    return path


# Reading it fails with EIO (its first page is not mapped), also for root.
UNREADABLE = pathlib.Path("/proc/self/mem")


BAD_INPUTS = [
    # (what, files to write {name: content}, arguments, pattern of the one line)
    ("a missing file", {}, ["missing.off"] + GATES, r"missing\.off: no such file"),
    ("a truncated OFF file", {"t.off": "OFF\n3 1 0\n0 0 0\n1 0"}, ["t.off"] + GATES,
     r"t\.off: the file ends early"),
    ("an OFF file with a bad number", {"b.off": "OFF\n3 1 0\n0 0 0\n1 x 0\n0 1 0\n3 0 1 2\n"},
     ["b.off"] + GATES, r"b\.off: a vertex coordinate is not a number"),
    ("an OFF file naming a missing vertex", {"c.off": "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n"},
     ["c.off"] + GATES, r"c\.off: a face names vertex 3, but there are only 3 vertices"),
    ("not an OFF file", {"n.off": "ply\n"}, ["n.off"] + GATES, r"n\.off: not an OFF file"),
    ("a mesh without triangles", {"e.off": "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n"}, ["e.off"] + GATES,
     r"e\.off: the mesh has no triangles"),
    ("a mesh without vertices", {"v.off": "OFF\n0 0 0\n"}, ["v.off"] + GATES,
     r"v\.off: the mesh has no vertices"),
    ("a PLY file cut short in its header", {"h.ply": "ply\nformat ascii 1.0\nelement vertex 3\n"},
     ["h.ply"] + GATES, r"h\.ply: not a whole PLY file"),
    ("a file meshio cannot read", {"j.vtu": "hello"}, ["j.vtu"] + GATES,
     r"j\.vtu: cannot read it as a mesh"),
    ("an unreadable OFF file", {"u.off": UNREADABLE}, ["u.off"] + GATES,
     r"^floodsum: u\.off: cannot read it \(Input/output error\)$"),
    ("an unreadable PLY file", {"u.ply": UNREADABLE}, ["u.ply"] + GATES,
     r"^floodsum: u\.ply: cannot read it \(Input/output error\)$"),
    ("an unknown output extension", {}, [BUNNY] + GATES + ["-o", "out.xyz"],
     r"out\.xyz: unknown output extension"),
    ("a threshold that is no number", {}, [BUNNY, "--dot-thresh", "abc", "--max-dist", "1"],
     r"argument --dot-thresh: must be a number, not 'abc'"),
    ("a NaN threshold", {}, [BUNNY, "--dot-thresh", "nan", "--max-dist", "1"],
     r"argument --dot-thresh: must be a number, not 'nan'"),
    ("a negative distance", {}, [BUNNY, "--dot-thresh", "0", "--max-dist", "-1"],
     r"argument --max-dist: must be at least 0"),
    ("no edges", {}, [BUNNY, "--dot-thresh", "0", "--max-dist-edges", "0"],
     r"argument --max-dist-edges: must be above 0"),
    ("infinitely many edges", {}, [BUNNY, "--dot-thresh", "0", "--max-dist-edges", "inf"],
     r"argument --max-dist-edges: must be a finite number"),
    ("no threads", {}, [BUNNY] + GATES + ["--threads", "0"],
     r"argument --threads: must be a whole number of at least 1, not '0'"),
    ("both distances", {}, [BUNNY] + GATES + ["--max-dist-edges", "2"],
     r"argument --max-dist-edges: not allowed with argument --max-dist"),
    ("no distance", {}, [BUNNY, "--dot-thresh", "0"], r"one of the arguments --max-dist"),
    ("an output folder that does not exist", {}, [BUNNY] + GATES + ["-o", "no/such/out.npy"],
     r"no/such/out\.npy: cannot write there"),
]


@pytest.mark.parametrize("what, files, args, pattern", BAD_INPUTS, ids=[b[0] for b in BAD_INPUTS])
def test_bad_input_gets_one_line_and_status_2(tmp_path, what, files, args, pattern):
    if any(not name.endswith(".off") for name in files):
        pytest.importorskip("meshio")
    assert_bad_input(tmp_path, files, args, pattern)


# Mesh formats meshio writes whose files would not hold patch_area (OFF, STL,
# OBJ, WKT), that meshio cannot read back (SVG, CGNS), or that would point to
# an HDF5 file named after the temporary one (XDMF).
REFUSED_FORMATS = [".off", ".stl", ".obj", ".wkt", ".svg", ".cgns", ".xdmf", ".xmf"]


@pytest.mark.parametrize("extension", REFUSED_FORMATS)
def test_mesh_formats_that_lose_the_patch_areas_are_refused(tmp_path, extension):
    pytest.importorskip("meshio")
    # Refused before the mesh is read: the missing mesh goes unnoticed.
    assert_bad_input(tmp_path, {}, ["missing.off"] + GATES + ["-o", "OUT" + extension.upper()],
                     r"^floodsum: OUT%s: floodsum does not write %s files \(use \.npy, \.csv, \.txt, "
                     r"or a mesh format that keeps the point data: \.ply, \.vtu, \.vtk, \.tec, \.dat\)$"
                     % (re.escape(extension.upper()), re.escape(extension)))


def assert_bad_input(tmp_path, files, args, pattern):
    """The command on `args` in tmp_path, with `files` written there first,
    ends with status 2 and one line on stderr that matches `pattern`, and
    leaves the folder as it was."""
    for name, content in files.items():
        write(tmp_path, name, content)
    before = sorted(os.listdir(tmp_path))
    if "-o" not in args:
        args = args + ["-o", "out.npy"]
    done = run(*args, cwd=tmp_path)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("floodsum: "), done.stderr
    assert re.search(pattern, lines[0]), lines[0]
    assert sorted(os.listdir(tmp_path)) == before  # nothing written, nothing left


@pytest.mark.parametrize("name", ["a" * 251 + ".npy", "\u00e9" * 125 + ".npy"], ids=["ascii", "utf-8"])
def test_output_names_up_to_the_longest_a_folder_takes(tmp_path, name):
    assert 250 < len(os.fsencode(name)) <= 255
    floodsum.cli.write_output(str(tmp_path / name), "npy", None, None, np.arange(3.0))
    assert os.listdir(tmp_path) == [name]
    assert np.load(tmp_path / name).tolist() == [0.0, 1.0, 2.0]


def interrupting(function):
    """`function`, called after a real SIGINT has been sent to this process:
    the Python handler raises KeyboardInterrupt at once, or at the latest
    at the core's first check for signals."""
    def call(*args, **kwargs):
        os.kill(os.getpid(), signal.SIGINT)
        return function(*args, **kwargs)
    return call


@pytest.mark.parametrize("where", ["patch_areas", "renaming"])
def test_ctrl_c_gives_status_130_and_no_file(tmp_path, monkeypatch, capsys, where):
    if where == "patch_areas":
        monkeypatch.setattr(floodsum, "patch_areas", interrupting(floodsum.patch_areas))
    else:  # the whole result written to the temporary file, not yet renamed
        monkeypatch.setattr(floodsum.cli.os, "replace", interrupting(os.replace))
    assert floodsum.cli.main([str(BUNNY)] + GATES + ["-o", str(tmp_path / "out.csv")]) == 130
    assert os.listdir(tmp_path) == []
    err = capsys.readouterr().err
    assert err.strip() == "floodsum: interrupted; nothing was written", err
