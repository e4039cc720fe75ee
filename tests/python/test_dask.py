"""floodsum.dask.patch_areas on a LocalCluster of worker processes, bit for
bit against one floodsum.patch_areas call on the same values: cut plans and
whole ones, chunks of every shape, meshes numbered at random and in scan
order, zarr stores and folders of .npy files, the seeds at non-finite
positions, the errors raised before any work is sent, links that would
drop rows, a worker killed in the middle of its first tile, and Ctrl-C
while the tiles run."""

import _thread
import os
import pathlib
import threading
import time

import numpy as np
import pytest

import floodsum
from support import assert_same_bits, grid_mesh, with_special_values

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
import floodsum.dask  # noqa: E402  (needs dask)


@pytest.fixture(scope="module")
def client():
    """One cluster for the module: two worker processes of 512 MB each."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, memory_limit="512MB",
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client


def nan_seeds(mesh, count, seed):
    """The mesh with `count` vertices at a NaN coordinate and normals left
    as they are: each passes the distance gate of every seed and, with open
    normals, the patch of each spreads over most of its grid."""
    rng = np.random.default_rng(seed)
    vertices = mesh.vertices.copy()
    chosen = rng.choice(len(vertices), count, replace=False)
    vertices[chosen, rng.integers(0, 3, count)] = np.nan
    return mesh._replace(vertices=vertices)


def uneven(total, sizes):
    """Chunk sizes cycling through `sizes` up to `total`."""
    out, k = [], 0
    while sum(out) < total:
        out.append(min(sizes[k % len(sizes)], total - sum(out)))
        k += 1
    return tuple(out) or (0,)


GRID = grid_mesh(40, 50, seed=41, components=2, isolated=5, duplicates=0.05, degenerate=0.05)
SPECIAL = with_special_values(grid_mesh(40, 50, seed=42), 12, seed=43)
NAN_SEEDS = nan_seeds(grid_mesh(25, 30, seed=44, isolated=2), 6, seed=45)
SMALL = grid_mesh(6, 7, seed=46, isolated=2, duplicates=0.2)
SINGLE = GRID._replace(vertices=GRID.vertices.astype(np.float32), normals=GRID.normals.astype(np.float32),
                       areas=GRID.areas.astype(np.float32), triangles=GRID.triangles.astype(np.uint16))
ALL_NAN = SMALL._replace(vertices=np.full_like(SMALL.vertices, np.nan))
# In scan order, so that each tile is linked to a few chunks only.
SCAN = grid_mesh(60, 80, seed=47, isolated=3, duplicates=0.05, shuffle=False)

# (name, mesh, dot_thresh, max_dist, tiles, vertex chunks, triangle chunks)
CASES = [
    ("random numbering, isolated vertices, duplicate triangles", GRID, 0.9, 1.5, 7, (1000,), (1500,)),
    ("chunks of uneven sizes", GRID, 0.8, 2.5, 5, (1, 1733, 7, 260), (3, 4100, 11)),
    ("non-finite positions and normals", SPECIAL, 0.8, 2.0, 6, (333,), (1000,)),
    ("seeds at NaN positions flooding far", NAN_SEEDS, 0.5, 1.5, 4, (97, 300), (500,)),
    ("float32 arrays, uint16 corners", SINGLE, np.float32(0.85), np.float32(1.25), 5, (900,), (2000,)),
    ("one tile", GRID, 0.9, 1.5, 1, (700,), (1300,)),
    ("more tiles than vertices", SMALL, 0.5, 1.2, 500, (5,), (7,)),
    ("max_dist inf: the whole mesh at once", SMALL, 0.5, np.inf, 8, (10,), (9,)),
    ("every position NaN", ALL_NAN, 0.5, 1.0, 3, (10,), (9,)),
    ("no triangles", SMALL._replace(triangles=np.zeros((0, 3), np.int32)), 0.5, 1.0, 4, (10,), (0,)),
    ("scan order: each tile linked to the chunks near it", SCAN, 0.8, 2.0, 9, (400, 250), (700,)),
    ("scan order, over 64 chunks: exchanges in two stages", SCAN, 0.8, 1.5, 12, (61,), (90,)),
]


def as_dask(mesh, vertex_chunks, triangle_chunks):
    rows = uneven(len(mesh.vertices), vertex_chunks)
    return (da.from_array(mesh.vertices, chunks=(rows, 3)),
            da.from_array(mesh.triangles, chunks=(uneven(len(mesh.triangles), triangle_chunks), 3)),
            da.from_array(mesh.normals, chunks=(rows, 3)), da.from_array(mesh.areas, chunks=(rows,)))


@pytest.mark.parametrize("name, mesh, dot_thresh, max_dist, tiles, vertex_chunks, triangle_chunks", CASES,
                         ids=[c[0] for c in CASES])
def test_the_sums_have_the_bits_of_one_call(client, name, mesh, dot_thresh, max_dist, tiles, vertex_chunks,
                                            triangle_chunks):
    arrays = as_dask(mesh, vertex_chunks, triangle_chunks)
    result = floodsum.dask.patch_areas(*arrays, dot_thresh, max_dist, tiles=tiles)
    assert result.chunks == (arrays[0].chunks[0],) and result.dtype == np.float64
    assert_same_bits(client.compute(result).result(), floodsum.patch_areas(*mesh, dot_thresh, max_dist), name)


def test_zarr_stores_in_and_out_with_normals_chunked_apart(client, tmp_path):
    zarr = pytest.importorskip("zarr")
    stored = {}
    for name, values, chunks in [("vertices", GRID.vertices, (613, 3)), ("triangles", GRID.triangles, (2000, 3)),
                                 ("normals", GRID.normals, (1000, 3)), ("areas", GRID.areas, (250,))]:
        z = zarr.open(str(tmp_path / name), mode="w", shape=values.shape, chunks=chunks, dtype=values.dtype)
        z[...] = values
        stored[name] = da.from_zarr(str(tmp_path / name))
    result = floodsum.dask.patch_areas(*stored.values(), 0.9, 1.5, tiles=6)
    result.to_zarr(str(tmp_path / "sums"))
    assert_same_bits(zarr.open(str(tmp_path / "sums"), mode="r")[...], floodsum.patch_areas(*GRID, 0.9, 1.5),
                     "zarr")


def test_a_folder_of_npy_files_each_loaded_by_its_worker(client, tmp_path):
    def folder(name, values, rows):
        parts = []
        for k, first in enumerate(range(0, len(values), rows)):
            path = str(tmp_path / ("%s_%03d.npy" % (name, k)))
            np.save(path, values[first:first + rows])
            shape = (min(rows, len(values) - first),) + values.shape[1:]
            parts.append(da.from_delayed(dask.delayed(np.load)(path), shape, values.dtype))
        return da.concatenate(parts)

    stored = [folder("vertices", SCAN.vertices, 700), folder("triangles", SCAN.triangles, 1100),
              folder("normals", SCAN.normals, 700), folder("areas", SCAN.areas, 700)]
    result = floodsum.dask.patch_areas(*stored, 0.8, 2.0, tiles=5)
    assert_same_bits(client.compute(result).result(), floodsum.patch_areas(*SCAN, 0.8, 2.0), ".npy folder")


def test_links_that_leave_out_a_tile_fail_the_run_and_never_drop_rows(client, monkeypatch):
    # A split refuses rows for a piece no task takes.
    rows = ((np.array([0, 2, 1]), np.array([5, 6, 7])),)
    with pytest.raises(RuntimeError, match="rows were sent where no task takes them"):
        floodsum.dask._split(rows, 1, 3, [0, 1], True)
    # So were a chunk's links to leave out a tile its halo sends rows to,
    # the run fails rather than give that tile's seeds wrong sums.
    halo_reach = floodsum.dask._halo_reach
    monkeypatch.setattr(floodsum.dask, "_halo_reach",
                        lambda *args: [reach[:-1] if len(reach) > 1 else reach for reach in halo_reach(*args)])
    with pytest.raises(RuntimeError, match="a fault of floodsum's own"):
        future = client.compute(floodsum.dask.patch_areas(*as_dask(SCAN, (400,), (700,)), 0.8, 2.0, tiles=6))
        future.result()
    future = None


def unreadable(shape, dtype):
    """A dask array of the shape and dtype whose chunks fail when read."""
    def fail(block_info=None):
        raise AssertionError("a chunk was read")
    return da.map_blocks(fail, dtype=dtype, chunks=tuple((s,) for s in shape), meta=np.zeros((0,) * len(shape), dtype))


def numpy_error(arguments):
    with pytest.raises(Exception) as caught:
        floodsum.patch_areas(*arguments)
    return caught.value


N = len(SMALL.vertices)
# (name, vertices, triangles, normals, areas, dot_thresh, max_dist)
BAD_SHAPES = [
    ("vertices (N, 2)", (N, 2), (10, 3), (N, 3), (N,), 0.5, 1.0),
    ("a normal missing", (N, 3), (10, 3), (N - 1, 3), (N,), 0.5, 1.0),
    ("areas too long", (N, 3), (10, 3), (N, 3), (N + 1,), 0.5, 1.0),
    ("triangles (M, 4)", (N, 3), (10, 4), (N, 3), (N,), 0.5, 1.0),
    ("dot_thresh not a number", (N, 3), (10, 3), (N, 3), (N,), "x", 1.0),
    ("max_dist an array", (N, 3), (10, 3), (N, 3), (N,), 0.5, np.ones(2)),
]


@pytest.mark.parametrize("name, vertices, triangles, normals, areas, dot_thresh, max_dist", BAD_SHAPES,
                         ids=[c[0] for c in BAD_SHAPES])
def test_bad_arguments_get_the_errors_of_one_call_before_a_chunk_is_read(client, name, vertices, triangles,
                                                                         normals, areas, dot_thresh, max_dist):
    shapes = (vertices, triangles, normals, areas)
    dtypes = (np.float64, np.int32, np.float64, np.float64)
    expected = numpy_error([np.zeros(s, d) for s, d in zip(shapes, dtypes)] + [dot_thresh, max_dist])
    with pytest.raises(type(expected)) as caught:
        floodsum.dask.patch_areas(*[unreadable(s, d) for s, d in zip(shapes, dtypes)], dot_thresh, max_dist)
    assert str(caught.value) == str(expected), name


@pytest.mark.parametrize("corner", [-1, N, 2**40])
def test_a_corner_past_the_end_gets_the_index_error_of_one_call_before_the_vertices_are_read(client, corner):
    triangles = SMALL.triangles.astype(np.int64)
    triangles[len(triangles) // 2, 1] = corner
    expected = numpy_error([SMALL.vertices, triangles, SMALL.normals, SMALL.areas, 0.5, 1.0])
    with pytest.raises(IndexError) as caught:
        floodsum.dask.patch_areas(unreadable((N, 3), np.float64), da.from_array(triangles, chunks=(11, 3)),
                                  unreadable((N, 3), np.float64), unreadable((N,), np.float64), 0.5, 1.0)
    assert str(caught.value) == str(expected)


def test_other_bad_input_is_refused_before_a_chunk_is_read(client):
    mesh = [unreadable((N, 3), np.float64), unreadable((10, 3), np.int32), unreadable((N, 3), np.float64),
            unreadable((N,), np.float64), 0.5, 1.0]
    with pytest.raises(ValueError, match="unknown size"):
        floodsum.dask.patch_areas(da.from_array(SMALL.vertices)[da.from_array(SMALL.areas) > 1.0], *mesh[1:])
    for keyword, value, error in [("tiles", 0, ValueError), ("tiles", 1.5, TypeError), ("threads", 0, ValueError),
                                  ("task_rows", 0, ValueError), ("task_rows", "1", TypeError)]:
        with pytest.raises(error, match=keyword):
            floodsum.dask.patch_areas(*mesh, **{keyword: value})
    vertices = da.from_array(SMALL.vertices, chunks=(10, 1))  # split across columns: taken as it comes
    assert_same_bits(client.compute(floodsum.dask.patch_areas(vertices, *SMALL[1:], 0.5, 1.2, tiles=3)).result(),
                     floodsum.patch_areas(*SMALL, 0.5, 1.2), "columns in chunks")


def first_to_make(path):
    """Makes the file `path` and says True, or False when it exists: made
    with O_EXCL, so one caller in all the cluster's processes gets True."""
    try:
        os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
    except FileExistsError:
        return False
    return True


class KillOnFirstTile(distributed.WorkerPlugin):
    """Ends the worker process the moment it starts a task whose key names
    `part`, the first time any worker does (first_to_make: one worker
    takes that path)."""

    def __init__(self, marker, part):
        self.marker, self.part = marker, part

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and self.part in str(key) and first_to_make(self.marker):
            os._exit(1)


def test_a_worker_killed_in_its_first_tile_is_replaced_and_the_bits_stay(client, tmp_path):
    marker = pathlib.Path(tmp_path / "killed")
    arrays = as_dask(GRID, (900,), (1700,))
    result = floodsum.dask.patch_areas(*arrays, 0.9, 1.5, tiles=6)
    # The tiles are computed in the first stage of the exchange that sends
    # their sums back to the vertices' chunks.
    client.register_worker_plugin(KillOnFirstTile(str(marker), "-sums-split-"), name="kill-on-first-tile")
    try:
        got = client.compute(result).result()
    finally:
        client.unregister_worker_plugin("kill-on-first-tile")
    assert marker.exists(), "no worker was killed"
    assert_same_bits(got, floodsum.patch_areas(*GRID, 0.9, 1.5), "after a worker was killed")


class HoldFirstTile(distributed.WorkerPlugin):
    """Holds the first task whose key names `part` until the file `release`
    exists, after making the file `started`: the test knows a tile is
    running, and that it stays running until the test lets it go."""

    def __init__(self, started, release, part):
        self.started, self.release, self.part = started, release, part

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and self.part in str(key) and first_to_make(self.started):
            while not os.path.exists(self.release):
                time.sleep(0.01)


def scheduler_tasks(dask_scheduler):
    return len(dask_scheduler.tasks)


def test_ctrl_c_while_a_tile_runs_cancels_the_runs_futures(client, tmp_path):
    started, release = tmp_path / "started", tmp_path / "release"
    result = floodsum.dask.patch_areas(*as_dask(GRID, (900,), (1700,)), 0.9, 1.5, tiles=6)
    client.register_worker_plugin(HoldFirstTile(str(started), str(release), "-sums-split-"), name="hold-first-tile")

    def interrupt_once_a_tile_runs():
        while not started.exists():
            time.sleep(0.01)
        _thread.interrupt_main()  # what Ctrl-C does: KeyboardInterrupt in the main thread

    interrupter = threading.Thread(target=interrupt_once_a_tile_runs, daemon=True)
    interrupter.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            result.compute()
        interrupter.join()
        # The run's futures are released: the scheduler forgets every task
        # of it, the held one included (it is still running on its worker).
        deadline = time.monotonic() + 60
        while client.run_on_scheduler(scheduler_tasks) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert client.run_on_scheduler(scheduler_tasks) == 0
    finally:
        release.touch()
        client.unregister_worker_plugin("hold-first-tile")
    # The cluster still computes, with the same bits.
    assert_same_bits(client.compute(result).result(), floodsum.patch_areas(*GRID, 0.9, 1.5), "after Ctrl-C")


def test_chunks_larger_than_a_task_takes_are_cut_and_the_result_keeps_the_stores(client):
    arrays = as_dask(GRID, (1500, 2503), (4000,))
    result = floodsum.dask.patch_areas(*arrays, 0.9, 1.5, tiles=9, task_rows=300)
    assert result.chunks == arrays[0].chunks[:1] and max(arrays[0].chunks[0]) > 300
    assert_same_bits(client.compute(result).result(), floodsum.patch_areas(*GRID, 0.9, 1.5), "cut chunks")


def test_patches_of_nan_seeds_beyond_a_tiles_share_are_refused_before_the_tiles_are_sent(client, monkeypatch):
    monkeypatch.setattr(floodsum.dask, "_SEEDS_PER_TILE", 50)
    with pytest.raises(MemoryError, match="non-finite positions"):
        floodsum.dask.patch_areas(*as_dask(NAN_SEEDS, (300,), (500,)), 0.5, 1.5, tiles=8)
