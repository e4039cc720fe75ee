"""Tiles in Python: the plan's tiles, their sums and the stitched row, bit
for bit against one patch_areas call on the whole mesh, on the builtin map,
a process pool and a dask.distributed cluster, and the errors of altered
tiles and results."""

import concurrent.futures
import math
import multiprocessing
import os
import pickle
import warnings

import numpy as np
import pytest

import floodsum
from support import assert_same_bits, grid_mesh, with_special_values


GRID = grid_mesh(40, 50, seed=31, components=2, isolated=3, duplicates=0.05, degenerate=0.05)
SPECIAL = with_special_values(grid_mesh(40, 50, seed=32), 12, seed=33)
SINGLE = GRID._replace(vertices=GRID.vertices.astype(np.float32),
                       normals=GRID.normals.astype(np.float32),
                       areas=GRID.areas.astype(np.float32), triangles=GRID.triangles.astype(np.int16))

# (name, mesh, dot_thresh, max_dist, tiles)
CASES = [
    ("two grids, isolated vertices", GRID, 0.9, 1.5, 7),
    ("non-finite positions and normals", SPECIAL, 0.8, 2.0, 6),
    ("float32 arrays, int16 corners", SINGLE, np.float32(0.85), np.float32(1.25), 5),
    ("gates open but for the distance", GRID, -2.0, 3.0, 4),
    ("many small tiles", SPECIAL, 0.5, 0.7, 40),
]
IDS = [c[0] for c in CASES]


def one_call(mesh, dot_thresh, max_dist):
    return floodsum.patch_areas(*mesh, dot_thresh, max_dist)


@pytest.mark.parametrize("name, mesh, dot_thresh, max_dist, count", CASES, ids=IDS)
def test_tiles_cover_the_mesh_and_stitch_into_the_bits_of_one_call(name, mesh, dot_thresh,
                                                                   max_dist, count):
    tiles = floodsum.tiles(*mesh, dot_thresh, max_dist, tiles=count)
    assert len(tiles) > 1
    n = len(mesh.vertices)
    owners = np.concatenate([t.vertex_ids[t.seeds] for t in tiles])
    assert np.array_equal(np.sort(owners), np.arange(n))
    for t in tiles:
        assert t.vertex_ids.dtype == np.int32 and np.all(np.diff(t.vertex_ids) > 0)
        assert t.vertices.dtype == mesh.vertices.dtype and t.areas.dtype == mesh.areas.dtype
        assert np.array_equal(t.vertices, mesh.vertices[t.vertex_ids], equal_nan=True)
        assert t.dot_thresh == float(dot_thresh) and t.max_dist == float(max_dist)
    # Each tile computed from its pickle alone, as another machine would.
    results = [floodsum.tile_sums(pickle.loads(pickle.dumps(t))) for t in tiles]
    expected = one_call(mesh, dot_thresh, max_dist)
    assert_same_bits(floodsum.stitch(tiles, results), expected, name)
    assert_same_bits(floodsum.tiled_patch_areas(*mesh, dot_thresh, max_dist, tiles=count),
                     expected, name + ", tiled")


def test_a_plan_without_gain_is_one_tile_of_the_mesh_as_given():
    n = len(GRID.vertices)
    for what, max_dist, count in [("one tile asked for", 1.5, 1), ("no distance limit", math.inf, 8),
                                  ("max_dist NaN", math.nan, 8), ("larger than the mesh", 1e6, 8)]:
        (tile,) = floodsum.tiles(*GRID, 0.9, max_dist, tiles=count)
        assert np.array_equal(tile.vertex_ids, np.arange(n)) and np.array_equal(tile.seeds, np.arange(n))
        assert tile.triangles is GRID.triangles and tile.vertices is GRID.vertices, what
        expected = one_call(GRID, 0.9, max_dist)
        assert_same_bits(floodsum.tile_sums(tile), expected, what)
        assert_same_bits(floodsum.tiled_patch_areas(*GRID, 0.9, max_dist, tiles=count,
                                                    map=not_called), expected, what)
    (tile,) = floodsum.tiles(np.zeros((0, 3)), np.zeros((0, 3), np.int32), np.zeros((0, 3)),
                             np.zeros(0), 0.5, 1.0)
    assert floodsum.tile_sums(tile).shape == (0,) and floodsum.stitch([tile], [np.zeros(0)]).shape == (0,)


def test_a_call_on_seeds_floods_those_alone():
    """The compiled call that tile_sums makes: the seeds' sums in their order
    (repeats and all) with the whole call's bits, progress over the seeds
    alone, and seeds that name no vertex refused."""
    from floodsum import _floodsum
    expected = one_call(GRID, 0.9, 1.5)
    seeds = np.random.default_rng(4).integers(0, len(GRID.vertices), 1500)
    seeds[-1] = seeds[0]
    for kind in (np.int64, np.uint16, np.int32):
        shown = []
        got = _floodsum.patch_areas("tile_sums", *GRID, 0.9, 1.5, 3, shown.append, seeds.astype(kind))
        assert_same_bits(got, expected[seeds], str(kind))
        assert shown == [0.0, 1000 * 100.0 / 1500, 100.0]
    assert _floodsum.patch_areas("tile_sums", *GRID, 0.9, 1.5, 1, False, np.zeros(0, np.int8)).shape == (0,)
    n = len(GRID.vertices)
    for bad in ([0, n], [-1], np.array([2 ** 63], np.uint64)):
        with pytest.raises(ValueError, match=r"^tile_sums: seeds must be vertex positions 0 to %d$" % (n - 1)):
            _floodsum.patch_areas("tile_sums", *GRID, 0.9, 1.5, 1, False, np.asarray(bad))
    for bad in (np.array([1.0]), np.zeros((1, 1), np.int32)):
        with pytest.raises(ValueError, match=r"^tile_sums: seeds must be a one-dimensional integer array"):
            _floodsum.patch_areas("tile_sums", *GRID, 0.9, 1.5, 1, False, bad)


def not_called(fn, tiles):
    raise AssertionError("a whole plan is computed in this process")


MAP_CASES = CASES[:2]


@pytest.mark.parametrize("name, mesh, dot_thresh, max_dist, count", MAP_CASES, ids=IDS[:2])
def test_tiled_patch_areas_on_a_process_pool(name, mesh, dot_thresh, max_dist, count):
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        for threads in (None, 1):
            got = floodsum.tiled_patch_areas(*mesh, dot_thresh, max_dist, tiles=count,
                                             map=pool.map, threads=threads)
            assert_same_bits(got, one_call(mesh, dot_thresh, max_dist), name)


def test_tiled_patch_areas_on_a_dask_cluster():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        holders = set()

        def on_cluster(fn, tiles):
            futures = client.map(fn, tiles, pure=False)
            results = client.gather(futures)
            holders.update(w for ws in client.who_has(futures).values() for w in ws)
            return results

        for name, mesh, dot_thresh, max_dist, count in MAP_CASES:
            got = floodsum.tiled_patch_areas(*mesh, dot_thresh, max_dist, tiles=count, map=on_cluster)
            assert_same_bits(got, one_call(mesh, dot_thresh, max_dist), name)
        # The results were computed by the cluster's worker processes.
        worker_pids = client.run(os.getpid)
        assert holders and holders <= set(worker_pids) and os.getpid() not in worker_pids.values()
        # docs/tiles.md's form of the map, on tiles of more than the 1 MB
        # above which distributed warns of a large object in a task: the
        # tiles are scattered to the workers first, so no task holds one.
        # (distributed warns once a process: its flag is cleared to see it.)
        large = grid_mesh(300, 300, seed=35)
        guide_map = lambda fn, ts: client.gather(client.map(fn, client.scatter(ts)))  # noqa: E731
        for form, tile_map in [("tiles in the tasks", lambda fn, ts: client.gather(client.map(fn, ts))),
                               ("docs/tiles.md's", guide_map)]:
            distributed.worker._warn_dumps_warned[0] = False
            with warnings.catch_warnings(record=True) as said:
                warnings.simplefilter("always")
                got = floodsum.tiled_patch_areas(*large, 0.9, 1.5, tiles=3, map=tile_map)
            assert_same_bits(got, one_call(large, 0.9, 1.5), form)
            warned = any("Large object" in str(w.message) for w in said)
            assert warned == (form == "tiles in the tasks"), "%s: %s" % (form, [str(w.message) for w in said])


ARGUMENT_ERRORS = [
    # (function, changed arguments, exception, message pattern)
    ("tiles", dict(vertices=GRID.vertices.T), ValueError, r"^tiles: vertices must have shape \(N, 3\)"),
    ("tiles", dict(areas=GRID.areas[1:]), ValueError, r"^tiles: areas must hold one value per vertex"),
    ("tiles", dict(dot_thresh="0.9"), TypeError, r"^tiles: dot_thresh must be a real number, not str$"),
    ("tiles", dict(tiles=0), ValueError, r"^tiles: tiles must be None or at least 1, not 0$"),
    ("tiles", dict(tiles=2.0), TypeError, r"^tiles: tiles must be None or an integer, not float$"),
    ("tiles", dict(threads=0), ValueError, r"^tiles: threads must be None or at least 1, not 0$"),
    ("tiles", dict(triangles=np.vstack([GRID.triangles, [[0, 1, len(GRID.vertices)]]])), IndexError,
     r"^invalid vector<T> subscript: a corner in triangles names no vertex"),
    ("tiled_patch_areas", dict(normals=GRID.normals[:, :2]), ValueError,
     r"^tiled_patch_areas: normals must have shape \(N, 3\)"),
    ("tiled_patch_areas", dict(tiles=-1), ValueError, r"^tiled_patch_areas: tiles must be None or at least 1"),
    ("tiled_patch_areas", dict(map=map(str, [])), TypeError,
     r"^tiled_patch_areas: map must be None or a callable map\(fn, tiles\), not map$"),
    ("tiled_patch_areas", dict(map=lambda fn, ts: [], tiles=4), ValueError,
     r"^tiled_patch_areas: the results must hold one array of sums per tile: \d+ tiles, 0 results$"),
]


@pytest.mark.parametrize("function, changed, error, pattern", ARGUMENT_ERRORS,
                         ids=["%s, %s" % (e[0], ", ".join(e[1])) for e in ARGUMENT_ERRORS])
def test_argument_errors(function, changed, error, pattern):
    arguments = dict(GRID._asdict(), dot_thresh=0.9, max_dist=1.5)
    arguments.update(changed)
    with pytest.raises(error, match=pattern):
        getattr(floodsum, function)(**arguments)


def altered(tile, **fields):
    values = {name: getattr(tile, name) for name in floodsum.Tile.__slots__}
    values.update(fields)
    return floodsum.Tile(**values)


@pytest.fixture(scope="module")
def plan():
    tiles = floodsum.tiles(*SPECIAL, 0.8, 2.0, tiles=6)
    return tiles, [floodsum.tile_sums(t) for t in tiles]


def test_an_altered_tile_is_refused_by_tile_sums(plan):
    t = plan[0][1]
    k = len(t.vertex_ids)
    cases = [
        ("a seed past the tile", dict(seeds=np.append(t.seeds, k)), r"tile.seeds must be positions in "
                                                                    r"its vertex_ids, 0 to %d$" % (k - 1)),
        ("a negative seed", dict(seeds=np.append(t.seeds, -1)), r"tile.seeds must be positions"),
        ("float seeds", dict(seeds=t.seeds.astype(float)), r"tile.seeds must be a one-dimensional "
                                                           r"integer array, not float64 of shape"),
        ("vertex_ids one short", dict(vertex_ids=t.vertex_ids[:-1]),
         r"the tile holds %d vertex_ids but %d vertices$" % (k - 1, k)),
        ("vertices one short", dict(vertices=t.vertices[:-1]), r"the tile holds %d vertex_ids but %d vertices$" % (k, k - 1)),
        ("normals one short", dict(normals=t.normals[:-1]), r"normals must have one row per vertex"),
        ("areas one short", dict(areas=t.areas[:-1]), r"areas must hold one value per vertex"),
        ("a corner past the tile", dict(triangles=np.vstack([t.triangles, [[0, 1, k]]])),
         r"a corner of the tile's triangles names no vertex of the tile \(corners count from 0 "
         r"and must be below %d\)$" % k),
    ]
    for what, fields, pattern in cases:
        with pytest.raises(ValueError, match="^tile_sums: " + pattern):
            floodsum.tile_sums(altered(t, **fields))
    with pytest.raises(TypeError, match=r"^tile_sums: tile must be a floodsum.Tile, not dict$"):
        floodsum.tile_sums({name: getattr(t, name) for name in floodsum.Tile.__slots__})
    with pytest.raises(TypeError, match=r"^tile_sums\(\) takes 1 positional argument"):
        floodsum.tile_sums(t, 2)


def test_results_that_do_not_fit_are_refused_by_stitch(plan):
    tiles, results = plan
    n = len(SPECIAL.vertices)
    shifted = altered(tiles[2], vertex_ids=tiles[2].vertex_ids + n)
    cases = [
        ("a result missing", tiles, results[:-1],
         r"the results must hold one array of sums per tile: %d tiles, %d results$" % (len(tiles), len(tiles) - 1)),
        ("a result one short", tiles, results[:2] + [results[2][:-1]] + results[3:],
         r"results\[2\] must be the float64 sums of tile 2's \d+ seeds, not float64 of shape"),
        ("a float32 result", tiles, results[:1] + [results[1].astype(np.float32)] + results[2:],
         r"results\[1\] must be the float64 sums .* not float32"),
        ("a tile twice", tiles + tiles[:1], results + results[:1],
         r"the tiles' seeds do not cover 0..%d once each" % (n + len(results[0]) - 1)),
        ("a tile left out", tiles[1:], results[1:], r"tiles\[\d\] names seeds outside 0..%d$"
                                                    % (n - len(results[0]) - 1)),
        ("vertex_ids moved", tiles[:2] + [shifted] + tiles[3:], results, r"tiles\[2\] names seeds outside"),
        ("a seed past its tile", [altered(tiles[0], seeds=np.append(tiles[0].seeds, 10**6))] + tiles[1:],
         results, r"tiles\[0\].seeds must be positions in its vertex_ids"),
    ]
    for what, these_tiles, these_results, pattern in cases:
        with pytest.raises(ValueError, match="^stitch: " + pattern):
            floodsum.stitch(these_tiles, these_results)
    with pytest.raises(TypeError, match=r"^stitch: tiles\[0\] must be a floodsum.Tile, not ndarray$"):
        floodsum.stitch([tiles[0].vertex_ids], results[:1])
    assert_same_bits(floodsum.stitch(tuple(tiles), iter(results)), one_call(SPECIAL, 0.8, 2.0),
                     "any iterables")
