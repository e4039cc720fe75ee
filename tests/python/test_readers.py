"""floodsum's own mesh readers (PLY, OFF, OBJ, STL), as the command line
uses them: every form of one small mesh read to its bits; every malformed
file of mesh_files.MALFORMED refused by the command with status 2, one line
saying where, and no file left; each reader against meshio on every file
of Debian's assimp-testmodels that both read; Ctrl-C during a read."""

import contextlib
import io
import os
import pathlib
import re
import signal
import warnings

import numpy as np
import pytest

from floodsum import _floodsum
from mesh_files import MALFORMED, VALID
from support import assert_bad_input, assert_same_bits

MODELS = pathlib.Path("/usr/share/assimp/models")


def read(path, progress=False):
    return _floodsum.read_mesh(os.fsencode(path), progress)


@pytest.mark.parametrize("name, file, data, mesh", VALID, ids=[c[0] for c in VALID])
def test_every_form_of_the_mesh(tmp_path, name, file, data, mesh):
    path = tmp_path / file
    path.write_bytes(data)
    vertices, triangles = read(path)
    points, fans = mesh
    assert vertices.dtype == np.float64 and vertices.shape == (len(points), 3), name
    assert triangles.dtype == np.int32 and triangles.shape == (len(fans), 3), name
    assert_same_bits(vertices.ravel(), np.array(points, np.float64).ravel(), name)
    assert triangles.tolist() == [list(t) for t in fans], name


@pytest.mark.parametrize("name, file, data, pattern", MALFORMED, ids=[c[0] for c in MALFORMED])
def test_malformed_files_get_status_2_and_where(tmp_path, name, file, data, pattern):
    path = tmp_path / file
    if data is None:
        path.mkdir()
    else:
        path.write_bytes(data)
    assert_bad_input(tmp_path, [file, "--dot-thresh", "0.5", "--max-dist", "1"],
                     r"^floodsum: %s: %s" % (re.escape(file), pattern))


# Files of the test models that meshio reads and floodsum refuses, and why.
REFUSED = {
    "invalid/empty.obj": r"the file is empty",
    "invalid/malformed.obj": r"line 28: a face corner 0 \(vertices are numbered from 1\)",
}


def meshio_mesh(path):
    """(points, triangles, in the file's order?) as meshio reads `path`,
    faces split into fans as the command splits them; None if meshio cannot
    read it."""
    import meshio
    said = io.StringIO()
    try:
        with warnings.catch_warnings(), contextlib.redirect_stdout(said), contextlib.redirect_stderr(said):
            warnings.simplefilter("ignore")
            mesh = meshio.read(str(path))
    except BaseException:  # meshio ends some failures with SystemExit
        return None
    blocks = [c.data for c in mesh.cells if c.type in ("triangle", "quad") or c.type.startswith("polygon")]
    fans = [[f[0], f[i], f[i + 1]] for block in blocks for f in block.tolist() for i in range(1, len(f) - 1)]
    # meshio keeps the order of the faces in OBJ files (each run of faces
    # of one size is a block) and where there is one block.
    in_order = len(blocks) <= 1 or path.suffix.lower() == ".obj"
    # (Vertex colours in an OBJ file are columns of meshio's points.)
    points = np.asarray(mesh.points, np.float64)
    return (points[:, :3] if points.ndim == 2 else points.reshape(0, 3)), fans, in_order


def meshio_form(path, folder):
    """The same mesh in a file meshio reads, where it refuses `path` for a
    limit of its own: an OBJ file without its normals and texture
    coordinates, a PLY file with the type names meshio knows."""
    data = path.read_bytes()
    if path.suffix.lower() == ".obj":
        data = b"".join(line for line in data.splitlines(True) if not line.lstrip().startswith((b"vn", b"vt")))
    elif path.suffix.lower() == ".ply" and b"end_header" in data:
        header, body = data.split(b"end_header", 1)
        for ours, theirs in ((b"float32", b"float"), (b"uint8", b"uchar"), (b"int32", b"int")):
            header = header.replace(ours, theirs)
        data = header + b"end_header" + body
    else:
        return None
    other = folder / ("meshio_" + path.name)
    other.write_bytes(data)
    return other


def test_each_reader_against_meshio(tmp_path):
    pytest.importorskip("meshio")
    if not MODELS.is_dir():
        pytest.skip("Debian's assimp-testmodels is not installed")
    files = sorted(p for p in MODELS.rglob("*") if p.suffix.lower() in (".ply", ".off", ".obj", ".stl"))
    compared, refused = [], []
    for path in files:
        name = path.relative_to(MODELS).as_posix()
        theirs = meshio_mesh(path)
        if theirs is None:
            other = meshio_form(path, tmp_path)
            theirs = meshio_mesh(other) if other else None
        try:
            vertices, triangles = read(path)
        except (OSError, ValueError) as error:
            if theirs is not None:
                assert name in REFUSED and re.search(REFUSED[name], str(error)), "%s: %s" % (name, error)
                refused.append(name)
            continue
        if theirs is None:
            continue
        points, fans, in_order = theirs
        assert_same_bits(vertices.ravel(), points.ravel(), name)
        ours = triangles.tolist()
        assert (ours == fans) if in_order else (sorted(ours) == sorted(fans)), name
        compared.append(name)
    print("compared with meshio: %s; refused: %s" % (", ".join(compared), ", ".join(refused)))
    assert sorted(refused) == sorted(REFUSED)


def test_ctrl_c_ends_a_read(tmp_path):
    """A SIGINT that arrives during a read (sent from its first progress
    report) ends it with KeyboardInterrupt, at the next stop check (the C++
    tests show that a read ends at the check that asks it to stop); the
    progress callable, once it has raised, is called no more."""
    path = tmp_path / "large.off"
    n = 300000
    rows = np.column_stack([np.arange(n), np.full(n, 0.25), np.full(n, -1.5)])
    path.write_bytes(b"OFF\n%d 0 0\n" % n + "".join("%d %r %r\n" % tuple(r) for r in rows.tolist()).encode())
    assert path.stat().st_size > 4 << 20
    shown = []

    def progress(percent):
        shown.append(percent)
        if len(shown) == 1:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        read(path, progress)
    assert shown == [0.0]
    # The next read runs as usual.
    assert read(path)[0].shape == (n, 3)
