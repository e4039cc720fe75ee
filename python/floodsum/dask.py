"""patch_areas on a dask cluster, for meshes larger than one machine.

floodsum.dask.patch_areas takes the six arguments of floodsum.patch_areas as
dask arrays, chunked in any way and backed by any store (zarr, HDF5, a
folder of .npy files, numpy arrays), and returns a dask array of the N sums
with exactly the bits of floodsum.patch_areas on the same values. No process
holds the whole mesh: the plan is made from sums over the chunks, each tile
is put together on a worker from the pieces of the chunks that its halo
takes in, and each sum goes back to the chunk of its vertex. Needs dask
(Debian: python3-dask; a cluster: python3-distributed).
"""

from __future__ import annotations

import math
import operator
from typing import Any, List, Optional, Sequence, SupportsFloat, SupportsIndex, Tuple

import dask
import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

from floodsum import _floodsum
from floodsum._tiles import Tile, tile_sums

__all__ = ["patch_areas"]

# Seeds a tile holds when tiles=None: at about 400 bytes a vertex at its
# peak, a tile's task fits a worker of 512 MB.
_SEEDS_PER_TILE = 250000
# Rows of a chunk the tasks take at the most when task_rows=None, whatever
# the store's chunks: the binning of a chunk holds about 300 bytes a row at
# its peak.
_ROWS = 2**18
# Pieces an exchange task splits its rows into, or gathers, at the most: an
# exchange of p parts takes about log_64(p) stages of p * 66 small tasks.
_BRANCH = 64
# Partial results a task of a sum over chunks adds up.
_SUM_EVERY = 8
# Rounds of the search for the patches of the seeds at non-finite positions:
# one round reaches one ring of neighbours further.
_ROUNDS = 64

_Table = Tuple[np.ndarray, ...]
_NO_TRIANGLES: _Table = (np.zeros(0, np.int32), np.zeros(0, np.int32), np.zeros((0, 3), np.int32))


def patch_areas(vertices: Any, triangles: Any, normals: Any, areas: Any, dot_thresh: SupportsFloat,
                max_dist: SupportsFloat, *, tiles: Optional[SupportsIndex] = None,
                threads: Optional[SupportsIndex] = None,
                task_rows: Optional[SupportsIndex] = None) -> da.Array:
    """floodsum.patch_areas on dask arrays: the same bits, no process holding
    the whole mesh.

    Takes the six arguments of floodsum.patch_areas, each a dask array (or
    anything numpy.asarray takes, as one chunk): (N, 3) vertices and
    normals, (M, 3) zero-based triangles, (N,) areas, chunked along their
    rows in any way (normals and areas are cut as vertices are), and the two
    gates. Returns a lazy float64 dask array of shape (N,), chunked as the
    rows of vertices, whose every element has the bits of
    floodsum.patch_areas on the same values; store it with
    result.to_zarr(...) (or dask.array.store) to keep it out of the
    client's memory, or compute it.

    The plan is made at once, on the current dask scheduler (a
    dask.distributed Client when one is active), from passes over the
    chunks whose results are sums: the box of the positions and the seeds
    of every cell of a grid, from which tiles of nearly equal seed counts
    are chosen, then the box of every tile's seeds. The rest is in the
    returned array's graph: each chunk of vertices is binned to the tiles
    whose halo takes in its vertices, each triangle is routed to the tiles
    of its corners, each tile is put together on a worker in the whole
    mesh's vertex order and computed with floodsum.tile_sums, and the sums
    are sent back by vertex index. Each task waits only for the chunks
    whose rows can reach it, as the chunks' boxes and corner ranges tell:
    on a mesh numbered with locality (a scan's rows) a tile waits for the
    few chunks near it; on one numbered at random, for all of them, which
    holds the whole binning in flight and is several times slower
    (renumber such a store first). Why the bits are those of one call is
    written beside the gates, in the core's patch/gates.hpp. The arrays are
    read several times (the plan's passes and the routing): persist them
    first if computing them is costly. The seeds at non-finite positions, if
    there are any, get a tile of their own: their patches are searched out
    a ring at a time, at one pass over the triangles and one over the
    vertices a ring, when the plan is made.

    Keyword arguments
      tiles    None (one tile per 250000 vertices) or an integer k >= 1: about
               how many tiles. A worker holds one tile's vertices, its halo
               and triangles, and the call of tile_sums on them, about 400
               bytes a vertex of the tile at its peak.
      threads  None or an integer k >= 1: the threads of every tile's call
               (None: every CPU the worker process may run on; with several
               workers on one machine, give each its share)
      task_rows
               None (2^18) or an integer k >= 1: the rows of vertices a
               task takes at the most, and twice as many triangles (there
               are about two a vertex, of fewer bytes); larger chunks are
               cut. The binning of a chunk holds about 300 bytes a row at
               its peak. Fewer, larger chunks make fewer tasks.

    When one tile would hold the whole mesh (tiles=1, max_dist inf or NaN or
    larger than the mesh, every position non-finite), the whole mesh is
    computed by one task on one worker.

    Raises, before any work is sent, what floodsum.patch_areas raises for
    the six arguments (with the same messages, beginning "patch_areas: ",
    and IndexError for a corner that names no vertex, found by a pass over
    the triangles), ValueError for an array whose chunks have unknown
    sizes, and ValueError or TypeError for tiles, threads and task_rows. Raises
    MemoryError when the patches of the seeds at non-finite positions reach
    more vertices than twice a tile's share of the mesh (at least 250000), or
    more than 64 rings out. Computing the result raises what a task raises;
    a worker lost in the middle of a run has its tasks computed again, with
    the same bits. Ctrl-C (KeyboardInterrupt) while the plan is made or the
    result computed cancels the run's tasks.
    """
    mesh = _checked(vertices, triangles, normals, areas, dot_thresh, max_dist, tiles, threads, task_rows)
    wanted = (max(1, -(-mesh.n // _SEEDS_PER_TILE)) if tiles is None
              else min(operator.index(tiles), 2**31 - 1))
    threads = None if threads is None else operator.index(threads)

    lo, hi, non_finite, corner_ranges, extents = _bounds(mesh)
    grid = _floodsum.tile_grid(lo, hi, non_finite, mesh.n, wanted, mesh.max_dist)
    if grid is None or non_finite == mesh.n:
        return _whole(mesh, threads).rechunk((mesh.result_chunks,))
    counts = _sum_over_blocks(mesh.vertices, _cell_counts, grid)
    leaf_of_cell, leaves = _floodsum.split_cells(grid, counts.astype(np.uint32), wanted)
    boxes = _tile_boxes(mesh, grid, leaf_of_cell, leaves)
    plan = _Plan(mesh.offsets, grid, leaf_of_cell, boxes, mesh.max_dist)
    if non_finite:
        most = max(_SEEDS_PER_TILE, 2 * -(-mesh.n // leaves))
        seeds, sums = _non_finite_sums(mesh, non_finite, most, threads)
    else:
        seeds, sums = np.zeros(0, np.int64), np.zeros(0)
    return _routed(mesh, plan, corner_ranges, extents, seeds, sums, threads).rechunk((mesh.result_chunks,))


class _Mesh:
    """The checked arguments: the arrays as dask arrays of one column chunk
    and at most task_rows rows a chunk (triangles twice as many), normals and areas cut as vertices are,
    the gates as floats, and the chunks of the rows of vertices as given,
    which the result takes."""

    def __init__(self, vertices: da.Array, triangles: da.Array, normals: da.Array, areas: da.Array,
                 dot_thresh: float, max_dist: float, result_chunks: Tuple[int, ...]) -> None:
        self.vertices, self.triangles, self.normals, self.areas = vertices, triangles, normals, areas
        self.result_chunks = result_chunks
        self.dot_thresh, self.max_dist = dot_thresh, max_dist
        self.n, self.m = vertices.shape[0], triangles.shape[0]
        # Vertex chunk j holds vertices offsets[j] .. offsets[j + 1] - 1.
        self.offsets = np.concatenate([[0], np.cumsum(vertices.chunks[0])]).astype(np.int64)
        self.triangle_offsets = np.concatenate([[0], np.cumsum(triangles.chunks[0])]).astype(np.int64)


def _checked(vertices, triangles, normals, areas, dot_thresh, max_dist, tiles, threads, task_rows) -> _Mesh:
    """The arguments checked as floodsum.patch_areas checks them, in its
    order, on stand-ins of their shapes and dtypes (no chunk is read)."""
    given = {"vertices": vertices, "triangles": triangles, "normals": normals, "areas": areas}
    stand_ins = {}
    for name, value in given.items():
        if isinstance(value, da.Array):
            if any(math.isnan(size) for size in value.shape):
                raise ValueError("patch_areas: %s has chunks of unknown size: call its "
                                 "compute_chunk_sizes() first" % name)
            stand_ins[name] = np.broadcast_to(np.zeros((), value.dtype), value.shape)
        else:
            stand_ins[name] = value
    dot_thresh, max_dist = _floodsum.check_mesh_arguments("patch_areas", *stand_ins.values(),
                                                          dot_thresh, max_dist)
    # tiles and threads, with the messages of floodsum.tiles' checks.
    _floodsum.plan_tiles("patch_areas", np.zeros((0, 3)), np.zeros((0, 3), np.int32),
                         np.zeros((0, 3)), np.zeros(0), 0.0, 0.0, tiles, threads)
    arrays = {name: value if isinstance(value, da.Array) else da.from_array(np.asarray(value))
              for name, value in given.items()}
    most = _ROWS if task_rows is None else _positive("task_rows", task_rows)
    rows = _at_most(arrays["vertices"].chunks[0], most)
    return _Mesh(arrays["vertices"].rechunk((rows, 3)),
                 arrays["triangles"].rechunk((_at_most(arrays["triangles"].chunks[0], 2 * most), 3)),
                 arrays["normals"].rechunk((rows, 3)), arrays["areas"].rechunk((rows,)),
                 dot_thresh, max_dist, arrays["vertices"].chunks[0])


def _positive(name: str, value: Any) -> int:
    """value as an int >= 1, with the messages of tiles' checks."""
    try:
        k = operator.index(value)
    except TypeError:
        raise TypeError("patch_areas: %s must be None or an integer, not %s" % (name, type(value).__name__)) from None
    if k < 1:
        raise ValueError("patch_areas: %s must be None or at least 1, not %d" % (name, k))
    return k


def _at_most(chunks: Sequence[int], most: int) -> Tuple[int, ...]:
    """The chunks, each cut into nearly equal parts of at most `most`."""
    out = []
    for size in chunks:
        parts = max(1, -(-size // most))
        out += [size // parts + (1 if p < size % parts else 0) for p in range(parts)]
    return tuple(out)


def _blocks(array: da.Array) -> List[Any]:
    """The array's chunks as dask.delayed values, in order along the rows."""
    return list(array.to_delayed().ravel())


def _tree_sum(parts: List[Any], add) -> Any:
    """parts added up by a tree of tasks of at most _SUM_EVERY parts each."""
    while len(parts) > 1:
        parts = [dask.delayed(add)(*parts[k:k + _SUM_EVERY]) for k in range(0, len(parts), _SUM_EVERY)]
    return parts[0]


def _add_arrays(*parts):
    return sum(parts[1:], parts[0])


def _sum_over_blocks(array: da.Array, fn, *args, merge=_add_arrays) -> Any:
    """fn(chunk, *args) of every chunk, merged by a tree of tasks, computed."""
    return dask.compute(_tree_sum([dask.delayed(fn)(b, *args) for b in _blocks(array)], merge))[0]


def _position_extent(block) -> np.ndarray:
    """[lo x, y, z, hi x, y, z, non-finite count] of a chunk's positions:
    the box of its finite positions (+inf, -inf when it has none)."""
    return _floodsum.position_extent(np.asarray(block))


def _corner_range(block) -> Optional[Tuple[int, int]]:
    c = np.asarray(block)
    return (int(c.min()), int(c.max())) if c.size else None


def _bounds(mesh: _Mesh) -> Tuple[List[float], List[float], int, List[Any], np.ndarray]:
    """The corners checked, then the box of the finite positions and the
    count of the others: one pass over each array. Also returns what the
    routing reads, O(chunks): each triangle chunk's range of corners (None
    for an empty one) and each vertex chunk's extent. No vertex is read when
    a corner names none."""
    ranges = list(dask.compute(*[dask.delayed(_corner_range)(b) for b in _blocks(mesh.triangles)]))
    found = [r for r in ranges if r is not None]
    if found and (min(r[0] for r in found) < 0 or max(r[1] for r in found) >= mesh.n):
        _floodsum.raise_bad_corner(mesh.n)
    extents = np.array(dask.compute(*[dask.delayed(_position_extent)(b) for b in _blocks(mesh.vertices)]),
                       np.float64).reshape(-1, 7)
    lo = extents[:, :3].min(axis=0) if len(extents) else np.full(3, np.inf)
    hi = extents[:, 3:6].max(axis=0) if len(extents) else np.full(3, -np.inf)
    return list(lo), list(hi), int(extents[:, 6].sum()), ranges, extents


def _corner_reach(ranges: List[Any], offsets: np.ndarray) -> List[np.ndarray]:
    """For each triangle chunk, the vertex chunks its corners can lie in."""
    out = []
    for r in ranges:
        if r is None:
            out.append(np.zeros(0, np.int64))
            continue
        first, last = np.searchsorted(offsets, r, side="right") - 1
        out.append(np.arange(first, last + 1, dtype=np.int64))
    return out


def _halo_reach(extents: np.ndarray, boxes: np.ndarray, max_dist: float) -> List[np.ndarray]:
    """For each vertex chunk, the tiles whose halos can take in one of its
    vertices: every tile for a chunk with a non-finite position (NaN is
    taken in everywhere), else the tiles whose boxes come within a pad of
    the chunk's box on every axis, a pad wider than the box test's reach
    (tile/halo.cpp) by the rounding of coordinates of any size."""
    scale = np.abs(boxes).max() if len(boxes) else 0.0
    pad = 2.0 * (abs(max_dist) * (1.0 + 2.0**-20) + 1e-150) + scale * 2.0**-40
    every = np.arange(len(boxes), dtype=np.int64)
    out = []
    for extent in extents:
        if extent[6] > 0:
            out.append(every)
            continue
        near = ((boxes[:, :3] <= extent[3:6] + pad) & (boxes[:, 3:] >= extent[:3] - pad)).all(axis=1)
        out.append(every[near])
    return out


def _seed_reach(extents: np.ndarray, boxes: np.ndarray) -> List[np.ndarray]:
    """For each tile, the vertex chunks its seeds can lie in: those whose
    box meets the box of the tile's seeds."""
    every = np.arange(len(extents), dtype=np.int64)
    return [every[((extents[:, :3] <= box[3:]) & (extents[:, 3:6] >= box[:3])).all(axis=1)]
            for box in boxes]


def _cell_counts(block, grid) -> np.ndarray:
    """The seeds of every cell of the grid in a chunk, as int64."""
    cells = _floodsum.cells_of(np.asarray(block), grid)
    return np.bincount(cells[cells >= 0], minlength=grid[5] * grid[6] * grid[7]).astype(np.int64)


def _owners(positions: np.ndarray, grid, leaf_of_cell: np.ndarray) -> np.ndarray:
    """The tile that owns each position's seed: -1 for a non-finite one."""
    cells = _floodsum.cells_of(positions, grid)
    return np.where(cells >= 0, leaf_of_cell[np.maximum(cells, 0)], -1)


def _block_boxes(block, grid, leaf_of_cell, leaves) -> np.ndarray:
    """(leaves, 6): the box of each tile's seeds in a chunk, lo then hi
    (+inf, -inf for a tile with no seed in it)."""
    return _floodsum.block_boxes(np.asarray(block), grid, leaf_of_cell, leaves)


def _merge_boxes(*parts):
    stacked = np.stack(parts)
    return np.concatenate([stacked[:, :, :3].min(axis=0), stacked[:, :, 3:].max(axis=0)], axis=1)


def _tile_boxes(mesh: _Mesh, grid, leaf_of_cell: np.ndarray, leaves: int) -> np.ndarray:
    # One copy of the cells' tiles in the graph, shared by every chunk's task.
    shared = dask.delayed(leaf_of_cell)
    return _sum_over_blocks(mesh.vertices, _block_boxes, grid, shared, leaves, merge=_merge_boxes)


class _Plan:
    """What the routing tasks read: one node of the graph."""

    __slots__ = ("offsets", "grid", "leaf_of_cell", "boxes", "max_dist")

    def __init__(self, offsets, grid, leaf_of_cell, boxes, max_dist):
        self.offsets, self.grid, self.leaf_of_cell = offsets, grid, leaf_of_cell
        self.boxes, self.max_dist = boxes, max_dist

    def __reduce__(self):
        return _Plan, tuple(getattr(self, name) for name in _Plan.__slots__)


def _whole_call(vertices, triangles, normals, areas, dot_thresh, max_dist, threads):
    return _floodsum.patch_areas("patch_areas", vertices, triangles, normals, areas, dot_thresh,
                                 max_dist, threads, False, None)


def _whole(mesh: _Mesh, threads) -> da.Array:
    """One task: one call on the whole mesh."""
    sums = dask.delayed(_whole_call)(mesh.vertices, mesh.triangles, mesh.normals, mesh.areas,
                                     mesh.dot_thresh, mesh.max_dist, threads)
    return da.from_delayed(sums, (mesh.n,), np.float64)


# The exchange: rows sent between tasks by their destination, in tables.
# A table is a tuple of arrays of one length along their first axis, the
# first of them (dest) the part each row goes to; a task's rows are a tuple
# of tables, of the same columns in every task of one exchange.

def _split(tables: Sequence[_Table], step: int, k: int, digits: Sequence[int],
           last: bool) -> Tuple[Tuple[_Table, ...], ...]:
    """The rows of every table, by the digit (dest // step) % k: k tuples
    of tables, the rows of each in the order they came, in the last stage
    without dest. RuntimeError when a row's digit is not among `digits`,
    the pieces that are taken on: a row is never dropped."""
    pieces: List[List[_Table]] = [[] for _ in range(k)]
    for table in tables:
        digit = ((table[0] // step) % k).astype(np.uint16)
        counts = np.bincount(digit, minlength=k)
        if counts.sum() != counts[list(digits)].sum():
            raise RuntimeError("floodsum.dask.patch_areas: rows were sent where no task takes them "
                               "(a fault of floodsum's own: please report it)")
        bounds = np.concatenate([[0], np.cumsum(counts)])
        columns = table[1 if last else 0:]
        # Rows already in the order of their digits (a binning's, a tile's)
        # are cut into views, not copied.
        if len(digit) > 1 and (digit[1:] < digit[:-1]).any():
            order = np.argsort(digit, kind="stable")
            columns = tuple(column[order] for column in columns)
        for d in range(k):
            pieces[d].append(tuple(column[bounds[d]:bounds[d + 1]] for column in columns))
    return tuple(tuple(p) for p in pieces)


def _gather(pieces: Sequence[Tuple[_Table, ...]]) -> Tuple[_Table, ...]:
    """The pieces' tables joined, in order."""
    return tuple(tuple(np.concatenate([p[q][c] for p in pieces]) for c in range(len(pieces[0][q])))
                 for q in range(len(pieces[0])))


def _exchange(layer: dict, name: str, sources: List[Any], reach: List[np.ndarray], parts: int) -> List[Any]:
    """Adds to `layer` the tasks that send every row of the sources' tables
    (tasks) to the part its dest names, 0 <= dest < parts, in stages of at
    most _BRANCH pieces a task, and returns for each part the task that
    gathers its rows (the tables without dest), to be run inside the task
    that takes them, or None when no rows can reach it. reach[s] holds the
    parts source s may send rows to (a task whose rows go elsewhere raises
    RuntimeError): pieces are made only where rows can go, so a part waits
    only for the sources that can reach it. The rows of a part come in the
    order of the sources and of their tables."""
    holders = max(len(sources), parts, 1)
    stages = 1
    while _BRANCH ** stages < holders:
        stages += 1
    k = 1
    while k ** stages < holders:
        k += 1
    # Every source takes part, so that each one's rows are checked: one that
    # can reach no part sends its (empty) tables to part 0.
    current = {h: (task, np.unique(r) if len(r) else np.zeros(1, np.int64))
               for h, (task, r) in enumerate(zip(sources, reach))}
    for stage in range(stages):
        step = k ** stage
        split, piece = ("%s-%s-%d" % (name, what, stage) for what in ("split", "piece"))
        senders: dict = {}
        for g, (task, r) in current.items():
            digit = (r // step) % k
            base = g - ((g // step) % k) * step
            taken = np.unique(digit)
            for d in taken:
                senders.setdefault(base + int(d) * step, []).append((g, int(d), r[digit == d]))
            layer[(split, g)] = (_split, task, step, k, [int(d) for d in taken], stage == stages - 1)
        following = {}
        for h in sorted(senders):
            for g, d, _ in senders[h]:
                layer[(piece, g, d)] = (operator.getitem, (split, g), d)
            following[h] = ((_gather, [(piece, g, d) for g, d, _ in senders[h]]),
                            np.unique(np.concatenate([r for _, _, r in senders[h]])))
        current = following
    return [current[p][0] if p in current else None for p in range(parts)]


def _triangle_rows(block, first: int, plan: _Plan) -> Tuple[_Table]:
    """A chunk of triangles as rows (dest, triangle, corners) for the vertex
    chunks of their corners: one row for each chunk a triangle has a corner
    in."""
    corners = np.asarray(block).astype(np.int32)
    ids = first + np.arange(len(corners), dtype=np.int32)
    chunk = np.searchsorted(plan.offsets, corners, side="right") - 1
    second = chunk[:, 1] != chunk[:, 0]
    third = (chunk[:, 2] != chunk[:, 0]) & (chunk[:, 2] != chunk[:, 1])
    return ((np.concatenate([chunk[:, 0], chunk[second, 1], chunk[third, 2]]),
             np.concatenate([ids, ids[second], ids[third]]),
             np.concatenate([corners, corners[second], corners[third]])),)


def _bin(positions, normals, areas, routed: Optional[Tuple[_Table, ...]], j: int,
         plan: _Plan) -> Tuple[_Table, _Table]:
    """Vertex chunk j's rows for the tiles: (tile, vertex, owned, position,
    normal, area) for every vertex each tile's halo takes in, and (tile,
    triangle, corners) for every triangle with a corner among them that the
    corner's chunk received."""
    positions, normals, areas = np.asarray(positions), np.asarray(normals), np.asarray(areas)
    first = int(plan.offsets[j])
    owner = _owners(positions, plan.grid, plan.leaf_of_cell)
    rows, tiles = _floodsum.halo_tiles(positions, plan.boxes, plan.max_dist)
    vertex_rows = (tiles, (first + rows).astype(np.int32), owner[rows] == tiles, positions[rows],
                   normals[rows], areas[rows])
    if routed is None:
        return vertex_rows, _NO_TRIANGLES
    ids, corners = routed[0]
    to, which = _floodsum.triangles_to_tiles(rows, tiles, len(positions), first, corners)
    return vertex_rows, (to, ids[which], corners[which])


def _tile(routed: Tuple[_Table, _Table], plan: _Plan, dot_thresh: float, max_dist: float,
          threads) -> Tuple[_Table]:
    """A tile put together from its rows, in the whole mesh's vertex order,
    and computed: rows (vertex chunk, vertex, sum) of its seeds."""
    (vertex, owned, positions, normals, areas), (ids, corners) = routed
    held, at, tile_corners = _floodsum.lay_out_tile(vertex, ids, corners)
    # The corners beyond the halo fail the distance gate for every seed of
    # the tile: infinite positions fail it just the same (patch/gates.hpp).
    tile_positions = np.full((len(held), 3), np.inf, positions.dtype)
    tile_positions[at] = positions
    tile_normals = np.zeros((len(held), 3), normals.dtype)
    tile_normals[at] = normals
    tile_areas = np.zeros(len(held), areas.dtype)
    tile_areas[at] = areas
    seeds = at[owned]
    tile = Tile(held, seeds, tile_positions, tile_corners, tile_normals, tile_areas, dot_thresh, max_dist)
    sums = tile_sums(tile, threads=threads)
    seed_ids = held[seeds]
    return ((np.searchsorted(plan.offsets, seed_ids, side="right") - 1, seed_ids, sums),)


def _write_back(routed: Optional[Tuple[_Table]], j: int, plan: _Plan, more_ids: np.ndarray,
                more_sums: np.ndarray) -> np.ndarray:
    """Vertex chunk j's sums, from the tiles' rows and those given besides;
    RuntimeError unless every vertex of the chunk is answered once."""
    first, end = int(plan.offsets[j]), int(plan.offsets[j + 1])
    ids, sums = routed[0] if routed is not None else (np.zeros(0, np.int32), np.zeros(0))
    local = np.concatenate([ids, more_ids]).astype(np.int64) - first
    sums = np.concatenate([sums, more_sums])
    answered = np.bincount(local, minlength=end - first) if len(local) else np.zeros(end - first, np.int64)
    if len(answered) != end - first or not (answered == 1).all():
        raise RuntimeError("floodsum.dask.patch_areas: vertices %d to %d were not answered once each "
                           "(a fault of floodsum's own: please report it)" % (first, end - 1))
    out = np.empty(end - first)
    out[local] = sums
    return out


def _routed(mesh: _Mesh, plan: _Plan, corner_ranges: List[Any], extents: np.ndarray, more_ids: np.ndarray,
            more_sums: np.ndarray, threads) -> da.Array:
    """The graph from the chunks to the sums: triangles to the chunks of
    their corners, vertices and triangles to the tiles, sums to the chunks
    of their vertices. Each exchange links only the tasks the chunks'
    corner ranges and boxes say rows can pass between: on a mesh numbered
    with locality, a tile waits for the few chunks near it, not for all."""
    name = "floodsum-patch-areas-" + tokenize(mesh.vertices.name, mesh.triangles.name, mesh.normals.name,
                                               mesh.areas.name, mesh.dot_thresh, mesh.max_dist,
                                               plan.boxes, more_ids, more_sums, threads)
    chunks, tiles = len(mesh.offsets) - 1, len(plan.boxes)
    plan_key = name + "-plan"
    layer: dict = {plan_key: plan}
    triangle_rows = [(_triangle_rows, (mesh.triangles.name, i, 0), int(mesh.triangle_offsets[i]), plan_key)
                     for i in range(len(mesh.triangle_offsets) - 1)]
    at_chunks = _exchange(layer, name + "-triangles", triangle_rows,
                          _corner_reach(corner_ranges, mesh.offsets), chunks)
    binned = [(_bin, (mesh.vertices.name, j, 0), (mesh.normals.name, j, 0), (mesh.areas.name, j),
               at_chunks[j], j, plan_key) for j in range(chunks)]
    at_tiles = _exchange(layer, name + "-tiles", binned, _halo_reach(extents, plan.boxes, mesh.max_dist),
                         tiles)
    if any(task is None for task in at_tiles):
        raise RuntimeError("floodsum.dask.patch_areas: a tile is linked to no chunk of vertices "
                           "(a fault of floodsum's own: please report it)")
    sums = [(_tile, at_tiles[t], plan_key, mesh.dot_thresh, mesh.max_dist, threads) for t in range(tiles)]
    back = _exchange(layer, name + "-sums", sums, _seed_reach(extents, plan.boxes), chunks)
    cut = np.searchsorted(more_ids, mesh.offsets)
    for j in range(chunks):
        layer[(name, j)] = (_write_back, back[j], j, plan_key, more_ids[cut[j]:cut[j + 1]],
                            more_sums[cut[j]:cut[j + 1]])
    graph = HighLevelGraph.from_collections(
        name, layer, dependencies=[mesh.vertices, mesh.triangles, mesh.normals, mesh.areas])
    return da.Array(graph, name, (mesh.vertices.chunks[0],), np.float64)


# The tile of the seeds at non-finite positions, searched out ring by ring.

def _non_finite_rows(block, first: int) -> np.ndarray:
    return first + np.flatnonzero(~np.isfinite(np.asarray(block)).all(axis=1))


def _take_rows(positions, normals, areas, rows):
    return np.asarray(positions)[rows], np.asarray(normals)[rows], np.asarray(areas)[rows]


def _fetch_vertices(mesh: _Mesh, ids: np.ndarray):
    """(positions, normals, areas) of the vertices ids (ascending): a task for
    each chunk that holds some."""
    cut = np.searchsorted(ids, mesh.offsets)
    parts = [dask.delayed(_take_rows)(v, n, a, ids[cut[j]:cut[j + 1]] - mesh.offsets[j])
             for j, (v, n, a) in enumerate(zip(_blocks(mesh.vertices), _blocks(mesh.normals),
                                               _blocks(mesh.areas)))
             if cut[j + 1] > cut[j]]
    taken = dask.compute(*parts)
    if not taken:
        return (np.zeros((0, 3), mesh.vertices.dtype), np.zeros((0, 3), mesh.normals.dtype),
                np.zeros(0, mesh.areas.dtype))
    return tuple(np.concatenate(column) for column in zip(*taken))


def _touching(block, first: int, vertices: np.ndarray):
    """The triangles of a chunk with a corner among `vertices` (ascending):
    (their indices, their corners as int32)."""
    corners = np.asarray(block).astype(np.int32)
    at = np.minimum(np.searchsorted(vertices, corners), len(vertices) - 1)
    hit = (vertices[at] == corners).any(axis=1)
    return first + np.flatnonzero(hit), corners[hit]


def _non_finite_sums(mesh: _Mesh, count: int, most: int, threads) -> Tuple[np.ndarray, np.ndarray]:
    """(ids, sums) of the seeds at non-finite positions. Their tile holds
    every vertex that passes both gates for one of them and is reached from
    them through such vertices, every triangle with a corner among those,
    and those triangles' corners: each patch lies within it, with all its
    triangles. Found a ring a round, a pass over the triangles and one over
    the new corners' chunks each; MemoryError when the tile would hold more
    than `most` vertices or needs more than _ROUNDS rounds."""
    if count > most:
        raise MemoryError("patch_areas: %d vertices are at non-finite positions, more than the %d "
                          "that one tile may hold" % (count, most))
    seeds = np.concatenate(dask.compute(*[dask.delayed(_non_finite_rows)(b, int(mesh.offsets[j]))
                                          for j, b in enumerate(_blocks(mesh.vertices))]))
    held = seeds
    positions, normals, areas = _fetch_vertices(mesh, held)
    seed_positions, seed_normals = positions, normals
    triangle_ids, corners = np.zeros(0, np.int64), np.zeros((0, 3), np.int32)
    frontier = seeds
    for _ in range(_ROUNDS):
        if not len(frontier):
            break
        shared = dask.delayed(frontier.astype(np.int32))
        found = dask.compute(*[dask.delayed(_touching)(b, int(mesh.triangle_offsets[i]), shared)
                               for i, b in enumerate(_blocks(mesh.triangles))])
        new_ids = np.concatenate([f[0] for f in found])
        new_corners = np.concatenate([f[1] for f in found])
        fresh = ~np.isin(new_ids, triangle_ids)
        triangle_ids = np.concatenate([triangle_ids, new_ids[fresh]])
        corners = np.concatenate([corners, new_corners[fresh]])
        met = np.setdiff1d(new_corners[fresh].ravel(), held)
        if len(held) + len(met) > most:
            raise MemoryError("patch_areas: the patches of the %d seeds at non-finite positions reach "
                              "more than the %d vertices that one tile may hold" % (count, most))
        met_positions, met_normals, met_areas = _fetch_vertices(mesh, met)
        order = np.argsort(np.concatenate([held, met]), kind="stable")
        held = np.concatenate([held, met])[order]
        positions = np.concatenate([positions, met_positions])[order]
        normals = np.concatenate([normals, met_normals])[order]
        areas = np.concatenate([areas, met_areas])[order]
        admitted = _floodsum.admitted_by_some_seed(seed_positions, seed_normals, met_positions,
                                                   met_normals, mesh.dot_thresh, mesh.max_dist)
        frontier = met[admitted]
    else:
        if len(frontier):
            raise MemoryError("patch_areas: the patches of the %d seeds at non-finite positions reach "
                              "more than %d rings out" % (count, _ROUNDS))
    order = np.argsort(triangle_ids)
    tile = Tile(held.astype(np.int32), np.searchsorted(held, seeds).astype(np.int32), positions,
                np.searchsorted(held, corners[order]).astype(np.int32), normals, areas,
                mesh.dot_thresh, mesh.max_dist)
    return seeds, dask.compute(dask.delayed(tile_sums)(tile, threads=threads))[0]
