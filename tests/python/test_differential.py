"""floodsum.patch_areas against the plain flood, bit for bit."""

import math

import numpy as np
import pytest

import floodsum
from floodsum_demo import read_off
from conftest import ROOT
from support import Mesh, assert_same_bits, grid_mesh, read_case_file, reference_patch_areas

inf, nan = math.inf, math.nan

# (name, mesh, gates as (dot_thresh, max_dist) pairs)
MESHES = [
    ("grid with specials, duplicates and degenerate triangles",
     lambda: grid_mesh(14, 17, seed=1, duplicates=0.05, degenerate=0.05, special=0.03),
     [(0.95, 2.5), (-2.0, inf), (0.0, 1.2), (nan, 3.0), (0.99, nan), (0.9, -1.5), (0.5, 0.0)]),
    ("three grids and isolated vertices, row by row",
     lambda: grid_mesh(9, 11, seed=2, components=3, isolated=5, shuffle=False),
     [(0.95, 2.5), (-2.0, inf)]),
    # Enough vertices, numbered at random, for the flood to renumber them,
    # and for preparation and flood to start threads.
    ("shuffled grid of 72,000 vertices",
     lambda: grid_mesh(300, 240, seed=3),
     [(0.9, 1.1)]),
    ("no triangles",
     lambda: grid_mesh(1, 6, seed=4),
     [(0.0, inf)]),
]


@pytest.mark.parametrize("name, make, gates", MESHES, ids=[m[0] for m in MESHES])
def test_generated_meshes_match_the_plain_flood(name, make, gates):
    mesh = make()
    for dot_thresh, max_dist in gates:
        expected = reference_patch_areas(*mesh, dot_thresh, max_dist)
        for threads in (1, None):
            got = floodsum.patch_areas(*mesh, dot_thresh, max_dist, threads=threads)
            assert got.dtype == np.float64 and got.shape == (len(mesh.vertices),)
            assert_same_bits(got, expected, "%s, gates (%r, %r), threads %r" % (
                name, dot_thresh, max_dist, threads))


def test_the_bunny_matches_the_plain_flood():
    vertices, triangles = read_off(ROOT / "matlab" / "examples" / "bunny.off")
    normals, areas = floodsum.vertex_normals_and_areas(vertices, triangles)
    assert vertices.shape == (1839, 3) and triangles.shape == (3674, 3)
    for dot_thresh, max_dist in [(math.cos(math.radians(30)), 0.8), (0.0, 2.0)]:
        expected = reference_patch_areas(vertices, triangles, normals, areas, dot_thresh, max_dist)
        got = floodsum.patch_areas(vertices, triangles, normals, areas, dot_thresh, max_dist)
        assert_same_bits(got, expected, "bunny, gates (%r, %r)" % (dot_thresh, max_dist))


def test_the_thread_count_does_not_change_the_bits():
    mesh = grid_mesh(200, 150, seed=5)
    first = floodsum.patch_areas(*mesh, 0.8, 3.0, threads=1)
    for threads in (2, 3, 7, None, 10**30):
        assert_same_bits(floodsum.patch_areas(*mesh, 0.8, 3.0, threads=threads), first,
                         "threads %r" % threads)


def test_write_cases_files_match_their_sums(case_dir):
    """The plain C++ flood's sums (write_cases), the large shuffled cases too."""
    files = sorted(case_dir.glob("case_*.bin"))
    assert files, "no case files in %s" % case_dir
    for path in files:
        case = read_case_file(path)
        mesh = Mesh(case["vertices"], case["triangles"], case["normals"], case["areas"])
        for threads in (1, None):
            got = floodsum.patch_areas(*mesh, case["dot_thresh"], case["max_dist"], threads=threads)
            assert_same_bits(got, case["expected"], "%s, threads %r" % (path.name, threads))
