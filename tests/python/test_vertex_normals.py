"""floodsum.vertex_normals_and_areas: the bits of the Octave function on the
bunny, subdivided and shuffled there; every dtype against the float64 and
int64 copies; any thread count; the argument errors."""

import pathlib
import subprocess

import numpy as np
import pytest

import floodsum
from conftest import ROOT
from support import assert_same_bits, grid_mesh

OCTAVE_TESTS = ROOT / "tests" / "octave"


def test_the_same_bits_as_octave(octave, tmp_path):
    """Octave makes the meshes (the bunny as scanned, subdivided twice, and
    that shuffled), computes their normals and areas, and writes all of it;
    Python computes them again from the same vertices and triangles."""
    octave_cli, module_dir = octave
    code = """
      addpath('%s'); addpath('%s');
      [v, t] = floodsum_read_mesh('%s');
      t = double(t);
      [sv, st] = subdivide_mesh(v, t);
      [sv, st] = subdivide_mesh(sv, st);
      [hv, ht] = shuffle_mesh(sv, st, zeros(3, size(sv, 2)), zeros(1, size(sv, 2)), 8);
      meshes = {v, t; sv, st; hv, ht};
      for k = 1:3
        [normals, areas] = floodsum_vertex_normals_and_areas(meshes{k, 1}, meshes{k, 2});
        fid = fopen(sprintf('%s/mesh_%%d.bin', k), 'w', 'ieee-le');
        fwrite(fid, [size(meshes{k, 1}, 2), size(meshes{k, 2}, 2), meshes{k, 1}(:)', ...
                     meshes{k, 2}(:)', normals(:)', areas], 'double');
        fclose(fid);
      end
    """ % (module_dir, OCTAVE_TESTS, ROOT / "matlab" / "examples" / "bunny.off", tmp_path)
    done = subprocess.run([octave_cli, "--no-gui", "--norc", "--no-history", "--quiet", "--eval", code],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    for k, name in enumerate(["bunny", "bunny subdivided twice", "that shuffled"], start=1):
        data = np.fromfile(tmp_path / ("mesh_%d.bin" % k), dtype="<f8")
        n, m = int(data[0]), int(data[1])
        parts = np.cumsum([2, 3 * n, 3 * m, 3 * n, n])
        vertices = data[parts[0]:parts[1]].reshape(n, 3)
        triangles = data[parts[1]:parts[2]].reshape(m, 3).astype(np.int64) - 1
        for threads in (1, None):
            normals, areas = floodsum.vertex_normals_and_areas(vertices, triangles, threads=threads)
            assert normals.shape == (n, 3) and areas.shape == (n,)
            assert_same_bits(normals.ravel(), data[parts[2]:parts[3]], "%s: normals" % name)
            assert_same_bits(areas, data[parts[3]:parts[4]], "%s: areas" % name)


def test_dtypes_layouts_and_threads_give_the_same_bits():
    mesh = grid_mesh(60, 70, seed=5, duplicates=0.05, degenerate=0.05, isolated=3)
    vertices = mesh[0].astype(np.float32).astype(np.float64)
    triangles = mesh[1].astype(np.int64)
    want_normals, want_areas = floodsum.vertex_normals_and_areas(vertices, triangles, threads=1)
    calls = [
        ("float32 vertices", vertices.astype(np.float32), triangles, None),
        ("uint16 corners", vertices, triangles.astype(np.uint16), None),
        ("int32 corners", vertices, triangles.astype(np.int32), 3),
        ("uint64 corners", vertices, triangles.astype(np.uint64), 2),
        ("Fortran-order and big-endian arrays", np.asfortranarray(vertices).astype(">f8"),
         np.asfortranarray(triangles), 7),
        ("lists", vertices.tolist(), triangles.tolist(), 1),
    ]
    for what, v, t, threads in calls:
        normals, areas = floodsum.vertex_normals_and_areas(v, t, threads=threads)
        assert_same_bits(normals.ravel(), want_normals.ravel(), what + ": normals")
        assert_same_bits(areas, want_areas, what + ": areas")


def test_small_meshes():
    square = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0], [5, 5, 5]], float)
    normals, areas = floodsum.vertex_normals_and_areas(square, np.array([[0, 1, 2], [1, 3, 2]]))
    assert normals.tolist() == [[0, 0, 1]] * 4 + [[0, 0, 0]]  # the last vertex is isolated
    assert areas.tolist() == [1 / 6, 1 / 3, 1 / 3, 1 / 6, 0]
    normals, areas = floodsum.vertex_normals_and_areas(square, np.zeros((0, 3), np.int8))
    assert not normals.any() and not areas.any()
    normals, areas = floodsum.vertex_normals_and_areas(np.zeros((0, 3)), np.zeros((0, 3), np.int64))
    assert normals.shape == (0, 3) and areas.shape == (0,)


BAD_CALLS = [
    # (what, vertices, triangles, keywords, exception, message pattern)
    ("a corner past the end", np.zeros((4, 3)), [[0, 1, 4]], {}, IndexError,
     r"^invalid vector<T> subscript: a corner in triangles names no vertex .*N = 4\)$"),
    ("a negative corner", np.zeros((4, 3)), np.array([[0, -1, 2]], np.int8), {}, IndexError,
     r"^invalid vector<T> subscript"),
    ("transposed vertices", np.zeros((3, 4)), [[0, 1, 2]], {}, ValueError,
     r"^vertex_normals_and_areas: vertices must have shape \(N, 3\)"),
    ("integer vertices", np.zeros((4, 3), np.int32), [[0, 1, 2]], {}, ValueError,
     r"^vertex_normals_and_areas: vertices must be float64 or float32, not int32$"),
    ("float corners", np.zeros((4, 3)), np.array([[0.0, 1.0, 2.0]]), {}, ValueError,
     r"^vertex_normals_and_areas: triangles must have an integer dtype"),
    ("triangles of four corners", np.zeros((4, 3)), [[0, 1, 2, 3]], {}, ValueError,
     r"^vertex_normals_and_areas: triangles must have shape \(M, 3\)"),
    ("threads 0", np.zeros((4, 3)), [[0, 1, 2]], {"threads": 0}, ValueError,
     r"^vertex_normals_and_areas: threads must be None or at least 1, not 0$"),
    ("threads as text", np.zeros((4, 3)), [[0, 1, 2]], {"threads": "2"}, TypeError,
     r"^vertex_normals_and_areas: threads must be None or an integer, not str$"),
]


@pytest.mark.parametrize("what, vertices, triangles, keywords, exception, pattern", BAD_CALLS,
                         ids=[c[0] for c in BAD_CALLS])
def test_bad_calls(what, vertices, triangles, keywords, exception, pattern):
    with pytest.raises(exception, match=pattern):
        floodsum.vertex_normals_and_areas(vertices, triangles, **keywords)
