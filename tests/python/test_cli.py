"""The command line, run as the installed console script and as python -m
floodsum: every output kind against floodsum.patch_areas, bit for bit;
meshes of quads and larger polygons; the mean edge length over finite
edges; the output file as a shell's redirection leaves it (its mode, its
symbolic link, a file the user may not write); the summary's words; each
bad input (one line on stderr, status 2, no file left); Ctrl-C (status 130,
no file left). The malformed mesh files are test_readers.py's."""

import os
import pathlib
import pty
import re
import signal
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import floodsum
import floodsum.cli
from conftest import ROOT
from floodsum import _files, _floodsum
from support import assert_bad_input, assert_same_bits, run_command as run

BUNNY = ROOT / "matlab" / "examples" / "bunny.off"
GATES = ["--dot-thresh", "0.866", "--max-dist", "1.5"]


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
    return _files.read_mesh(str(BUNNY))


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

    # The same from OBJ (quads and a polygon of 5 corners), and through
    # meshio, from VTK.
    obj = tmp_path / "grid.obj"
    obj.write_text("".join("v %r %r %r\n" % tuple(p) for p in points.tolist()) +
                   "".join("f %s\n" % " ".join(str(c + 1) for c in f) for f in QUADS + [pentagon]))
    done = run(obj, "--dot-thresh", "0.9", "--max-dist", "1.7", "-o", tmp_path / "obj.npy")
    assert done.returncode == 0, done.stderr
    assert_same_bits(np.load(tmp_path / "obj.npy"), want, "OBJ of quads and a pentagon")
    meshio = pytest.importorskip("meshio")
    vtk = tmp_path / "grid.vtk"
    meshio.write(vtk, meshio.Mesh(points, [("quad", np.array(QUADS)), ("polygon", np.array([pentagon]))]),
                 binary=False)
    done = run(vtk, "--dot-thresh", "0.9", "--max-dist", "1.7", "-o", tmp_path / "vtk.npy")
    assert done.returncode == 0, done.stderr
    assert_same_bits(np.load(tmp_path / "vtk.npy"), want, "VTK of quads and a pentagon")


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


def height_field(n):
    """An n x n grid of unit spacing and gentle heights, as an OFF file's
    text, with its points and triangles."""
    x, y = np.meshgrid(np.arange(n, dtype=float), np.arange(n, dtype=float))
    points = np.column_stack([x.ravel(), y.ravel(), 0.1 * np.sin(x.ravel() * y.ravel())])
    v = (np.arange(n - 1)[:, None] * n + np.arange(n - 1)[None, :]).ravel()
    triangles = np.concatenate([np.column_stack([v, v + 1, v + n + 1]), np.column_stack([v, v + n + 1, v + n])])
    return points, triangles


def write_off(path, points, triangles):
    path.write_text("OFF\n%d %d 0\n" % (len(points), len(triangles)) +
                    "".join("%r %r %r\n" % tuple(p) for p in points.tolist()) +
                    "".join("3 %d %d %d\n" % tuple(t) for t in triangles.tolist()))


def test_a_non_finite_position_leaves_the_mean_edge_length_finite(tmp_path):
    """A grid of 30 x 30 with one height NaN: the mean is that of the edges
    with two finite ends, and the summary counts the vertex."""
    points, triangles = height_field(30)
    points[437, 2] = np.nan
    write_off(tmp_path / "nan.off", points, triangles)
    done = run(tmp_path / "nan.off", "--dot-thresh", "0.5", "--max-dist-edges", "3", "-o", tmp_path / "n.npy")
    assert done.returncode == 0, done.stderr
    # The mean is of the edges with two finite ends, as numpy adds them up
    # within a few roundings; the command gates at E times it exactly.
    edges = np.unique(np.sort(np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]],
                                              triangles[:, [2, 0]]]), axis=1), axis=0)
    finite = np.isfinite(points).all(axis=1)
    edges = edges[finite[edges[:, 0]] & finite[edges[:, 1]]]
    mean, counted, all_edges = _floodsum.mean_edge_length("mean_edge_length", points, triangles, None)
    assert (counted, all_edges) == (len(edges), len(edges) + 6)
    assert mean == pytest.approx(np.linalg.norm(points[edges[:, 0]] - points[edges[:, 1]], axis=1).mean(),
                                 rel=1e-13)
    got = np.load(tmp_path / "n.npy")
    assert_same_bits(got, expected(points, triangles, 0.5, 3 * mean), "the grid with a NaN height")
    lines = done.stderr.splitlines()
    assert "900 vertices (1 with a non-finite position), 1682 triangles" in lines[0], done.stderr
    nan = int(np.isnan(got).sum())
    assert 0 < nan < 900 and lines[1].startswith(
        "patch area: min %.6g, median %.6g, max %.6g (and %d NaN); written to " % (
            np.nanmin(got), np.nanmedian(got), np.nanmax(got), nan)), done.stderr


def test_counts_in_words(tmp_path):
    (tmp_path / "one.off").write_text("OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")
    done = run(tmp_path / "one.off", *GATES, "-o", tmp_path / "one.npy")
    assert done.returncode == 0, done.stderr
    assert ": 3 vertices, 1 triangle, " in done.stderr, done.stderr


def test_version():
    done = run("--version")
    assert done.returncode == 0 and done.stdout == "floodsum %s\n" % (ROOT / "VERSION").read_text().strip()


def read_terminal(*args):
    """(status, what the command shows) with stderr a terminal."""
    leader, follower = pty.openpty()
    try:
        done = run(*args, stderr=follower)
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
    return done.returncode, text.decode().replace("\r\n", "\n")


def test_progress_bars_on_a_terminal(tmp_path):
    status, shown = read_terminal(BUNNY, *GATES, "-o", tmp_path / "b.npy")
    assert status == 0
    lines = shown.split("\n")
    assert lines[0].startswith("\rreading  [") and lines[0].endswith("] 100%"), shown
    assert lines[1].startswith("\rpatches  [") and lines[1].endswith("] 100%"), shown
    assert "1839 vertices" in lines[2], shown
    # A failure after a bar begins a line of its own.
    (tmp_path / "cut.off").write_bytes(BUNNY.read_bytes()[:-100])
    status, shown = read_terminal(tmp_path / "cut.off", *GATES, "-o", tmp_path / "c.npy")
    assert status == 2 and re.search(r"\] +\d+%\nfloodsum: .*cut\.off: the file ends after line \d+, before face \d+ of 3674\n$", shown), shown


def bunny_result(tmp_path, output):
    done = run(BUNNY, *GATES, "-o", output)
    assert done.returncode == 0, done.stderr
    return np.load(os.path.realpath(output))


def test_an_existing_output_keeps_its_mode(tmp_path):
    for mode in (0o600, 0o640, 0o444 if os.geteuid() == 0 else 0o604):
        out = tmp_path / ("m%o.npy" % mode)
        out.write_bytes(b"old")
        os.chmod(out, mode)
        bunny_result(tmp_path, out)
        assert os.stat(out).st_mode & 0o7777 == mode
    assert sorted(os.listdir(tmp_path)) == sorted("m%o.npy" % m for m in (0o600, 0o640, 0o444 if os.geteuid() == 0 else 0o604))


def test_a_symbolic_link_is_written_through(tmp_path):
    (tmp_path / "data").mkdir()
    target = tmp_path / "data" / "result.npy"
    target.write_bytes(b"old")
    os.chmod(target, 0o640)
    link = tmp_path / "link.npy"
    link.symlink_to(os.path.join("data", "result.npy"))
    dangling = tmp_path / "new.npy"
    dangling.symlink_to(os.path.join("data", "new.npy"))
    got = bunny_result(tmp_path, link)
    bunny_result(tmp_path, dangling)
    assert os.path.islink(link) and os.readlink(link) == os.path.join("data", "result.npy")
    assert os.path.islink(dangling) and np.load(tmp_path / "data" / "new.npy").tolist() == got.tolist()
    assert os.stat(target).st_mode & 0o7777 == 0o640
    assert sorted(os.listdir(tmp_path / "data")) == ["new.npy", "result.npy"]


def test_a_file_the_user_may_not_write_is_refused():
    """As a shell's redirection refuses it, before any work: a read-only
    file, for a user who is not root (root writes it, as a redirection
    does; as root, the command runs as nobody)."""
    as_other = {}
    if os.geteuid() == 0:
        def become_nobody():
            os.setgid(65534)
            os.setuid(65534)
        as_other = {"preexec_fn": become_nobody}
        if subprocess.run([sys.executable, "-c", "import floodsum"], **as_other).returncode != 0:
            pytest.skip("nobody cannot run this Python and its floodsum")
    with tempfile.TemporaryDirectory() as shared:
        folder = pathlib.Path(shared)
        os.chmod(folder, 0o777)
        refused_as(folder, as_other)


def refused_as(folder, as_other):
    out = folder / "out.npy"
    out.write_bytes(b"old")
    os.chmod(out, 0o444)
    mesh = folder / "bunny.off"
    mesh.write_bytes(BUNNY.read_bytes())
    os.chmod(mesh, 0o644)
    done = run(mesh, *GATES, "-o", out, cwd=folder, **as_other)
    assert done.returncode == 2, done.stderr
    assert done.stderr == "floodsum: %s: cannot write it (Permission denied)\n" % out, done.stderr
    assert out.read_bytes() == b"old" and sorted(os.listdir(folder)) == ["bunny.off", "out.npy"]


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
NAN_POINTS = "OFF\n3 1 0\nnan 0 0\n1 nan 0\n0 1 inf\n3 0 1 2\n"

BAD_INPUTS = [
    # (what, files to write {name: content}, arguments, pattern of the one line)
    ("a missing file", {}, ["missing.off"] + GATES, r"missing\.off: no such file"),
    ("a missing file meshio would read", {}, ["missing.vtu"] + GATES, r"missing\.vtu: no such file"),
    ("a folder", {"f.vtu": "folder"}, ["f.vtu"] + GATES, r"f\.vtu: is a folder, not a mesh file"),
    ("a mesh without triangles", {"e.off": "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n"}, ["e.off"] + GATES,
     r"e\.off: the mesh has no triangles"),
    ("a mesh without vertices", {"v.off": "OFF\n0 0 0\n"}, ["v.off"] + GATES,
     r"v\.off: the mesh has no vertices"),
    ("no finite edge to measure", {"n.off": NAN_POINTS}, ["n.off", "--dot-thresh", "0", "--max-dist-edges", "2"],
     r"^floodsum: n\.off: none of its 3 edges has two finite ends, so it has no mean edge length for "
     r"--max-dist-edges \(give --max-dist instead\)$"),
    ("a file meshio cannot read", {"j.vtu": "hello"}, ["j.vtu"] + GATES, r"^floodsum: j\.vtu: not a valid VTU file"),
    ("a file meshio finds cut short", {"k.vtk": "# vtk DataFile Version 4.2\nx\nASCII\nDATASET UNSTRUCTURED_GRID\n"
                                                "POINTS 4 double\n0 0 0 1 0"}, ["k.vtk"] + GATES,
     r"^floodsum: k\.vtk: a VTK file cut short, or with data that do not match its header \(meshio: "),
    ("an empty file for meshio", {"c.vtu": ""}, ["c.vtu"] + GATES, r"^floodsum: c\.vtu: the file is empty$"),
    ("an unknown mesh format", {"m.xyz": "1 2 3"}, ["m.xyz"] + GATES, r"^floodsum: m\.xyz: unknown mesh format"),
    ("an unreadable OFF file", {"u.off": UNREADABLE}, ["u.off"] + GATES,
     r"^floodsum: u\.off: cannot read it \(Input/output error\)$"),
    ("an unreadable PLY file", {"u.ply": UNREADABLE}, ["u.ply"] + GATES,
     r"^floodsum: u\.ply: cannot read it \(Input/output error\)$"),
    ("a device", {"z.ply": pathlib.Path("/dev/zero")}, ["z.ply"] + GATES,
     r"^floodsum: z\.ply: not a regular file \(a device or a pipe\)$"),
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
     r"^floodsum: no/such/out\.npy: cannot write there \(No such file or directory\)$"),
    ("an output that is a folder", {"d.npy": "folder"}, [BUNNY] + GATES + ["-o", "d.npy"],
     r"^floodsum: d\.npy: is a folder$"),
]


@pytest.mark.parametrize("what, files, args, pattern", BAD_INPUTS, ids=[b[0] for b in BAD_INPUTS])
def test_bad_input_gets_one_line_and_status_2(tmp_path, what, files, args, pattern):
    if any(name.endswith((".vtu", ".vtk")) for name in files) or "missing.vtu" in args:
        pytest.importorskip("meshio")
    for name, content in files.items():
        if content == "folder":
            (tmp_path / name).mkdir()
        else:
            write(tmp_path, name, content)
    assert_bad_input(tmp_path, args, pattern)


# Mesh formats meshio writes whose files would not hold patch_area (OFF, STL,
# OBJ, WKT), that meshio cannot read back (SVG, CGNS), or that would point to
# an HDF5 file named after the temporary one (XDMF).
REFUSED_FORMATS = [".off", ".stl", ".obj", ".wkt", ".svg", ".cgns", ".xdmf", ".xmf"]


@pytest.mark.parametrize("extension", REFUSED_FORMATS)
def test_mesh_formats_that_lose_the_patch_areas_are_refused(tmp_path, extension):
    pytest.importorskip("meshio")
    # Refused before the mesh is read: the missing mesh goes unnoticed.
    assert_bad_input(tmp_path, ["missing.off"] + GATES + ["-o", "OUT" + extension.upper()],
                     r"^floodsum: OUT%s: floodsum does not write %s files \(use \.npy, \.csv, \.txt, "
                     r"or a mesh format that keeps the point data: \.ply, \.vtu, \.vtk, \.tec, \.dat\)$"
                     % (re.escape(extension.upper()), re.escape(extension)))


@pytest.mark.parametrize("name", ["a" * 251 + ".npy", "\u00e9" * 125 + ".npy"], ids=["ascii", "utf-8"])
def test_output_names_up_to_the_longest_a_folder_takes(tmp_path, name):
    assert 250 < len(os.fsencode(name)) <= 255
    path = str(tmp_path / name)
    _files.write_output(_files.output_file(path), None, None, np.arange(3.0))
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


def interrupted_read(read_mesh):
    """The reader, with a SIGINT sent from its first progress report: the
    read itself stops."""
    def call(path, progress):
        return read_mesh(path, lambda percent: os.kill(os.getpid(), signal.SIGINT))
    return call


@pytest.mark.parametrize("where", ["reading", "patch_areas", "renaming"])
def test_ctrl_c_gives_status_130_and_no_file(tmp_path, monkeypatch, capsys, where):
    if where == "reading":
        monkeypatch.setattr(_files._floodsum, "read_mesh", interrupted_read(_files._floodsum.read_mesh))
    elif where == "patch_areas":
        monkeypatch.setattr(floodsum, "patch_areas", interrupting(floodsum.patch_areas))
    else:  # the whole result written to the temporary file, not yet renamed
        monkeypatch.setattr(_files.os, "replace", interrupting(os.replace))
    assert floodsum.cli.main([str(BUNNY)] + GATES + ["-o", str(tmp_path / "out.csv")]) == 130
    assert os.listdir(tmp_path) == []
    # One line, no blank one before it (stderr is no terminal: no bar).
    assert capsys.readouterr().err == "floodsum: interrupted; nothing was written\n"
